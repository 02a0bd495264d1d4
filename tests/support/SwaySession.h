#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

#include <sys/types.h>

namespace kelvo::test {

// The headless sway of the test services (scripts/test-services.sh), run by an unprivileged test
// user: its environment (KELVO_SWAY_*), and running programs as that user in its Wayland session.
class SwaySession {
public:
    SwaySession();

    // Whether the test services started sway (and PulseAudio); tests skip otherwise.
    static bool available();
    bool valid() const { return m_uid != 0 && !m_runtime.isEmpty(); }
    const QString& runtime() const { return m_runtime; }
    // The compositor's socket as an absolute path, for clients of other users (root).
    QString waylandSocket() const;

    // Hands a folder and everything in it to the test user.
    bool give(const QString& path) const;

    // Sets `process` up to run `program` as the test user in the sway session, with the variables
    // `extra` ("NAME=value") added; it is not started.
    void prepare(QProcess& process, const QString& program, const QStringList& arguments,
                 const QStringList& extra = {}) const;

    // Runs a program as the test user to completion and returns its standard output (empty when it
    // could not run); `exitCode` receives its exit code. This thread's event loop runs meanwhile.
    QString run(const QString& program, const QStringList& arguments, const QStringList& extra = {},
                const QByteArray& input = {}, int* exitCode = nullptr) const;

    // The app id of the toplevel sway has focused, from its IPC tree; empty when none.
    QString focusedAppID() const;
    // sway's IPC socket (absolute path); empty when it has none.
    QString ipcSocket() const;

private:
    QString m_runtime;
    uid_t m_uid = 0;
    gid_t m_gid = 0;
};

} // namespace kelvo::test
