/*
 * Turns a whole clip into text, or into encoder frames, by passing it through a ParakeetStream
 * piece by piece. Each call builds its own stream from the shared model and m_chunking; feed
 * appends and encodes, then finish completes the work.
 */
#include "Inference/ParakeetRecognizer.h"

#include "Inference/ParakeetStream.h"

#include <algorithm>
#include <cstring>

namespace kelvo {

namespace {

// Samples handed to the stream at a time: the stream keeps only what later chunks need, so a long
// file is never held twice.
constexpr int64_t kPieceSamples = 16000 * 10;

// A clip of 400000 samples goes in as 160000, 160000 and 80000; a count of zero appends nothing.
void feed(ParakeetStream& stream, const float* samples, int64_t count, const AbortFlag* abort) {
    for (int64_t offset = 0; offset < count; offset += kPieceSamples) {
        stream.append(samples + offset, std::min(kPieceSamples, count - offset));
        stream.encodeReady(abort);
    }
}

} // namespace

// The other members are built from m_model, so it must stay declared first.
ParakeetRecognizer::ParakeetRecognizer(std::shared_ptr<const ParakeetModel> model)
    : m_model(std::move(model)),
      m_frontEnd(m_model->filterbank(), m_model->window(), m_model->config().fftSize), m_encoder(m_model),
      m_vocabulary(m_model->pieces()) {}

// Validation comes first, so a throw leaves the previous chunking in place.
void ParakeetRecognizer::setChunking(ParakeetChunking chunking) {
    chunking.validate(m_model->config().subsampling);
    m_chunking = chunking;
}

ParakeetRecognizer::Result ParakeetRecognizer::transcribe(const float* samples, int64_t count,
                                                          std::string_view languageHint,
                                                          const AbortFlag* abort) const {
    ParakeetStream stream(*this, m_chunking, languageHint);
    stream.setKeepEncoderOutput(false);
    feed(stream, samples, std::max<int64_t>(0, count), abort);
    return stream.finish(abort);
}

Tensor ParakeetRecognizer::encodeChunked(const float* samples, int64_t count, const AbortFlag* abort) const {
    std::vector<Tensor> parts;
    int64_t total = 0;
    ParakeetStream stream(*this, m_chunking);
    stream.setKeepEncoderOutput(false);
    stream.setEncoderSink([&](const Tensor& t) {
        total += t.rows();
        parts.push_back(t);
    });
    feed(stream, samples, std::max<int64_t>(0, count), abort);
    // Has to precede the allocation below, since finish can still deliver frames to the sink and
    // raise total.
    stream.finish(abort);
    Tensor out({total, static_cast<int64_t>(m_model->config().width)});
    int64_t row = 0;
    for (const Tensor& p : parts) {
        std::memcpy(out.row(row), p.data(), static_cast<size_t>(p.size()) * sizeof(float));
        row += p.rows();
    }
    return out;
}

} // namespace kelvo
