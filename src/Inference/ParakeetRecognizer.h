#pragma once

#include "Inference/ParakeetChunking.h"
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
// Audio is cut as ParakeetChunking says (by default files(): whole up to 40 s, then chunks of 20 s
// with 4 s of context on either side), so attention never spans more than a chunk whatever the
// length of the recording and memory stays bounded; the decoder runs over the kept frames in order.
// The work is done by a ParakeetStream fed the whole clip, so a recording encoded while it was made
// with the same chunking gives the same text. Safe to call from several threads at once (no state
// between calls).
class ParakeetRecognizer {
public:
    struct Result {
        std::string text;
        std::vector<ParakeetToken> tokens;
        int64_t featureFrames = 0;
        int64_t encoderFrames = 0;
        double featureSeconds = 0, encoderSeconds = 0, decoderSeconds = 0;
    };

    explicit ParakeetRecognizer(std::shared_ptr<const ParakeetModel> model);

    const ParakeetModel& model() const { return *m_model; }
    const std::shared_ptr<const ParakeetModel>& sharedModel() const { return m_model; }
    const ParakeetFrontEnd& frontEnd() const { return m_frontEnd; }
    const ParakeetEncoder& encoder() const { return m_encoder; }
    const ParakeetVocabulary& vocabulary() const { return m_vocabulary; }
    const ParakeetChunking& chunking() const { return m_chunking; }
    // Throws std::invalid_argument for sizes that are not multiples of the subsampling.
    void setChunking(ParakeetChunking chunking);

    // samples: 16 kHz mono float. languageHint: a language code or empty (see
    // ParakeetVocabulary::allowedPieces). Throws InferenceAborted when `abort` is raised.
    Result transcribe(const float* samples, int64_t count, std::string_view languageHint = {},
                      const AbortFlag* abort = nullptr) const;

    // Encoder output of the clip, chunked as above (all frames, in order).
    Tensor encodeChunked(const float* samples, int64_t count, const AbortFlag* abort = nullptr) const;

private:
    std::shared_ptr<const ParakeetModel> m_model;
    ParakeetFrontEnd m_frontEnd;
    ParakeetEncoder m_encoder;
    ParakeetVocabulary m_vocabulary;
    ParakeetChunking m_chunking = ParakeetChunking::files();
};

} // namespace kelvo
