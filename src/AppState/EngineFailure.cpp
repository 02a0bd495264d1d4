/*
 * Turns a captured exception into text by rethrowing it and matching its type.
 */
#include "AppState/EngineFailure.h"

#include "Transcription/TranscriberError.h"

namespace kelvo {

QString engineFailureDescription(std::exception_ptr failure) {
    try {
        // The pointer must not be null; callers check that first.
        std::rethrow_exception(failure);
    } catch (const TranscriberError& error) {
        return error.errorDescription();
    } catch (const std::exception& error) {
        return QString::fromUtf8(error.what());
    } catch (...) {
    }
    // Reached by thrown values that match neither handler above.
    return QStringLiteral("The speech engine failed unexpectedly.");
}

} // namespace kelvo
