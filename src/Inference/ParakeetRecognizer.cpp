#include "Inference/ParakeetRecognizer.h"

#include "Inference/AbortFlag.h"
#include "Inference/ParakeetDecoder.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <stdexcept>

namespace kelvo {

namespace {

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

Tensor rowsOf(const Tensor& t, int64_t first, int64_t count) {
    Tensor out({count, t.cols()});
    std::memcpy(out.data(), t.row(first), static_cast<size_t>(count * t.cols()) * sizeof(float));
    return out;
}

} // namespace

ParakeetRecognizer::ParakeetRecognizer(std::shared_ptr<const ParakeetModel> model)
    : m_model(std::move(model)),
      m_frontEnd(m_model->filterbank(), m_model->window(), m_model->config().fftSize), m_encoder(m_model),
      m_vocabulary(m_model->pieces()) {}

void ParakeetRecognizer::setChunking(Chunking chunking) {
    const int64_t sub = m_model->config().subsampling;
    if (chunking.coreFrames <= 0 || chunking.coreFrames % sub || chunking.contextFrames < 0 ||
        chunking.contextFrames % sub || chunking.maxFrames < chunking.coreFrames)
        throw std::invalid_argument(
            "ParakeetRecognizer: chunk sizes must be positive multiples of the subsampling");
    m_chunking = chunking;
}

template <typename Sink>
void ParakeetRecognizer::forEachChunk(const Tensor& features, const AbortFlag* abort, Sink&& sink) const {
    const int64_t frames = features.rows();
    const int64_t sub = m_model->config().subsampling;
    if (frames <= m_chunking.maxFrames) {
        sink(m_encoder.encode(features, abort));
        return;
    }
    for (int64_t core = 0; core < frames; core += m_chunking.coreFrames) {
        const int64_t coreEnd = std::min(frames, core + m_chunking.coreFrames);
        const int64_t begin = std::max<int64_t>(0, core - m_chunking.contextFrames);
        const int64_t end = std::min(frames, coreEnd + m_chunking.contextFrames);
        const Tensor encoded = m_encoder.encode(rowsOf(features, begin, end - begin), abort);
        // Local encoder frame j is global frame begin/sub + j; keep those of the core.
        const int64_t keepFirst = (core - begin) / sub;
        const int64_t keepEnd = coreEnd == frames ? encoded.rows() : (coreEnd - begin) / sub;
        sink(rowsOf(encoded, keepFirst, keepEnd - keepFirst));
    }
}

Tensor ParakeetRecognizer::encodeChunked(const Tensor& features, const AbortFlag* abort) const {
    std::vector<Tensor> parts;
    int64_t total = 0;
    forEachChunk(features, abort, [&](Tensor t) {
        total += t.rows();
        parts.push_back(std::move(t));
    });
    Tensor out({total, static_cast<int64_t>(m_model->config().width)});
    int64_t row = 0;
    for (const Tensor& p : parts) {
        std::memcpy(out.row(row), p.data(), static_cast<size_t>(p.size()) * sizeof(float));
        row += p.rows();
    }
    return out;
}

ParakeetRecognizer::Result ParakeetRecognizer::transcribe(const float* samples, int64_t count,
                                                          std::string_view languageHint,
                                                          const AbortFlag* abort) const {
    Result result;
    auto start = std::chrono::steady_clock::now();
    const Tensor features = m_frontEnd.compute(samples, std::max<int64_t>(0, count));
    result.featureFrames = features.rows();
    result.featureSeconds = secondsSince(start);
    start = std::chrono::steady_clock::now();
    if (features.rows() == 0)
        return result;

    ParakeetDecoder decoder(m_model);
    decoder.setAllowed(m_vocabulary.allowedPieces(languageHint));
    forEachChunk(features, abort, [&](const Tensor& encoded) {
        result.encoderFrames += encoded.rows();
        result.encoderSeconds += secondsSince(start);
        start = std::chrono::steady_clock::now();
        decoder.decode(encoded, abort);
        result.decoderSeconds += secondsSince(start);
        start = std::chrono::steady_clock::now();
    });
    result.tokens = decoder.tokens();
    result.text = m_vocabulary.text(decoder.tokenIds());
    return result;
}

} // namespace kelvo
