#pragma once

#include "Inference/ParakeetEncoder.h"
#include "Inference/ParakeetFrontEnd.h"
#include "Inference/ParakeetModel.h"
#include "Inference/ParakeetToken.h"
#include "Inference/ParakeetVocabulary.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kelvo {

class AbortFlag;

// Speech → text with a Parakeet TDT model: features, encoder, greedy TDT decoding, pieces → text.
//
// Audio longer than maxFrames feature frames (40 s by default) is encoded in chunks: each chunk
// keeps `core` frames and sees `context` frames of audio on either side, so attention never spans
// more than core + 2·context frames whatever the length of the recording; the decoder runs over the
// kept frames in order. Safe to call from several threads at once (no state between calls).
class ParakeetRecognizer {
public:
    struct Result {
        std::string text;
        std::vector<ParakeetToken> tokens;
        int64_t featureFrames = 0;
        int64_t encoderFrames = 0;
        double featureSeconds = 0, encoderSeconds = 0, decoderSeconds = 0;
    };
    struct Chunking {
        int64_t maxFrames = 4000;    // whole clip at once up to this many feature frames (40 s)
        int64_t coreFrames = 2000;   // frames kept per chunk (multiple of 8)
        int64_t contextFrames = 400; // frames of context on each side (multiple of 8)
    };

    explicit ParakeetRecognizer(std::shared_ptr<const ParakeetModel> model);

    const ParakeetModel& model() const { return *m_model; }
    const ParakeetVocabulary& vocabulary() const { return m_vocabulary; }
    void setChunking(Chunking chunking);

    // samples: 16 kHz mono float. languageHint: a language code or empty (see
    // ParakeetVocabulary::allowedPieces). Throws InferenceAborted when `abort` is raised.
    Result transcribe(const float* samples, int64_t count, std::string_view languageHint = {},
                      const AbortFlag* abort = nullptr) const;

    // Encoder output for features, chunked as above (all frames, in order).
    Tensor encodeChunked(const Tensor& features, const AbortFlag* abort = nullptr) const;

private:
    template <typename Sink>
    void forEachChunk(const Tensor& features, const AbortFlag* abort, Sink&& sink) const;

    std::shared_ptr<const ParakeetModel> m_model;
    ParakeetFrontEnd m_frontEnd;
    ParakeetEncoder m_encoder;
    ParakeetVocabulary m_vocabulary;
    Chunking m_chunking;
};

} // namespace kelvo
