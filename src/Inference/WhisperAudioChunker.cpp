#include "Inference/WhisperAudioChunker.h"

#include <algorithm>

namespace kelvo::WhisperAudioChunker {

std::vector<std::pair<size_t, size_t>> split(std::span<const float> samples, const Settings& settings) {
    std::vector<std::pair<size_t, size_t>> chunks;
    const size_t frame = std::max<size_t>(1, settings.frameSamples);
    const size_t maxSamples = std::max(settings.maxSamples, frame);
    const size_t search = std::clamp(settings.searchSamples, frame, maxSamples);
    size_t pos = 0;
    while (samples.size() - pos > maxSamples) {
        const size_t end = pos + maxSamples;
        const size_t frames = search / frame;
        const size_t first = end - frames * frame;
        std::vector<double> energy(frames);
        for (size_t f = 0; f < frames; ++f) {
            double sum = 0.0;
            for (size_t i = first + f * frame; i < first + (f + 1) * frame; ++i)
                sum += static_cast<double>(samples[i]) * samples[i];
            energy[f] = sum;
        }
        // The last quietest frame, widened to the run of equally quiet frames around it; cut in the
        // middle of that run (the middle of a pause rather than its edge).
        const double quietest = *std::min_element(energy.begin(), energy.end());
        size_t runEnd = frames;
        while (energy[runEnd - 1] != quietest)
            --runEnd;
        size_t runBegin = runEnd - 1;
        while (runBegin > 0 && energy[runBegin - 1] == quietest)
            --runBegin;
        const size_t cut = first + (runBegin * frame + runEnd * frame) / 2;
        chunks.emplace_back(pos, cut);
        pos = cut;
    }
    if (pos < samples.size())
        chunks.emplace_back(pos, samples.size());
    return chunks;
}

} // namespace kelvo::WhisperAudioChunker
