/*
 * Gathers the facts about the machine that describe where the setup checks ran: application and Qt
 * version, operating system, session type and desktop. fromSystem() reads files and environment
 * variables and passes the file text to prettyName(), which works on bytes alone. Missing
 * information ends in a readable fallback instead of an error.
 */
#include "SetupCheck/SetupEnvironment.h"

#include <QCoreApplication>
#include <QFile>
#include <QtGlobal>

namespace kelvo {

QString SetupEnvironment::prettyName(const QByteArray& osRelease) {
    for (const QByteArray& rawLine : osRelease.split('\n')) {
        const QByteArray line = rawLine.trimmed();
        if (!line.startsWith("PRETTY_NAME="))
            continue;
        // sizeof counts the terminating zero, hence the minus one: 13 − 1 skips the 12 characters
        // of the key.
        QByteArray value = line.mid(qsizetype(sizeof("PRETTY_NAME=") - 1));
        // Quotes go only as a matching pair; the size test keeps a lone quote from being taken for
        // both ends.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
            value.back() == value.front())
            value = value.mid(1, value.size() - 2);
        // Shell-style escapes: a backslash keeps the next character.
        QByteArray plain;
        for (qsizetype i = 0; i < value.size(); ++i) {
            // So \" becomes a plain quote, while a backslash at the very end has nothing to escape
            // and is kept.
            if (value[i] == '\\' && i + 1 < value.size())
                ++i;
            plain.append(value[i]);
        }
        const QString name = QString::fromUtf8(plain).trimmed();
        // An empty name does not end the search; a later line may still supply one.
        if (!name.isEmpty())
            return name;
    }
    return QStringLiteral("Linux");
}

SetupEnvironment SetupEnvironment::fromSystem() {
    SetupEnvironment env;
    env.appVersion = QCoreApplication::applicationVersion();
    env.qtVersion = QString::fromLatin1(qVersion());
    QByteArray osRelease;
    // The first file that opens wins, even if it holds no name; the second is tried only when the
    // first can't be opened.
    for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
        QFile file(QString::fromLatin1(path));
        if (file.open(QIODevice::ReadOnly)) {
            osRelease = file.read(64 * 1024);
            break;
        }
    }
    env.operatingSystem = prettyName(osRelease);
    env.sessionType = qEnvironmentVariable("XDG_SESSION_TYPE");
    if (env.sessionType.isEmpty()) {
        // Wayland is tested first because a Wayland session often sets DISPLAY as well, for
        // XWayland.
        if (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
            env.sessionType = QStringLiteral("wayland (from WAYLAND_DISPLAY)");
        else if (!qEnvironmentVariableIsEmpty("DISPLAY"))
            env.sessionType = QStringLiteral("x11 (from DISPLAY)");
        else
            env.sessionType = QStringLiteral("unknown");
    }
    env.desktop = qEnvironmentVariable("XDG_CURRENT_DESKTOP");
    if (env.desktop.isEmpty())
        env.desktop = QStringLiteral("unknown");
    return env;
}

} // namespace kelvo
