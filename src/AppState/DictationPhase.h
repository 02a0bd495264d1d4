#pragma once

#include <QString>

namespace kelvo {

// Where the current dictation stands. `error` carries the user-facing message; two phases are
// equal when they have the same kind and, for errors, the same message.
class DictationPhase {
public:
    enum class Kind { idle, recording, transcribing, cleaning, error };

    DictationPhase() = default;
    static DictationPhase idle() { return DictationPhase(Kind::idle); }
    static DictationPhase recording() { return DictationPhase(Kind::recording); }
    static DictationPhase transcribing() { return DictationPhase(Kind::transcribing); }
    static DictationPhase cleaning() { return DictationPhase(Kind::cleaning); }
    static DictationPhase error(QString message) { return DictationPhase(Kind::error, std::move(message)); }

    Kind kind() const { return m_kind; }
    // The message of an error phase; empty for every other kind.
    const QString& message() const { return m_message; }

    bool isIdle() const { return m_kind == Kind::idle; }
    bool isRecording() const { return m_kind == Kind::recording; }
    bool isError() const { return m_kind == Kind::error; }
    // Recording, transcribing or cleaning.
    bool isBusy() const {
        return m_kind == Kind::recording || m_kind == Kind::transcribing || m_kind == Kind::cleaning;
    }

    friend bool operator==(const DictationPhase& a, const DictationPhase& b) {
        return a.m_kind == b.m_kind && a.m_message == b.m_message;
    }

private:
    explicit DictationPhase(Kind kind, QString message = {}) : m_kind(kind), m_message(std::move(message)) {}

    Kind m_kind = Kind::idle;
    QString m_message;
};

} // namespace kelvo
