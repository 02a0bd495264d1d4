/*
 * Turns token ids into text and builds the masks behind language hints. The constructor sorts each
 * piece by script once, reading its UTF-8 through nextCodePoint() and scriptOf(); allowedPieces()
 * then only compares the stored scripts with that of the language. m_pieces and m_scripts are
 * parallel, both indexed by piece id.
 */
#include "Inference/ParakeetVocabulary.h"

#include <algorithm>
#include <array>

namespace kelvo {

namespace {

constexpr std::string_view kWordMarker = "\xE2\x96\x81"; // U+2581

// Decodes one UTF-8 code point at s[i], advancing i; malformed bytes give U+FFFD.
char32_t nextCodePoint(std::string_view s, size_t& i) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    // The leading bits give the length: 0xE2 >> 4 is 0xe, so three bytes. A continuation byte in
    // this place matches no pattern and gives 0.
    int len = b0 < 0x80 ? 1 : (b0 >> 5) == 0x6 ? 2 : (b0 >> 4) == 0xe ? 3 : (b0 >> 3) == 0x1e ? 4 : 0;
    if (len == 0 || i + static_cast<size_t>(len) > s.size()) {
        // Skips just one byte, so the caller's loop still advances and can pick up at the next
        // valid lead byte.
        ++i;
        return 0xfffd;
    }
    char32_t cp = len == 1 ? b0 : len == 2 ? (b0 & 0x1f) : len == 3 ? (b0 & 0x0f) : (b0 & 0x07);
    // Each further byte adds six bits: E2 96 81 goes from 0x2 to 0x96 to 0x2581.
    for (int k = 1; k < len; ++k)
        cp = (cp << 6) | (static_cast<unsigned char>(s[i + static_cast<size_t>(k)]) & 0x3f);
    i += static_cast<size_t>(len);
    return cp;
}

// The order of the tests matters: the Latin test up to 0x24f relies on everything below 0xc0
// having returned already.
ParakeetVocabulary::Script scriptOf(char32_t cp) {
    using S = ParakeetVocabulary::Script;
    if ((cp >= 'A' && cp <= 'Z') || (cp >= 'a' && cp <= 'z'))
        return S::Latin;
    if (cp < 0xc0)
        return S::None; // digits, punctuation, symbols, marks of ASCII/Latin-1
    // The multiplication and division signs sit among the accented Latin letters.
    if (cp == 0xd7 || cp == 0xf7)
        return S::None;
    if (cp <= 0x24f || (cp >= 0x1e00 && cp <= 0x1eff))
        return S::Latin;
    if (cp >= 0x300 && cp <= 0x36f)
        return S::None; // combining marks
    if ((cp >= 0x370 && cp <= 0x3ff) || (cp >= 0x1f00 && cp <= 0x1fff))
        return S::Greek;
    if (cp >= 0x400 && cp <= 0x52f)
        return S::Cyrillic;
    if ((cp >= 0x2000 && cp <= 0x2bff) || (cp >= 0x3000 && cp <= 0x303f) || cp == 0xfffd)
        return S::None; // punctuation, symbols, the word marker
    return S::Other;
}

} // namespace

ParakeetVocabulary::ParakeetVocabulary(std::vector<std::string> pieces) : m_pieces(std::move(pieces)) {
    m_scripts.reserve(m_pieces.size());
    for (const auto& p : m_pieces) {
        // Without this, the letters in "<unk>" would count as Latin and a Cyrillic or Greek hint
        // would mask the piece. The size test also keeps front() and back() off an empty string.
        const bool control = p.size() >= 2 && p.front() == '<' && p.back() == '>';
        m_scripts.push_back(control ? Script::None : scriptOfText(p));
    }
}

std::string ParakeetVocabulary::text(const std::vector<int32_t>& ids) const {
    std::string out;
    for (int32_t id : ids) {
        if (id < 0 || id >= size())
            continue;
        const std::string& p = m_pieces[static_cast<size_t>(id)];
        if (p.size() >= 2 && p.front() == '<' && p.back() == '>')
            continue; // control piece
        size_t pos = 0;
        while (pos < p.size()) {
            if (p.compare(pos, kWordMarker.size(), kWordMarker) == 0) {
                out += ' ';
                pos += kWordMarker.size();
            } else {
                // Copied byte by byte, so a character split over two pieces comes out whole.
                out += p[pos++];
            }
        }
    }
    // "▁Hel", "lo", "▁you" build " Hello you" and return "Hello you"; text made only of spaces
    // becomes empty.
    const size_t start = out.find_first_not_of(' ');
    return start == std::string::npos ? std::string() : out.substr(start);
}

ParakeetVocabulary::Script ParakeetVocabulary::scriptOfText(std::string_view utf8) {
    Script found = Script::None;
    size_t i = 0;
    while (i < utf8.size()) {
        const Script s = scriptOf(nextCodePoint(utf8, i));
        if (s == Script::None)
            continue;
        // One Latin and one Cyrillic letter are enough for Other, which allowedPieces() masks
        // under every hint that has an effect.
        if (found != Script::None && found != s)
            return Script::Other;
        found = s;
    }
    return found;
}

// Codes must match exactly: "EN" or "en-US" gives None, and so no mask.
ParakeetVocabulary::Script ParakeetVocabulary::scriptOfLanguage(std::string_view code) {
    static constexpr std::array<std::string_view, 3> cyrillic = {"bg", "ru", "uk"};
    static constexpr std::array<std::string_view, 30> latin = {
        "cs", "da", "de", "en", "es", "et", "fi", "fr", "hr", "hu", "it", "lt", "lv", "mt", "nl",
        "pl", "pt", "ro", "sk", "sl", "sv", "ca", "eu", "gl", "ga", "is", "no", "nb", "nn", "tr"};
    if (std::find(cyrillic.begin(), cyrillic.end(), code) != cyrillic.end())
        return Script::Cyrillic;
    if (code == "el")
        return Script::Greek;
    if (std::find(latin.begin(), latin.end(), code) != latin.end())
        return Script::Latin;
    return Script::None;
}

std::vector<uint8_t> ParakeetVocabulary::allowedPieces(std::string_view languageCode) const {
    const Script target = scriptOfLanguage(languageCode);
    // Masking for a script that no piece has would leave only pieces without letters.
    if (target == Script::None || std::find(m_scripts.begin(), m_scripts.end(), target) == m_scripts.end())
        return {};
    // Under "ru", "▁да" and "," get 1, while "▁the" and mixed pieces get 0.
    std::vector<uint8_t> allowed(m_scripts.size());
    for (size_t i = 0; i < m_scripts.size(); ++i)
        allowed[i] = m_scripts[i] == Script::None || m_scripts[i] == target;
    return allowed;
}

} // namespace kelvo
