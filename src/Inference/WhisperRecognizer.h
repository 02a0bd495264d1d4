#pragma once

#include "Inference/WhisperDecodingOptions.h"
#include "Inference/WhisperSpecialTokens.h"

#include <random>
#include <span>
#include <string>
#include <vector>

namespace kelvo {

class WhisperInference;
class WhisperLogMel;
class WhisperTokenizer;

// Transcribes a whole clip of 16 kHz mono samples with a Whisper model: the clip is split into pieces of
// at most 30 s at quiet moments, each piece is decoded window by window (a window that ends inside a
// segment continues from that segment's start), and the texts of the pieces are joined. A window shorter
// than 30 s is encoded on the positions its audio covers (see setShortContext()).
class WhisperRecognizer {
public:
    WhisperRecognizer(WhisperInference& model, const WhisperLogMel& mel, const WhisperTokenizer& tokenizer,
                      const WhisperSpecialTokens& special);

    // Text of the clip, trimmed.
    std::string transcribe(std::span<const float> samples, const WhisperDecodingOptions& options);

    // With the short context (on by default), a window holding less than 30 s of audio is encoded on
    // only the audio positions it needs (contextPositions()); off, every window is encoded whole. The
    // model was trained on whole windows, so the short context trades some faithfulness to it for
    // speed; decoding is the same either way.
    void setShortContext(bool on) { m_shortContext = on; }
    bool shortContext() const { return m_shortContext; }

    // Audio positions encoded for a window of `samples` samples with the short context: one per 320
    // samples (two mel frames), rounded up, plus a margin of 1 s of the padding that follows the audio,
    // at most the whole window (audioContext).
    static int32_t contextPositions(size_t samples, int32_t audioContext);
    static constexpr int32_t kContextMarginPositions = 50;

    // Texts of one piece each, joined with one space after trimming each; empty texts are left out.
    static std::string joinResults(const std::vector<std::string>& texts);

private:
    std::string transcribePiece(std::span<const float> piece, const WhisperDecodingOptions& options,
                                std::mt19937_64& rng);

    WhisperInference& m_model;
    const WhisperLogMel& m_mel;
    const WhisperTokenizer& m_tokenizer;
    WhisperSpecialTokens m_special;
    bool m_shortContext = true;
};

} // namespace kelvo
