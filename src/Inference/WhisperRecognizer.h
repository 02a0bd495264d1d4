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
// segment continues from that segment's start), and the texts of the pieces are joined.
class WhisperRecognizer {
public:
    WhisperRecognizer(WhisperInference& model, const WhisperLogMel& mel, const WhisperTokenizer& tokenizer,
                      const WhisperSpecialTokens& special);

    // Text of the clip, trimmed.
    std::string transcribe(std::span<const float> samples, const WhisperDecodingOptions& options);

    // Texts of one piece each, joined with one space after trimming each; empty texts are left out.
    static std::string joinResults(const std::vector<std::string>& texts);

private:
    std::string transcribePiece(std::span<const float> piece, const WhisperDecodingOptions& options,
                                std::mt19937_64& rng);

    WhisperInference& m_model;
    const WhisperLogMel& m_mel;
    const WhisperTokenizer& m_tokenizer;
    WhisperSpecialTokens m_special;
};

} // namespace kelvo
