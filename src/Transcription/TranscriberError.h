#pragma once

#include <QString>

#include <exception>
#include <string>

namespace kelvo {

// Failure of an on-device transcriber.
class TranscriberError : public std::exception {
public:
    enum class Kind { engineFailure, notReady, cancelled };

    // The engine failed; the description is `message`.
    static TranscriberError engineFailure(const QString& message) { return {Kind::engineFailure, message}; }
    // A transcription was asked for before the model was loaded.
    static TranscriberError notReady() { return {Kind::notReady, QString()}; }
    // The caller cancelled the transcription before it finished.
    static TranscriberError cancelled() { return {Kind::cancelled, QString()}; }

    Kind kind() const { return m_kind; }
    // One-line text for the user.
    QString errorDescription() const {
        switch (m_kind) {
        case Kind::notReady:
            return QStringLiteral("The speech model isn't loaded yet.");
        case Kind::cancelled:
            return QStringLiteral("The transcription was cancelled.");
        case Kind::engineFailure:
            break;
        }
        return m_message;
    }
    const char* what() const noexcept override { return m_what.c_str(); }

private:
    TranscriberError(Kind kind, QString message)
        : m_kind(kind), m_message(std::move(message)), m_what(errorDescription().toStdString()) {}

    Kind m_kind;
    QString m_message;
    std::string m_what;
};

} // namespace kelvo
