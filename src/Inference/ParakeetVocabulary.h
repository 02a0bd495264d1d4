#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kelvo {

// The SentencePiece pieces of a Parakeet model: id → text, and the language-hint masks.
class ParakeetVocabulary {
public:
    explicit ParakeetVocabulary(std::vector<std::string> pieces);

    int32_t size() const { return static_cast<int32_t>(m_pieces.size()); }
    const std::string& piece(int32_t id) const { return m_pieces.at(static_cast<size_t>(id)); }

    // Concatenates the pieces of `ids`, turning the word marker "▁" into a space and dropping the
    // leading space. Control pieces such as "<unk>" and ids outside the vocabulary give no text.
    std::string text(const std::vector<int32_t>& ids) const;

    // Which pieces may be emitted under a language hint (1 = allowed), by writing system: a hint of
    // a language written in Latin script masks pieces with Cyrillic or Greek letters, "ru"/"uk"/"bg"
    // mask Latin and Greek, "el" masks Latin and Cyrillic. Pieces without letters stay allowed.
    // Unknown or empty codes — and a script the vocabulary has no pieces for — give an empty mask
    // (nothing masked).
    std::vector<uint8_t> allowedPieces(std::string_view languageCode) const;

    enum class Script : uint8_t { None, Latin, Cyrillic, Greek, Other };
    // The script of a language code's writing, None for codes we do not know.
    static Script scriptOfLanguage(std::string_view code);
    // The script of the letters in a piece: None without letters, Other when mixed or unknown.
    static Script scriptOfText(std::string_view utf8);

private:
    std::vector<std::string> m_pieces;
    std::vector<Script> m_scripts;
};

} // namespace kelvo
