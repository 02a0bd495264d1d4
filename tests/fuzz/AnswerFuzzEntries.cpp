/*
 * Feeds arbitrary bytes to the decoders of HTTP answers and media files and to the builders of the
 * WAV file and the upload form. Where a decoder accepts the input, the result is usually put into
 * a minimal answer and decoded again, and both results must agree. The two builders are checked
 * the other way round: their output is taken apart and compared with what went in. Input that a
 * decoder rejects is a normal outcome, and an entry returns 0 once its checks have held. The audio
 * entries pass their bytes through files in the shared work folder, each under a fixed name that
 * the next input overwrites.
 */
#include "AnswerFuzzEntries.h"

#include "AI/AnthropicClient.h"
#include "AI/LLMError.h"
#include "AI/ManagedUsage.h"
#include "AI/OpenAIClient.h"
#include "Audio/AudioFileDecoder.h"
#include "FuzzSupport.h"
#include "Transcription/CloudTranscriber.h"
#include "Transcription/SpeechServerTranscriber.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kelvo::fuzz {

namespace {

// The file is flushed and closed when it goes out of scope, so the decoder that opens the returned
// path finds it complete.
QString writeFile(const QString& name, const QByteArray& bytes) {
    const QString path = QDir(workDir()).filePath(name);
    QFile file(path);
    FUZZ_CHECK(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    FUZZ_CHECK(file.write(bytes) == bytes.size());
    return path;
}

// Turns a rebuilt answer into the bytes a decoder expects, without any whitespace.
QByteArray compact(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// The error a client shows for an undecodable 200 answer never contains the key it sent.
void checkRedacted(const QByteArray& body) {
    // The key is a fixed text so that an input can contain it. Such a body ends up in the error,
    // and its description must come out without the key.
    const QString key = QStringLiteral("sk-fuzz-secret");
    const QString shown =
        LLMError::badResponse(200, QString::fromUtf8(body)).redacting(key).errorDescription();
    FUZZ_CHECK(!shown.contains(key));
}

// Copies the four bytes because the offset need not be aligned for a quint32. The caller makes
// sure that at + 4 lies within the array; wavRoundTrip does so by checking the total size first.
quint32 readLE32(const QByteArray& bytes, int at) {
    quint32 v = 0;
    std::memcpy(&v, bytes.constData() + at, 4);
    return v;
}

} // namespace

int llmAnswer(const uint8_t* data, size_t size) {
    const QByteArray body(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    checkRedacted(body);

    // JSON escapes can produce half of a surrogate pair, which has no UTF-8 form and would not
    // come back the same. Such texts are left out of the comparison.
    if (const auto text = OpenAIClient::decodeAnswer(body); text && text->isValidUtf16()) {
        const QJsonObject again{
            {"choices", QJsonArray{QJsonObject{{"message", QJsonObject{{"content", *text}}}}}}};
        FUZZ_CHECK(OpenAIClient::decodeAnswer(compact(again)) == *text);
    }
    // The same bytes go to both decoders, since nothing in the input says which service it is
    // meant for.
    if (const auto text = AnthropicClient::decodeAnswer(body); text && text->isValidUtf16()) {
        const QJsonObject again{{"content", QJsonArray{QJsonObject{{"type", "text"}, {"text", *text}}}}};
        FUZZ_CHECK(AnthropicClient::decodeAnswer(compact(again)) == *text);
    }
    return 0;
}

int transcriptionAnswer(const uint8_t* data, size_t size) {
    const QByteArray body(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    checkRedacted(body);

    if (const auto text = CloudTranscriber::decodeAnswer(body)) {
        FUZZ_CHECK(*text == text->trimmed());
        // What the cloud reads, the speech server reads the same.
        FUZZ_CHECK(SpeechServerTranscriber::decodeAnswer(body, "application/json") == text);
    }
    // The speech server's answer in each form it may be labelled with.
    for (const char* type : {"application/json", "text/plain; charset=utf-8", "", "text/html"}) {
        // A label under which the bytes do not decode gives no text and is passed over; only a
        // decoded text has to be trimmed.
        if (const auto text = SpeechServerTranscriber::decodeAnswer(body, type))
            FUZZ_CHECK(*text == text->trimmed());
    }
    if (const auto usage = ManagedUsage::decode(body)) {
        // JSON numbers are held as doubles, so the counts are converted on the way out. The
        // comparison below then demands that they survive this.
        QJsonObject again{{"used", static_cast<double>(usage->used)},
                          {"cap", static_cast<double>(usage->cap)}};
        // An absent value is left out and not written as 0, because the comparison tells the two
        // apart.
        if (usage->remaining)
            again.insert("remaining", static_cast<double>(*usage->remaining));
        FUZZ_CHECK(ManagedUsage::decode(compact(again)) == usage);
    }
    return 0;
}

int wavRoundTrip(const uint8_t* data, size_t size) {
    // Bytes beyond the last whole float are dropped: 10 bytes give 2 samples. The bit patterns are
    // taken as they come, so NaN, infinities and huge values occur.
    std::vector<float> samples(size / sizeof(float));
    if (!samples.empty())
        std::memcpy(samples.data(), data, samples.size() * sizeof(float));
    const QByteArray wav = CloudTranscriber::wavData(samples, 16000);

    const auto count = static_cast<quint32>(samples.size());
    // A 44-byte header is followed by two bytes for each sample. Three samples give 50 bytes, with
    // 42 in the size field at offset 4 and 6 in the one at offset 40. The byte rate is 16000 * 2 =
    // 32000.
    FUZZ_CHECK(wav.size() == 44 + 2 * static_cast<qsizetype>(count));
    FUZZ_CHECK(wav.startsWith("RIFF") && wav.mid(8, 8) == "WAVEfmt " && wav.mid(36, 4) == "data");
    FUZZ_CHECK(readLE32(wav, 4) == 36 + 2 * count && readLE32(wav, 40) == 2 * count);
    FUZZ_CHECK(readLE32(wav, 24) == 16000 && readLE32(wav, 28) == 32000);

    namespace Decoder = AudioFileDecoder;
    try {
        const std::vector<float> decoded = Decoder::decode(writeFile(QStringLiteral("round-trip.wav"), wav));
        FUZZ_CHECK(decoded.size() == samples.size());
        for (std::size_t i = 0; i < samples.size(); ++i) {
            // What the writer stores: NaN as silence, the rest clamped, scaled and truncated.
            const float x = std::isnan(samples[i]) ? 0.0f : std::clamp(samples[i], -1.0f, 1.0f);
            // Writing scales by 32767 but reading divides by 32768, so samples do not return
            // exactly. For example, 0.5 becomes 16383.5, is stored as 16383 and reads back as
            // about 0.49997; 1.0 reads back as about 0.99997.
            const auto stored = static_cast<int16_t>(x * 32767.0f);
            FUZZ_CHECK(std::fabs(decoded[i] - static_cast<float>(stored) / 32768.0f) < 1e-6f);
        }
    } catch (const Decoder::DecodeError& error) {
        // The decoder may refuse the file only when there were no samples at all, and then with
        // the kind empty.
        FUZZ_CHECK(samples.empty() && error.kind() == Decoder::DecodeError::Kind::empty);
    }
    return 0;
}

int multipartBody(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    // The first byte sets the length of the hint, from 0 to 47 bytes, capped at what is left; the
    // rest is the WAV part. A first byte of 50 gives a hint of 2 bytes.
    const auto hintLength = std::min<size_t>(data[0] % 48, size - 1);
    const QString hint =
        QString::fromUtf8(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(hintLength));
    const QByteArray wav(reinterpret_cast<const char*>(data + 1 + hintLength),
                         static_cast<qsizetype>(size - 1 - hintLength));
    const QByteArray boundary = CloudTranscriber::makeBoundary();
    const QByteArray body = CloudTranscriber::multipartBody(boundary, wav, hint);

    // Parse it back the way a server does: parts between "--boundary" lines.
    const QByteArray first = "--" + boundary + "\r\n";
    // The line break before a boundary belongs to the delimiter and not to the value, so a WAV
    // part that ends in a line break keeps its own.
    const QByteArray next = "\r\n--" + boundary;
    FUZZ_CHECK(body.startsWith(first));
    FUZZ_CHECK(body.endsWith(next + "--\r\n"));
    QList<QPair<QByteArray, QByteArray>> parts; // (headers, value)
    qsizetype at = first.size();
    while (true) {
        const qsizetype end = body.indexOf(next, at);
        FUZZ_CHECK(end >= 0);
        const QByteArray part = body.mid(at, end - at);
        // The first blank line ends the headers. Later ones belong to the value, which matters as
        // the WAV bytes may contain them.
        const qsizetype split = part.indexOf("\r\n\r\n");
        FUZZ_CHECK(split >= 0);
        parts.append({part.left(split), part.mid(split + 4)});
        // Now at stands just behind a boundary. Two dashes there mark the end of the form, which
        // must also be the end of the body; a line break starts another part.
        at = end + next.size();
        if (body.mid(at, 4) == "--\r\n") {
            FUZZ_CHECK(at + 4 == body.size());
            break;
        }
        FUZZ_CHECK(body.mid(at, 2) == "\r\n");
        at += 2;
    }

    QList<QPair<QByteArray, QByteArray>> expected = {
        {"Content-Disposition: form-data; name=\"model\"", CloudTranscriber::model().toUtf8()},
        {"Content-Disposition: form-data; name=\"response_format\"", "json"},
    };
    // An empty hint leaves the language field out altogether. The expected value is made from the
    // decoded hint and not from the raw bytes, since invalid UTF-8 was already replaced there.
    if (!hint.isEmpty())
        expected.append({"Content-Disposition: form-data; name=\"language\"", hint.toUtf8()});
    expected.append({"Content-Disposition: form-data; name=\"file\"; filename=\"audio.wav\"\r\n"
                     "Content-Type: audio/wav",
                     wav});
    FUZZ_CHECK(parts == expected);
    return 0;
}

// Only a DecodeError counts as a proper refusal; another exception would leave the function and
// end the run. The range check also catches NaN, because both comparisons are false for it.
int audioDecoder(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    try {
        for (float s : AudioFileDecoder::decode(writeFile(QStringLiteral("media"), bytes)))
            FUZZ_CHECK(s >= -1.0f && s <= 1.0f);
    } catch (const AudioFileDecoder::DecodeError&) {
    }
    return 0;
}

} // namespace kelvo::fuzz
