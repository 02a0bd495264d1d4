#pragma once

#include "Audio/AudioDecodeLimits.h"

#include <QException>
#include <QFuture>
#include <QString>

#include <vector>

// Turns an audio or video file into the working audio: 32-bit float, mono, 16 000 Hz, in one array.
// Every audio stream of the file is decoded, resampled and mixed into one signal.
namespace kelvo::AudioFileDecoder {

class DecodeError : public QException {
public:
    enum class Kind { openFailed, noAudioTrack, unsupported, empty };

    static DecodeError openFailed(const QString& message) { return {Kind::openFailed, message}; }
    static DecodeError noAudioTrack() { return {Kind::noAudioTrack, {}}; }
    static DecodeError unsupported() { return {Kind::unsupported, {}}; }
    static DecodeError empty() { return {Kind::empty, {}}; }

    Kind kind() const { return m_kind; }
    // The explanation carried by openFailed; empty for the other kinds.
    const QString& message() const { return m_message; }
    // One line for the user.
    QString errorDescription() const;

    const char* what() const noexcept override { return m_what.constData(); }
    void raise() const override { throw *this; }
    DecodeError* clone() const override { return new DecodeError(*this); }

private:
    DecodeError(Kind kind, const QString& message);

    Kind m_kind;
    QString m_message;
    QByteArray m_what;
};

// Decodes the whole file at `filePath` into 16 kHz mono float samples, nominally −1…1. Blocks until
// done and throws DecodeError on failure (nothing partial is returned).
// Only the one file is read: containers that list or point at other files (playlists, concat
// lists, image sequences, stream descriptions) are refused with openFailed, and nothing in the file
// can make the decoder open a network address. A file that would decode to more than `limits`
// allow is refused with openFailed while decoding, before it takes the memory.
std::vector<float> decode(const QString& filePath, const AudioDecodeLimits& limits = {});

// Runs decode() on Qt's global thread pool. The future's result() rethrows the DecodeError; a
// coroutine on the main thread can co_await it. Files may be decoded concurrently.
QFuture<std::vector<float>> samples(const QString& filePath);

} // namespace kelvo::AudioFileDecoder
