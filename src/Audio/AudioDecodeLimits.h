#pragma once

#include <cstddef>

namespace kelvo {

// How much audio one media file may decode to. A file is outside input: a damaged or hostile header
// (a 1 Hz sample rate, a codec that expands endlessly) must not take the machine's memory.
struct AudioDecodeLimits {
    // The longest audio taken from one file, all of its audio streams together (12 hours: about
    // 2.8 GB of 16 kHz float samples).
    double maxSeconds = 12.0 * 3600.0;
    // Decoded bytes (32-bit float, 16 kHz mono) per byte of the file beyond which the file counts
    // as damaged. Real codecs stay far below: 2 kbit/s speech codecs expand about 250-fold, digital
    // silence in FLAC a few thousand-fold at most.
    double maxExpansion = 4096.0;
    // The expansion is judged once this many decoded bytes are held, so short files never trip it.
    std::size_t expansionCheckedFromBytes = 16u * 1024u * 1024u;
};

} // namespace kelvo
