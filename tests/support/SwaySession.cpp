/*
 * Reaches a sway compositor that runs under another user, using the user name, runtime folder and
 * display names found in environment variables. Programs are started through prepare(), which
 * builds a setpriv command line; run() adds the waiting and collects the output. focusedAppID()
 * builds on both: it finds the socket with ipcSocket(), runs swaymsg on it and searches the
 * returned tree. Changing user and handing over files need a test process with the privileges for
 * it.
 */
#include "support/SwaySession.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <pwd.h>
#include <unistd.h>

#include <functional>

namespace kelvo::test {

SwaySession::SwaySession() : m_runtime(qEnvironmentVariable("KELVO_SWAY_RUNTIME")) {
    const QByteArray name = qgetenv("KELVO_SWAY_USER");
    // An unset or unknown user leaves m_uid at 0, which valid() reports as no session.
    if (const passwd* entry = name.isEmpty() ? nullptr : getpwnam(name.constData())) {
        m_uid = entry->pw_uid;
        m_gid = entry->pw_gid;
    }
}

bool SwaySession::available() {
    return !qEnvironmentVariableIsEmpty("KELVO_SWAY_WAYLAND_DISPLAY") &&
           !qEnvironmentVariableIsEmpty("PULSE_SERVER");
}

QString SwaySession::waylandSocket() const {
    return QDir(m_runtime).filePath(qEnvironmentVariable("KELVO_SWAY_WAYLAND_DISPLAY"));
}

bool SwaySession::give(const QString& path) const {
    // The top path is followed if it is a link, but entries below it are changed with lchown, so a
    // link inside the folder never changes the owner of its target. The call stands before "&& ok"
    // so that one failure does not stop the rest.
    bool ok = ::chown(QFile::encodeName(path).constData(), m_uid, m_gid) == 0;
    QDirIterator it(path, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        ok = ::lchown(QFile::encodeName(it.next()).constData(), m_uid, m_gid) == 0 && ok;
    return ok;
}

void SwaySession::prepare(QProcess& process, const QString& program, const QStringList& arguments,
                          const QStringList& extra) const {
    // The option --init-groups replaces the caller's supplementary groups with those of the new
    // user. Because env -i drops the inherited environment, a program sees only the variables
    // listed here and in `extra`; HOME, for one, must come from `extra`.
    QStringList args{QStringLiteral("--reuid=%1").arg(m_uid), QStringLiteral("--regid=%1").arg(m_gid),
                     QStringLiteral("--init-groups"), QStringLiteral("env"), QStringLiteral("-i")};
    args << QStringLiteral("PATH=/usr/local/bin:/usr/bin:/bin")
         << QStringLiteral("XDG_RUNTIME_DIR=") + m_runtime
         << QStringLiteral("WAYLAND_DISPLAY=") + qEnvironmentVariable("KELVO_SWAY_WAYLAND_DISPLAY")
         << QStringLiteral("DISPLAY=") + qEnvironmentVariable("KELVO_SWAY_DISPLAY")
         << QStringLiteral("XDG_SESSION_TYPE=wayland") << QStringLiteral("XDG_CURRENT_DESKTOP=sway")
         << QStringLiteral("DBUS_SESSION_BUS_ADDRESS=") + qEnvironmentVariable("KELVO_SWAY_DBUS")
         << QStringLiteral("PULSE_SERVER=") + qEnvironmentVariable("PULSE_SERVER");
    // The order matters: env takes the first word without "=" as the program. A variable in
    // `extra` overrides one of the same name set above, as it comes later.
    args << extra << program << arguments;
    process.setProgram(QStringLiteral("setpriv"));
    process.setArguments(args);
}

QString SwaySession::run(const QString& program, const QStringList& arguments, const QStringList& extra,
                         const QByteArray& input, int* exitCode) const {
    QProcess process;
    prepare(process, program, arguments, extra);
    process.start();
    // This only tells that setpriv started. A program that env cannot find still counts as a
    // finished run, with empty output and exit code 127.
    if (!process.waitForStarted(5000))
        return {};
    // Null and empty input differ: an empty but non-null array closes the channel at once, so the
    // program reads end of file, while null leaves its standard input open.
    if (!input.isNull()) {
        process.write(input);
        process.closeWriteChannel();
    }
    // The event loop runs meanwhile: the program may read a clipboard this process serves.
    QElapsedTimer clock;
    clock.start();
    // waitForFinished() also returns false for a process that has already ended, hence the
    // separate state check. Each round blocks for at most about 10 ms before events are handled.
    while (!process.waitForFinished(10) && process.state() != QProcess::NotRunning && clock.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // After 20 seconds the program is killed and its partial output dropped. `exitCode` is left
    // untouched here, as after a failed start, so callers should preset it.
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(2000);
        return {};
    }
    if (exitCode)
        *exitCode = process.exitCode();
    return QString::fromUtf8(process.readAllStandardOutput());
}

QString SwaySession::ipcSocket() const {
    const QDir runtime(m_runtime);
    // Sockets are not regular files, so the listing needs QDir::System. With several matches the
    // first by name is taken.
    const QStringList sockets = runtime.entryList({QStringLiteral("sway-ipc.*.sock")}, QDir::System);
    return sockets.isEmpty() ? QString() : runtime.filePath(sockets.first());
}

QString SwaySession::focusedAppID() const {
    const QString socket = ipcSocket();
    if (socket.isEmpty())
        return {};
    const QString tree = run(QStringLiteral("swaymsg"), {QStringLiteral("-s"), socket, QStringLiteral("-t"),
                                                         QStringLiteral("get_tree"), QStringLiteral("-r")});
    // Searches depth first, tiled children before floating ones. A focused node without an app_id,
    // such as an empty workspace or an X11 window, gives an empty string, just as when nothing has
    // the focus.
    std::function<QString(const QJsonObject&)> find = [&](const QJsonObject& node) -> QString {
        if (node.value(QStringLiteral("focused")).toBool())
            return node.value(QStringLiteral("app_id")).toString();
        for (const char* children : {"nodes", "floating_nodes"}) {
            for (const QJsonValue& child : node.value(QLatin1String(children)).toArray()) {
                const QString found = find(child.toObject());
                if (!found.isEmpty())
                    return found;
            }
        }
        return {};
    };
    // Output that is not valid JSON becomes an empty object, so a failed swaymsg also ends in an
    // empty result.
    return find(QJsonDocument::fromJson(tree.toUtf8()).object());
}

} // namespace kelvo::test
