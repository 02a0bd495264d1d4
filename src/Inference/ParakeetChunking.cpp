/*
 * Decides which stretch of a recording can be encoded next. next keeps no state: the caller
 * advances by passing each returned coreEnd as the following coreBegin. validate is the separate
 * check of the sizes, which next itself takes as given.
 */
#include "Inference/ParakeetChunking.h"

#include <algorithm>
#include <stdexcept>

namespace kelvo {

void ParakeetChunking::validate(int64_t subsampling) const {
    if (subsampling <= 0 || coreFrames <= 0 || coreFrames % subsampling || leftFrames < 0 ||
        leftFrames % subsampling || rightFrames < 0 || rightFrames % subsampling || maxFrames < 0)
        throw std::invalid_argument(
            "Parakeet chunking: chunk sizes must be positive multiples of the subsampling");
}

std::optional<ParakeetChunking::Chunk> ParakeetChunking::next(int64_t coreBegin, int64_t available,
                                                              bool ended) const {
    if (coreBegin >= available && (ended || coreBegin > 0))
        return std::nullopt;
    // Whether the clip is chunked at all is known once it is longer than maxFrames.
    if (available <= maxFrames) {
        if (!ended)
            return std::nullopt;
        return Chunk{0, 0, available, available};
    }
    const int64_t begin = std::max<int64_t>(0, coreBegin - leftFrames);
    if (coreBegin + coreFrames + rightFrames <= available)
        return Chunk{begin, coreBegin, coreBegin + coreFrames, coreBegin + coreFrames + rightFrames};
    if (!ended)
        return std::nullopt;
    // The last core takes all that is left: with the dictation sizes, 321 ended frames give {0, 0,
    // 200, 320} and then {0, 200, 321, 321}.
    return Chunk{begin, coreBegin, available, available};
}

} // namespace kelvo
