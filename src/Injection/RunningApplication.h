#pragma once

#include <QString>

namespace kelvo {

// An application with a window on the desktop: its application id (desktop-entry id without
// ".desktop", e.g. "org.gnome.Terminal", "firefox"; the window class when no entry is known) and the
// name to show (the entry's Name, else the window class).
struct RunningApplication {
    QString bundleID;
    QString name;

    bool operator==(const RunningApplication&) const = default;
};

} // namespace kelvo
