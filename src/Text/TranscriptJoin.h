#pragma once

#include <QString>
#include <QStringList>

namespace kelvo {

// Joins the texts of the pieces a long recording was transcribed in. Scripts that separate words
// with spaces get one space between pieces; scripts written without spaces between words
// (Chinese, Japanese, Thai, Lao, Khmer, Myanmar) run on, so a cut between two pieces adds no
// space the speaker never said. Pure functions.
class TranscriptJoin {
public:
    TranscriptJoin() = delete;

    // The pieces trimmed of white space, empty ones left out, joined as described above.
    static QString join(const QStringList& pieces);

    // Whether the scalar belongs to writing that takes no space at a word boundary: ideographs,
    // kana, the scripts of Thailand, Laos, Cambodia and Myanmar, and the ideographic and
    // full-width punctuation that goes with them.
    static bool writtenWithoutSpaces(char32_t scalar);
};

} // namespace kelvo
