#pragma once

#include "Inference/ParakeetChunking.h"
#include "Inference/ParakeetDecoder.h"
#include "Inference/ParakeetFrontEnd.h"
#include "Inference/ParakeetRecognizer.h"
#include "Inference/Tensor.h"

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

namespace kelvo {

class AbortFlag;

// One recording transcribed by Parakeet while it is being made.
//
// Samples arrive with append(); their feature frames are computed as soon as no later sample can
// change them. encodeReady() encodes every chunk (see ParakeetChunking) whose right context has
// arrived and decodes its frames at once, so the greedy decoder is always up to date with the final
// chunks. preview() shows the text including the audio after the last final chunk, encoded
// tentatively and thrown away. finish() ends the recording: only the last chunk is left to encode
// and decode. The result is the same, to the last bit, as encoding the finished recording with the
// same chunking in one go (ParakeetRecognizer does exactly that through this class).
//
// What is kept grows slowly: the samples and frames not yet needed are dropped, the frames of the
// last left context stay, and the encoder output of the final chunks is kept as the joint network's
// projection (640 floats per 80 ms, about 115 MB for an hour with the real model) so that
// redecode() can decode the recording again with another language hint without encoding it again.
//
// Not thread-safe: one thread at a time. The recogniser must outlive the stream.
class ParakeetStream {
public:
    using Result = ParakeetRecognizer::Result;

    ParakeetStream(const ParakeetRecognizer& recognizer, ParakeetChunking chunking,
                   std::string_view languageHint = {});

    // Whether the encoder output of final chunks is kept for redecode() (on by default).
    void setKeepEncoderOutput(bool keep) { m_keep = keep; }
    // Called with the encoder output [frames × width] kept from each final chunk, in order.
    void setEncoderSink(std::function<void(const Tensor&)> sink) { m_sink = std::move(sink); }

    // Adds 16 kHz mono samples. Throws std::logic_error after finish().
    void append(const float* samples, int64_t count);
    // Encodes and decodes every chunk that is final. Returns how many. Throws InferenceAborted when
    // `abort` is raised (then nothing of the interrupted chunk is kept and it is done again later).
    int encodeReady(const AbortFlag* abort = nullptr);
    // The text so far, the audio after the last final chunk included. Only the tokens of the last
    // `windowSamples` of audio (from the first word that starts there) make the text; 0 = all.
    // Changes nothing of the stream.
    Result preview(int64_t windowSamples = 0, const AbortFlag* abort = nullptr);
    // Ends the recording and returns the text of all of it. Calling it again returns the same.
    Result finish(const AbortFlag* abort = nullptr);
    // After finish(), with the encoder output kept: all of it decoded again with another hint.
    Result redecode(std::string_view languageHint, const AbortFlag* abort = nullptr) const;

    int64_t sampleCount() const { return m_sampleEnd; }
    // Feature frames whose encoder output is final (the start of the next core).
    int64_t finalFrames() const { return m_core; }
    bool finished() const { return m_ended; }
    // Unnormalised feature frames held for the chunks to come.
    int64_t bufferedFrames() const { return m_logMelRows; }
    // Bytes held by the stream (buffers, kept encoder output, tokens), for the benchmarks.
    size_t heldBytes() const;

private:
    // Feature frames computed so far, absolute index.
    int64_t framesComputed() const { return m_frameOffset + m_logMelRows; }
    void computeFrames(int64_t upTo, bool ended);
    // Statistics over frames [0, end).
    ParakeetFrontEnd::Statistics statisticsUpTo(int64_t end) const;
    // Encoder output of the chunk's core (normalised and encoded).
    Tensor encodeCore(const ParakeetChunking::Chunk& chunk, const AbortFlag* abort);
    void commit(const ParakeetChunking::Chunk& chunk, const AbortFlag* abort);
    Result resultOf(const ParakeetDecoder& decoder, int64_t windowSamples) const;
    void dropUnneeded();

    const ParakeetRecognizer& m_recognizer;
    ParakeetChunking m_chunking;
    std::vector<uint8_t> m_allowed;
    bool m_keep = true;
    std::function<void(const Tensor&)> m_sink;

    std::vector<float> m_samples; // recording samples [m_sampleOffset, m_sampleEnd)
    int64_t m_sampleOffset = 0;
    int64_t m_sampleEnd = 0;
    std::vector<float> m_logMel; // unnormalised frames [m_frameOffset, framesComputed())
    int64_t m_frameOffset = 0;
    int64_t m_logMelRows = 0;
    ParakeetFrontEnd::Statistics m_statistics; // over frames [0, m_statisticsEnd)
    int64_t m_statisticsEnd = 0;
    int64_t m_core = 0; // start of the next core
    bool m_ended = false;
    ParakeetDecoder m_decoder;
    std::vector<Tensor> m_kept; // joint projection of each final chunk's core
    double m_featureSeconds = 0, m_encoderSeconds = 0, m_decoderSeconds = 0;
};

} // namespace kelvo
