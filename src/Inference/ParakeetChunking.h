#pragma once

#include <cstdint>
#include <optional>

namespace kelvo {

// How a recording is cut for the Parakeet encoder, whose attention spans everything it is given.
//
// A clip of at most maxFrames feature frames (10 ms each) is encoded whole. A longer one is encoded
// in chunks: chunk k keeps the encoder output of its core [k·core, (k+1)·core) and sees `left`
// frames of audio before the core and `right` frames after it, so attention never spans more than
// left + core + right frames. The last chunk's core runs to the end of the clip: it starts where
// the audio left is too short for a full core plus its right context, and so is shorter than
// core + right. Each chunk's features are normalised with the statistics of every frame from the
// start of the recording to the end of the chunk, which is what a recording made so far allows: a
// chunk is final once its right context has been recorded, so a recording can be encoded while it
// is being made and gives the same result as encoding it afterwards.
//
// All sizes are multiples of the encoder's subsampling (8), so a core maps onto whole encoder
// frames.
struct ParakeetChunking {
    int64_t maxFrames = 4000;
    int64_t coreFrames = 2000;
    int64_t leftFrames = 400;
    int64_t rightFrames = 400;

    // A stretch of feature frames: the chunk's input [begin, end) and its core [coreBegin, coreEnd).
    struct Chunk {
        int64_t begin = 0, coreBegin = 0, coreEnd = 0, end = 0;
        bool operator==(const Chunk&) const = default;
    };

    // Files: whole up to 40 s; then cores of 20 s with 4 s of context on either side.
    static ParakeetChunking files() { return {4000, 2000, 400, 400}; }
    // Dictation, encoded while the user speaks: whole up to 3.2 s; then cores of 2 s with 3.2 s of
    // context before and 1.2 s after. A core is encoded 1.2 s after it was spoken, and at the stop
    // at most the last 3.2 + 2 + 1.2 s are left to encode, however long the dictation.
    static ParakeetChunking dictation() { return {320, 200, 320, 120}; }

    // Throws std::invalid_argument unless the sizes are positive (context: non-negative) multiples
    // of `subsampling`.
    void validate(int64_t subsampling) const;

    // The chunk whose core starts at coreBegin, for a recording of which `available` frames exist;
    // `ended`: the recording ends there. Nothing when that chunk cannot be final yet (its right
    // context, or the answer to whether the clip is encoded whole, is still to come) or when the
    // recording ended before coreBegin.
    std::optional<Chunk> next(int64_t coreBegin, int64_t available, bool ended) const;
};

} // namespace kelvo
