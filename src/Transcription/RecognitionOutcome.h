#pragma once

#include "Inference/InferenceAborted.h"
#include "Transcription/TranscriberError.h"

#include <QString>

#include <exception>
#include <string>

namespace kelvo {

// What one Parakeet run on the worker thread produced. The worker hands its error back as a value
// (a future carrying an exception does not reliably wake its awaiters with this Qt version); the
// awaiting side turns it into the text or a TranscriberError.
struct RecognitionOutcome {
    QString text, error;
    bool aborted = false;

    static RecognitionOutcome fromText(const std::string& utf8) {
        return {QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())).trimmed(), QString()};
    }
    static RecognitionOutcome failure(const QString& why) {
        return {QString(), QStringLiteral("Transcription failed: %1").arg(why)};
    }

    // Runs `work` (which returns an outcome), turning an abort and any exception into outcomes.
    template <typename Work>
    static RecognitionOutcome capture(Work&& work) {
        try {
            return work();
        } catch (const InferenceAborted&) {
            return {QString(), QString(), true};
        } catch (const std::exception& e) {
            return failure(QString::fromUtf8(e.what()));
        }
    }

    // The text; throws TranscriberError::cancelled() for an aborted run and engineFailure otherwise.
    QString takeText() const {
        if (aborted)
            throw TranscriberError::cancelled();
        if (!error.isEmpty())
            throw TranscriberError::engineFailure(error);
        return text;
    }
};

} // namespace kelvo
