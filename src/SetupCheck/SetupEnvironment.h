#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

namespace kelvo {

// What the setup report says about the machine: versions, the session, and which backend serves
// each platform service. Holds nothing private to the user.
struct SetupEnvironment {
    QString appVersion;
    QString qtVersion;
    QString operatingSystem; // /etc/os-release PRETTY_NAME
    QString sessionType;     // XDG_SESSION_TYPE, or what the display variables say
    QString desktop;         // XDG_CURRENT_DESKTOP
    // ("Key source", "X11KeyEventSource"), … in the order they are printed.
    QList<QPair<QString, QString>> backends;

    // Versions, distribution and session read from this process and machine; `backends` is left
    // for the caller, which knows what it built.
    static SetupEnvironment fromSystem();

    // PRETTY_NAME from the text of an os-release file (quotes and escapes removed); "Linux" when
    // the file has none.
    static QString prettyName(const QByteArray& osRelease);
};

} // namespace kelvo
