#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kelvo {

// Byte-level BPE tokenizer of the Whisper models (the GPT-2 scheme).
//
// The model file stores the vocabulary as raw byte strings, with the token id being the position in the
// list, but no merge table. The byte-level vocabulary was built by merging pairs in order, so every token
// appears after the tokens it was merged from and a token's id is its merge rank. Encoding therefore
// starts from single bytes and repeatedly joins the adjacent pair whose concatenation is in the vocabulary
// with the lowest id, until no adjacent pair forms a token. This reproduces the original merge order
// exactly without a separate merge list.
//
// Ids from the size of the byte-level vocabulary upward are special tokens (end of text, languages, task
// markers, timestamps); they have no bytes of their own and never come out of encode().
class WhisperTokenizer {
public:
    // `tokens[id]` are the bytes of token `id`. Empty entries are kept as placeholders (they occupy an id)
    // but never match any text.
    explicit WhisperTokenizer(std::vector<std::string> tokens);

    // Number of byte-level tokens (the first special id).
    int32_t byteTokenCount() const { return static_cast<int32_t>(m_tokens.size()); }

    // Bytes of one token; empty for special or unknown ids.
    std::string_view tokenBytes(int32_t id) const;

    // Text of a sequence of ids: the bytes of the byte-level tokens concatenated (special ids contribute
    // nothing), read as UTF-8 with invalid or incomplete sequences replaced by U+FFFD. A character whose
    // bytes are split across several tokens comes out whole.
    std::string decode(const std::vector<int32_t>& ids) const;

    // Token ids of a UTF-8 text (invalid bytes are encoded as they are).
    std::vector<int32_t> encode(std::string_view text) const;

private:
    void encodePiece(std::string_view piece, std::vector<int32_t>& out) const;
    int32_t rankOf(std::string_view bytes) const;

    std::vector<std::string> m_tokens;
    std::unordered_map<std::string_view, int32_t> m_ids;
    int32_t m_byteIds[256];
};

} // namespace kelvo
