/*
 * Turns a clip into text by walking windows over each piece the chunker returns. For each window
 * the mel is computed, the model encodes it, and WhisperWindowDecoder samples tokens from that
 * encoded state, so encode() has to come before the decode. The timestamps among the tokens then
 * decide how far the position moves: past the whole window, or to the start of a segment that the
 * window cut off. One random generator and one time budget serve all pieces of a clip.
 */
#include "Inference/WhisperRecognizer.h"

#include "Inference/WhisperAudioChunker.h"
#include "Inference/WhisperInference.h"
#include "Inference/WhisperLogMel.h"
#include "Inference/WhisperTokenizer.h"
#include "Inference/WhisperWindowDecoder.h"

#include <algorithm>
#include <cmath>

namespace kelvo {

namespace {

// Samples per timestamp step (0.02 s).
constexpr size_t kSamplesPerTimestamp = 320;
// Samples per encoder position (two mel frames of 160).
constexpr size_t kSamplesPerPosition = 320;

// Strips ASCII white space only and compares bytes, so the bytes of multi-byte UTF-8 characters
// never match. Text that is all white space gives an empty string, which joinResults() then skips.
std::string trimmed(const std::string& text) {
    const auto isSpace = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
    };
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && isSpace(text[begin]))
        ++begin;
    while (end > begin && isSpace(text[end - 1]))
        --end;
    return text.substr(begin, end - begin);
}

} // namespace

WhisperRecognizer::WhisperRecognizer(WhisperInference& model, const WhisperLogMel& mel,
                                     const WhisperTokenizer& tokenizer, const WhisperSpecialTokens& special)
    : m_model(model), m_mel(mel), m_tokenizer(tokenizer), m_special(special) {}

std::string WhisperRecognizer::joinResults(const std::vector<std::string>& texts) {
    std::string out;
    for (const std::string& text : texts) {
        const std::string t = trimmed(text);
        if (t.empty())
            continue;
        if (!out.empty())
            out += ' ';
        out += t;
    }
    return out;
}

// For 5 s, 80000 samples give 250 positions, plus the margin 378, rounded up to 384. With an
// audioContext of 1500, audio longer than 27.2 s reaches the cap, which need not be a multiple of
// kContextRounding. The result is at least 1.
int32_t WhisperRecognizer::contextPositions(size_t samples, int32_t audioContext) {
    const size_t audio = (samples + kSamplesPerPosition - 1) / kSamplesPerPosition;
    const size_t rounding = kContextRounding;
    const size_t wanted = (audio + kContextMarginPositions + rounding - 1) / rounding * rounding;
    return static_cast<int32_t>(std::min<size_t>(wanted, static_cast<size_t>(std::max(audioContext, 1))));
}

std::string WhisperRecognizer::transcribe(std::span<const float> samples,
                                          const WhisperDecodingOptions& options) {
    // Created once per clip: later pieces continue the same random sequence, and the budget is
    // sized from the whole clip, not from one piece.
    std::mt19937_64 rng(options.seed);
    WhisperDecodingBudget budget(WhisperDecodingBudget::limitFor(samples.size()), m_clock);
    std::vector<std::string> texts;
    const auto pieces = WhisperAudioChunker::split(samples);
    for (size_t i = 0; i < pieces.size(); ++i) {
        const auto [begin, end] = pieces[i];
        texts.push_back(transcribePiece(samples.subspan(begin, end - begin), i + 1 == pieces.size(), options,
                                        budget, rng));
    }
    return joinResults(texts);
}

std::string WhisperRecognizer::transcribePiece(std::span<const float> piece, bool last,
                                               const WhisperDecodingOptions& options,
                                               WhisperDecodingBudget& budget, std::mt19937_64& rng) {
    WhisperWindowDecoder decoder(m_model, m_tokenizer, m_special);
    // Seconds turned into samples. A remainder of at most this many samples is not decoded, so a
    // piece that short yields empty text; a negative option counts as 0.
    const auto clip = static_cast<size_t>(std::max(0.0f, options.windowClipTime) * WhisperLogMel::sampleRate);
    const int32_t whole = m_model.audioContext();
    std::string text;
    size_t seek = 0;
    while (seek + clip < piece.size()) {
        const size_t windowSize = std::min(WhisperLogMel::windowSamples, piece.size() - seek);
        // Only the window that ends the clip may be shortened; every other window is a full one.
        const bool endsClip = last && seek + windowSize == piece.size();
        const int32_t positions = m_shortContext && endsClip ? contextPositions(windowSize, whole) : whole;
        const std::vector<float> mel = m_mel.window(piece.subspan(seek, windowSize));
        m_model.encode(mel, positions);
        WhisperWindowContext context;
        context.audioSamples = windowSize;
        context.budget = &budget;
        context.log = m_log;
        // Offered only when the window really was shortened, because its presence switches on the
        // runaway check in the decoder. The captured reference to mel holds because decode() runs
        // within this iteration.
        if (positions < whole)
            context.encodeWholeWindow = [this, &mel, whole] { m_model.encode(mel, whole); };
        const WhisperWindowResult result = decoder.decode(options, rng, context);
        if (result.silent) {
            seek += windowSize;
            continue;
        }
        const std::vector<int32_t>& tokens = result.tokens;
        const size_t n = tokens.size();
        const bool singleTimestampEnding =
            n >= 2 && !m_special.isTimestamp(tokens[n - 2]) && m_special.isTimestamp(tokens[n - 1]);
        // Where a pair of timestamps closes one segment and opens the next.
        size_t lastSlice = 0;
        // Ends as the index of the second timestamp of the last adjacent pair. For <0.00> a <2.00>
        // <2.00> b it is 3: tokens before index 3 form complete segments, and b belongs to an
        // unfinished one. Without timestamps it stays 0.
        for (size_t i = 1; i < n; ++i) {
            if (m_special.isTimestamp(tokens[i - 1]) && m_special.isTimestamp(tokens[i]))
                lastSlice = i;
        }
        if (lastSlice == 0 || singleTimestampEnding) {
            // Every segment is complete: keep all text and go on after the window.
            text += result.text;
            seek += windowSize;
            continue;
        }
        // The window ends inside a segment: keep the complete segments and decode again from the start
        // of the unfinished one — unless what would remain is too short to be decoded again.
        const auto advance =
            static_cast<size_t>(tokens[lastSlice - 1] - m_special.timestampBegin) * kSamplesPerTimestamp;
        // In that example the advance is 100 steps of 320 samples, so 32000 samples or 2 s. A zero
        // advance would repeat the same window forever, so it moves a full window instead; the cap
        // covers timestamps that lie beyond a window's audio.
        const size_t next = seek + (advance > 0 ? std::min(advance, windowSize) : windowSize);
        // The loop would stop at this position anyway, so the unfinished segment's text is taken
        // now or it would be lost.
        if (next + clip >= piece.size()) {
            text += result.text;
            break;
        }
        seek = next;
        std::vector<int32_t> kept;
        // Ids below endOfText are text; timestamps and other special tokens are dropped.
        for (size_t i = 0; i < lastSlice; ++i) {
            if (tokens[i] < m_special.endOfText)
                kept.push_back(tokens[i]);
        }
        text += m_tokenizer.decode(kept);
    }
    return text;
}

} // namespace kelvo
