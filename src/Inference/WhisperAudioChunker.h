#pragma once

#include <cstddef>
#include <span>
#include <utility>
#include <vector>

namespace kelvo {

// Splits long audio into pieces the model can take at once (at most 30 s each), cutting at the quietest
// moment of the second half of each 30 s span so that a cut rarely falls into a word.
namespace WhisperAudioChunker {

struct Settings {
    size_t maxSamples = 30 * 16000;    // longest piece
    size_t searchSamples = 15 * 16000; // the cut lies in the last this-many samples of a piece
    size_t frameSamples = 1600;        // energy is measured over 0.1 s frames
};

// Contiguous [begin, end) sample ranges covering all of `samples`; empty for empty input.
std::vector<std::pair<size_t, size_t>> split(std::span<const float> samples, const Settings& settings = {});

} // namespace WhisperAudioChunker

} // namespace kelvo
