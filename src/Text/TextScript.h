#pragma once

namespace kelvo {

// A writing system, as far as the language lock tells them apart.
enum class TextScript {
    latin,
    cyrillic,
    greek,
    arabic,
    hebrew,
    cjk, // Hangul syllables, kana and CJK ideographs
};

} // namespace kelvo
