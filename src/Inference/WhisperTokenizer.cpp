#include "Inference/WhisperTokenizer.h"

#include <unicode/uchar.h>

#include <limits>
#include <stdexcept>

namespace kelvo {

namespace {

// One decoded code point of the input and where its bytes lie. Bytes that are not valid UTF-8 become
// code point -1, one per byte.
struct CodePoint {
    int32_t cp;
    size_t begin;
    size_t end;
};

// Length of the valid UTF-8 sequence at `s[i]` and its code point, or 0 when the bytes there are not one.
size_t utf8Sequence(std::string_view s, size_t i, int32_t& cp) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    }
    size_t len;
    int32_t min;
    if ((b0 & 0xE0) == 0xC0) {
        len = 2;
        cp = b0 & 0x1F;
        min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3;
        cp = b0 & 0x0F;
        min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4;
        cp = b0 & 0x07;
        min = 0x10000;
    } else {
        return 0;
    }
    if (i + len > s.size())
        return 0;
    for (size_t k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (b & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return len;
}

std::vector<CodePoint> codePoints(std::string_view text) {
    std::vector<CodePoint> out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        int32_t cp = -1;
        size_t len = utf8Sequence(text, i, cp);
        if (len == 0) {
            cp = -1;
            len = 1;
        }
        out.push_back({cp, i, i + len});
        i += len;
    }
    return out;
}

bool isLetter(int32_t cp) {
    if (cp < 0)
        return false;
    switch (u_charType(cp)) {
    case U_UPPERCASE_LETTER:
    case U_LOWERCASE_LETTER:
    case U_TITLECASE_LETTER:
    case U_MODIFIER_LETTER:
    case U_OTHER_LETTER:
        return true;
    default:
        return false;
    }
}

bool isNumber(int32_t cp) {
    if (cp < 0)
        return false;
    switch (u_charType(cp)) {
    case U_DECIMAL_DIGIT_NUMBER:
    case U_LETTER_NUMBER:
    case U_OTHER_NUMBER:
        return true;
    default:
        return false;
    }
}

bool isSpace(int32_t cp) {
    return cp >= 0 && u_isUWhiteSpace(cp);
}

bool isOther(int32_t cp) {
    return !isSpace(cp) && !isLetter(cp) && !isNumber(cp);
}

// Splits text into the pieces that are encoded independently, following the GPT-2 pre-tokenizer:
// contractions ('s 't 're 've 'm 'll 'd), an optional space followed by a run of letters, of numbers, or
// of other symbols, and runs of white space (a run before a word leaves its last space to that word).
std::vector<std::string_view> pretokenize(std::string_view text) {
    const std::vector<CodePoint> cps = codePoints(text);
    std::vector<std::string_view> pieces;
    const size_t n = cps.size();
    auto at = [&](size_t k) { return k < n ? cps[k].cp : -2; };
    size_t i = 0;
    while (i < n) {
        size_t j = i;
        // Contractions.
        if (at(i) == '\'') {
            const int32_t a = at(i + 1);
            const int32_t b = at(i + 2);
            if (a == 's' || a == 't' || a == 'm' || a == 'd')
                j = i + 2;
            else if ((a == 'r' && b == 'e') || (a == 'v' && b == 'e') || (a == 'l' && b == 'l'))
                j = i + 3;
        }
        if (j == i) {
            const size_t start = at(i) == ' ' ? i + 1 : i;
            if (start < n && isLetter(at(start))) {
                j = start;
                while (j < n && isLetter(at(j)))
                    ++j;
            } else if (start < n && isNumber(at(start))) {
                j = start;
                while (j < n && isNumber(at(j)))
                    ++j;
            } else if (start < n && isOther(at(start))) {
                j = start;
                while (j < n && isOther(at(j)))
                    ++j;
            }
        }
        if (j == i) {
            // White space: the whole run when it ends the text or is followed by more white space (never
            // the case for a maximal run), otherwise all but its last character.
            while (j < n && isSpace(at(j)))
                ++j;
            if (j < n && j - i > 1)
                --j;
        }
        if (j == i)
            j = i + 1; // cannot happen, but never loop forever
        pieces.push_back(text.substr(cps[i].begin, cps[j - 1].end - cps[i].begin));
        i = j;
    }
    return pieces;
}

void appendReplacement(std::string& out) {
    out += "\xEF\xBF\xBD";
}

} // namespace

WhisperTokenizer::WhisperTokenizer(std::vector<std::string> tokens) : m_tokens(std::move(tokens)) {
    m_ids.reserve(m_tokens.size());
    for (size_t id = 0; id < m_tokens.size(); ++id) {
        if (m_tokens[id].empty())
            continue;
        m_ids.emplace(std::string_view(m_tokens[id]), static_cast<int32_t>(id)); // first id wins
    }
    for (int b = 0; b < 256; ++b) {
        const char c = static_cast<char>(b);
        m_byteIds[b] = rankOf(std::string_view(&c, 1));
        if (m_byteIds[b] < 0)
            throw std::runtime_error("Whisper vocabulary: byte " + std::to_string(b) +
                                     " has no token; the model file's vocabulary is incomplete.");
    }
}

std::string_view WhisperTokenizer::tokenBytes(int32_t id) const {
    if (id < 0 || id >= byteTokenCount())
        return {};
    return m_tokens[static_cast<size_t>(id)];
}

int32_t WhisperTokenizer::rankOf(std::string_view bytes) const {
    const auto it = m_ids.find(bytes);
    return it == m_ids.end() ? -1 : it->second;
}

std::string WhisperTokenizer::decode(const std::vector<int32_t>& ids) const {
    std::string bytes;
    for (int32_t id : ids)
        bytes += tokenBytes(id);
    std::string out;
    out.reserve(bytes.size());
    size_t i = 0;
    while (i < bytes.size()) {
        int32_t cp = 0;
        const size_t len = utf8Sequence(bytes, i, cp);
        if (len == 0) {
            appendReplacement(out);
            ++i;
            continue;
        }
        out.append(bytes, i, len);
        i += len;
    }
    return out;
}

std::vector<int32_t> WhisperTokenizer::encode(std::string_view text) const {
    std::vector<int32_t> out;
    for (std::string_view piece : pretokenize(text))
        encodePiece(piece, out);
    return out;
}

void WhisperTokenizer::encodePiece(std::string_view piece, std::vector<int32_t>& out) const {
    if (const int32_t whole = rankOf(piece); whole >= 0) {
        out.push_back(whole);
        return;
    }
    // Boundaries of the current parts; part k is piece[bounds[k], bounds[k+1]).
    std::vector<size_t> bounds(piece.size() + 1);
    for (size_t k = 0; k <= piece.size(); ++k)
        bounds[k] = k;
    while (bounds.size() > 2) {
        int32_t best = std::numeric_limits<int32_t>::max();
        size_t bestAt = 0;
        for (size_t k = 0; k + 2 < bounds.size(); ++k) {
            const int32_t r = rankOf(piece.substr(bounds[k], bounds[k + 2] - bounds[k]));
            if (r >= 0 && r < best) {
                best = r;
                bestAt = k;
            }
        }
        if (best == std::numeric_limits<int32_t>::max())
            break;
        bounds.erase(bounds.begin() + static_cast<std::ptrdiff_t>(bestAt) + 1);
    }
    for (size_t k = 0; k + 1 < bounds.size(); ++k) {
        const std::string_view part = piece.substr(bounds[k], bounds[k + 1] - bounds[k]);
        if (part.size() == 1)
            out.push_back(m_byteIds[static_cast<unsigned char>(part[0])]);
        else
            out.push_back(rankOf(part));
    }
}

} // namespace kelvo
