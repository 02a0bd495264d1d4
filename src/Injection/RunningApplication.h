#pragma once

#include <QList>
#include <QString>

#include <algorithm>

namespace kelvo {

// An application with a window on the desktop: its application id (desktop-entry id without
// ".desktop", e.g. "org.gnome.Terminal", "firefox"; the window class when no entry is known) and the
// name to show (the entry's Name, else the window class).
struct RunningApplication {
    QString bundleID;
    QString name;

    bool operator==(const RunningApplication&) const = default;

    // Adds `application` to `list` unless an entry with the same id is there already (an app with
    // several windows is listed once).
    static void addOnce(QList<RunningApplication>& list, RunningApplication application) {
        const bool known = std::any_of(list.cbegin(), list.cend(), [&](const RunningApplication& a) {
            return a.bundleID == application.bundleID;
        });
        if (!known)
            list.append(std::move(application));
    }
};

} // namespace kelvo
