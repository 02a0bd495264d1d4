#pragma once

#include "Inference/WhisperDecodingBudget.h"
#include "Inference/WhisperDecodingOptions.h"
#include "Inference/WhisperSpecialTokens.h"

#include <functional>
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
// segment continues from that segment's start), and the texts of the pieces are joined. The last
// window of the clip, when it holds less than 30 s, may be encoded on the positions its audio covers
// (see setShortContext()). The whole clip's decoding has a time budget (WhisperDecodingBudget).
class WhisperRecognizer {
public:
    using Log = std::function<void(bool warning, const std::string& message)>;

    WhisperRecognizer(WhisperInference& model, const WhisperLogMel& mel, const WhisperTokenizer& tokenizer,
                      const WhisperSpecialTokens& special);

    // Text of the clip, trimmed.
    std::string transcribe(std::span<const float> samples, const WhisperDecodingOptions& options);

    // With the short context (on by default), the window that ends the clip, when it holds less than
    // 30 s of audio, is encoded on only the audio positions it needs (contextPositions()): a short
    // dictation's single window, or the short tail of a long one. Every other window, and every
    // window with the short context off, is encoded whole. The model was trained on whole windows
    // only; on a shortened one it may fail to stop, so a shortened window whose decode runs away is
    // decoded again on the whole window (WhisperWindowDecoder::runsAway).
    void setShortContext(bool on) { m_shortContext = on; }
    bool shortContext() const { return m_shortContext; }

    // Receives the decoder's notes (a retry on the whole window, a spent time budget).
    void setLog(Log log) { m_log = std::move(log); }
    // The clock of the decoding budget (the steady clock by default).
    void setClock(WhisperDecodingBudget::Clock clock) { m_clock = std::move(clock); }

    // Audio positions encoded for a window of `samples` samples with the short context: one per 320
    // samples (two mel frames), rounded up, plus a margin of at least kContextMarginPositions (2.56 s)
    // of the padding that follows the audio, rounded up to a multiple of kContextRounding (whole
    // blocks of the encoder's 4-row product kernels), at most the whole window (audioContext).
    static int32_t contextPositions(size_t samples, int32_t audioContext);
    static constexpr int32_t kContextMarginPositions = 128;
    static constexpr int32_t kContextRounding = 16;

    // Texts of one piece each, joined with one space after trimming each; empty texts are left out.
    static std::string joinResults(const std::vector<std::string>& texts);

private:
    // `last`: the piece ends the clip, so its last window may be shortened.
    std::string transcribePiece(std::span<const float> piece, bool last,
                                const WhisperDecodingOptions& options, WhisperDecodingBudget& budget,
                                std::mt19937_64& rng);

    WhisperInference& m_model;
    const WhisperLogMel& m_mel;
    const WhisperTokenizer& m_tokenizer;
    WhisperSpecialTokens m_special;
    bool m_shortContext = true;
    Log m_log;
    WhisperDecodingBudget::Clock m_clock;
};

} // namespace kelvo
