/*
 * Bridges the decoder's future to a coroutine, so a DecodeError or other standard exception
 * reaches the caller as text in the error field.
 */
#include "AppState/AudioFileMediaDecoder.h"

#include "AppState/FutureWait.h"
#include "Audio/AudioFileDecoder.h"

namespace kelvo {

QCoro::Task<DecodedAudio> AudioFileMediaDecoder::decode(QString path) {
    QFuture<std::vector<float>> future = AudioFileDecoder::samples(path);
    // The wait leaves the outcome unread, so a stored exception surfaces at result() inside the
    // try.
    co_await waitUntilFinished(future);
    DecodedAudio decoded;
    try {
        decoded.samples = future.result();
    } catch (const AudioFileDecoder::DecodeError& error) {
        decoded.error = error.errorDescription();
    } catch (const std::exception& error) {
        decoded.error = QStringLiteral("Couldn’t read that file: %1").arg(QString::fromUtf8(error.what()));
    }
    co_return decoded;
}

} // namespace kelvo
