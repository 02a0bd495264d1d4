/*
 * Turns a growing recording into tokens in stages: computeFrames() makes log-mel rows from
 * samples, encodeCore() makes encoder output from rows, and commit() feeds that to the greedy
 * decoder. Positions are absolute, counted from the start of the recording, while m_sampleOffset
 * and m_frameOffset say where the trimmed buffers begin. commit() moves m_core, the statistics and
 * the decoder forward together; preview() and redecode() work on decoders of their own. finish()
 * closes the stream to samples and lets the last chunk through.
 */
#include "Inference/ParakeetStream.h"

#include "Inference/AbortFlag.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <stdexcept>

namespace kelvo {

namespace {

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

const std::string kWordStart = "\xE2\x96\x81"; // "▁"

} // namespace

ParakeetStream::ParakeetStream(const ParakeetRecognizer& recognizer, ParakeetChunking chunking,
                               std::string_view languageHint)
    : m_recognizer(recognizer), m_chunking(chunking),
      m_allowed(recognizer.vocabulary().allowedPieces(languageHint)),
      m_statistics(recognizer.frontEnd().mels()), m_decoder(recognizer.sharedModel()) {
    m_chunking.validate(recognizer.model().config().subsampling);
    m_decoder.setAllowed(m_allowed);
}

void ParakeetStream::append(const float* samples, int64_t count) {
    // Tested before the count, so even an empty append throws once the stream has ended.
    if (m_ended)
        throw std::logic_error("ParakeetStream: samples appended after the end of the recording");
    if (count <= 0)
        return;
    m_samples.insert(m_samples.end(), samples, samples + count);
    m_sampleEnd += count;
    computeFrames(m_recognizer.frontEnd().completeFrames(m_sampleEnd), false);
}

void ParakeetStream::computeFrames(int64_t upTo, bool ended) {
    const int64_t first = framesComputed();
    if (upTo <= first)
        return;
    const auto start = std::chrono::steady_clock::now();
    const ParakeetFrontEnd& frontEnd = m_recognizer.frontEnd();
    const int64_t mels = frontEnd.mels();
    // Sized from the row count, not from the vector's present size, and done before data() is
    // taken below because growing may move the buffer.
    m_logMel.resize(static_cast<size_t>((m_logMelRows + upTo - first) * mels));
    frontEnd.logMel(m_samples.data(), m_sampleOffset, m_sampleEnd - m_sampleOffset, ended, first,
                    upTo - first, m_logMel.data() + m_logMelRows * mels);
    m_logMelRows += upTo - first;
    // The next frame reads from `reach` samples before its centre, and pre-emphasis one more.
    const int64_t keepFrom =
        std::clamp<int64_t>(upTo * ParakeetConfig::kHop - frontEnd.reach() - 1, m_sampleOffset, m_sampleEnd);
    // If upTo * kHop is 16000 and reach() is 200, samples from 15799 on stay. The clamp stops the
    // early frames, whose reach goes back before sample 0, from giving a negative erase length.
    m_samples.erase(m_samples.begin(), m_samples.begin() + (keepFrom - m_sampleOffset));
    m_sampleOffset = keepFrom;
    m_featureSeconds += secondsSince(start);
}

// Works on a copy, so preview() can include frames that are not final without their being counted
// again at the next commit. Chunks overlap; starting at m_statisticsEnd adds each frame once.
ParakeetFrontEnd::Statistics ParakeetStream::statisticsUpTo(int64_t end) const {
    ParakeetFrontEnd::Statistics statistics = m_statistics;
    const int64_t mels = m_recognizer.frontEnd().mels();
    if (end > m_statisticsEnd)
        statistics.add(m_logMel.data() + (m_statisticsEnd - m_frameOffset) * mels, end - m_statisticsEnd);
    return statistics;
}

Tensor ParakeetStream::encodeCore(const ParakeetChunking::Chunk& chunk, const AbortFlag* abort) {
    const int64_t mels = m_recognizer.frontEnd().mels();
    const int64_t sub = m_recognizer.model().config().subsampling;
    // Normalisation changes this copy only. The buffered rows must stay raw, because the next
    // chunk reads the overlap again and normalises it with statistics over more frames.
    Tensor features({chunk.end - chunk.begin, mels});
    std::memcpy(features.data(), m_logMel.data() + (chunk.begin - m_frameOffset) * mels,
                static_cast<size_t>(features.size()) * sizeof(float));
    ParakeetFrontEnd::normalize(features.data(), features.rows(), statisticsUpTo(chunk.end));
    const auto start = std::chrono::steady_clock::now();
    const Tensor encoded = m_recognizer.encoder().encode(features, abort);
    m_encoderSeconds += secondsSince(start);
    // Local encoder frame j is global frame begin/sub + j; keep those of the core.
    const int64_t keepFirst = (chunk.coreBegin - chunk.begin) / sub;
    // With a subsampling of 8, a chunk from 80 to 480 with core 160 to 400 keeps encoder rows 10
    // to 39. A core that reaches the chunk's end has no right context to cut, so the encoder's own
    // row count is used; a division would round a partial last group down.
    const int64_t keepEnd = chunk.coreEnd == chunk.end ? encoded.rows() : (chunk.coreEnd - chunk.begin) / sub;
    Tensor core({keepEnd - keepFirst, encoded.cols()});
    std::memcpy(core.data(), encoded.row(keepFirst), static_cast<size_t>(core.size()) * sizeof(float));
    return core;
}

// Encoding and decoding, the steps an abort can interrupt, come before m_core, the statistics and
// the buffers change. A later call therefore starts again at the same core.
void ParakeetStream::commit(const ParakeetChunking::Chunk& chunk, const AbortFlag* abort) {
    const Tensor core = encodeCore(chunk, abort);
    const auto start = std::chrono::steady_clock::now();
    // Held in its own tensor so that m_kept can take it over after decoding; redecode() then needs
    // neither the encoder nor this projection.
    Tensor projected = m_decoder.project(core);
    // Decoded on a copy, so an abort leaves the stream as it was before this chunk.
    ParakeetDecoder decoder = m_decoder;
    decoder.decodeProjected(projected, abort);
    m_decoder = std::move(decoder);
    m_decoderSeconds += secondsSince(start);

    if (m_sink)
        m_sink(core);
    if (m_keep)
        m_kept.push_back(std::move(projected));
    if (chunk.end > m_statisticsEnd) {
        // Must come before m_statisticsEnd moves, since statisticsUpTo() adds from the old end.
        // From 480 to a chunk end of 800, it adds frames 480 to 799.
        m_statistics = statisticsUpTo(chunk.end);
        m_statisticsEnd = chunk.end;
    }
    m_core = chunk.coreEnd;
    dropUnneeded();
}

void ParakeetStream::dropUnneeded() {
    // The next chunk starts `left` frames before its core; the statistics need nothing older.
    const int64_t keepFrom = std::clamp<int64_t>(std::min(m_core - m_chunking.leftFrames, m_statisticsEnd),
                                                 m_frameOffset, framesComputed());
    const int64_t mels = m_recognizer.frontEnd().mels();
    // With the next core at 1000, 200 left frames and statistics up to 1100, rows before 800 go.
    // Near the start the difference is negative and the clamp drops nothing.
    m_logMel.erase(m_logMel.begin(), m_logMel.begin() + (keepFrom - m_frameOffset) * mels);
    m_logMelRows -= keepFrom - m_frameOffset;
    m_frameOffset = keepFrom;
}

int ParakeetStream::encodeReady(const AbortFlag* abort) {
    int encoded = 0;
    // Each commit moves m_core, so next() is asked about a new position every time round. Chunks
    // committed before an abort stay committed.
    while (const auto chunk = m_chunking.next(m_core, framesComputed(), m_ended)) {
        AbortFlag::check(abort);
        commit(*chunk, abort);
        ++encoded;
    }
    return encoded;
}

ParakeetStream::Result ParakeetStream::finish(const AbortFlag* abort) {
    if (!m_ended) {
        computeFrames(ParakeetFrontEnd::validFrames(m_sampleEnd), true);
        // Set after the last frames are computed and before encodeReady(), which passes it to
        // next(). If that call is aborted, a second finish() skips this block and goes on with the
        // chunks still left.
        m_ended = true;
        m_samples.clear();
        m_samples.shrink_to_fit();
    }
    encodeReady(abort);
    Result result = resultOf(m_decoder, 0);
    result.featureSeconds = m_featureSeconds;
    result.encoderSeconds = m_encoderSeconds;
    result.decoderSeconds = m_decoderSeconds;
    return result;
}

ParakeetStream::Result ParakeetStream::preview(int64_t windowSamples, const AbortFlag* abort) {
    if (m_ended)
        return resultOf(m_decoder, windowSamples);
    const int64_t available = framesComputed();
    if (available <= m_core)
        return resultOf(m_decoder, windowSamples);
    // The audio after the last final chunk, as if the recording ended with the frames known now.
    const ParakeetChunking::Chunk tentative{std::max<int64_t>(0, m_core - m_chunking.leftFrames), m_core,
                                            available, available};
    const double encoderBefore = m_encoderSeconds;
    const Tensor core = encodeCore(tentative, abort);
    // Carries on from the final tokens and decoder state, so the tentative text follows the final
    // text; m_decoder itself stays untouched.
    ParakeetDecoder decoder = m_decoder;
    const auto start = std::chrono::steady_clock::now();
    decoder.decode(core, abort);
    Result result = resultOf(decoder, windowSamples);
    result.encoderSeconds = m_encoderSeconds - encoderBefore;
    result.decoderSeconds = secondsSince(start);
    m_encoderSeconds = encoderBefore; // tentative work is not part of the recording's cost
    return result;
}

ParakeetStream::Result ParakeetStream::redecode(std::string_view languageHint, const AbortFlag* abort) const {
    if (!m_ended || !m_keep)
        throw std::logic_error(
            "ParakeetStream: redecode needs a finished stream that kept its encoder output");
    // A fresh decoder replays the kept projections in recording order, carrying its state from one
    // chunk to the next. Only the mask differs from the first decoding.
    ParakeetDecoder decoder(m_recognizer.sharedModel());
    decoder.setAllowed(m_recognizer.vocabulary().allowedPieces(languageHint));
    const auto start = std::chrono::steady_clock::now();
    for (const Tensor& projected : m_kept)
        decoder.decodeProjected(projected, abort);
    Result result = resultOf(decoder, 0);
    result.decoderSeconds = secondsSince(start);
    return result;
}

// A window shortens only the text; result.tokens still holds the decoder's full list.
ParakeetStream::Result ParakeetStream::resultOf(const ParakeetDecoder& decoder, int64_t windowSamples) const {
    Result result;
    result.featureFrames = framesComputed();
    result.encoderFrames = decoder.framesSeen();
    result.tokens = decoder.tokens();
    std::vector<int32_t> ids;
    size_t first = 0;
    if (windowSamples > 0 && m_sampleEnd > windowSamples) {
        // Encoder frame where the window starts; then on to the first piece that starts a word.
        const int64_t perFrame = ParakeetConfig::kHop * m_recognizer.model().config().subsampling;
        // Rounds up to the first frame that starts inside the window. At 1280 samples per frame,
        // 100000 samples and a window of 32000 start at 68000, giving frame 54, as frame 53 begins
        // at 67840.
        const int64_t from = (m_sampleEnd - windowSamples + perFrame - 1) / perFrame;
        const auto& pieces = m_recognizer.model().pieces();
        while (first < result.tokens.size() && result.tokens[first].frame < from)
            ++first;
        while (first < result.tokens.size()) {
            // A negative id turns into a huge index and fails the bounds test below, so it is
            // passed over. If no piece starts a word, the text is empty.
            const auto id = static_cast<size_t>(result.tokens[first].id);
            if (id < pieces.size() && pieces[id].rfind(kWordStart, 0) == 0)
                break;
            ++first;
        }
    }
    for (size_t i = first; i < result.tokens.size(); ++i)
        ids.push_back(result.tokens[i].id);
    result.text = m_recognizer.vocabulary().text(ids);
    return result;
}

size_t ParakeetStream::heldBytes() const {
    // Counts capacity rather than size, since erasing from the front of a vector does not give its
    // memory back.
    size_t bytes = (m_samples.capacity() + m_logMel.capacity()) * sizeof(float);
    for (const Tensor& t : m_kept)
        bytes += static_cast<size_t>(t.size()) * sizeof(float);
    bytes += m_decoder.tokens().capacity() * sizeof(ParakeetToken);
    return bytes;
}

} // namespace kelvo
