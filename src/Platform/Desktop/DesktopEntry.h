#pragma once

#include <QString>

namespace kelvo {

// The parts of an installed application's desktop entry (a .desktop file) this app uses.
struct DesktopEntry {
    QString id;             // file name without ".desktop", sub-folders joined with "-"
    QString name;           // Name, localised for the current locale when the entry has it
    QString startupWMClass; // StartupWMClass: the WM_CLASS its windows carry
    QString filePath;
    bool noDisplay = false; // NoDisplay or Hidden

    // Reads one entry; nothing (empty id) when the file is not an application entry.
    static DesktopEntry read(const QString& filePath, const QString& id);
};

} // namespace kelvo
