#pragma once

#include "Platform/Desktop/DesktopEntry.h"

#include <QHash>
#include <QStringList>

#include <optional>

namespace kelvo {

// The desktop entries of installed applications, read once from the XDG application folders
// ($XDG_DATA_HOME/applications first, then each of $XDG_DATA_DIRS); an entry in an earlier folder
// hides one with the same id in a later folder.
class DesktopEntryIndex {
public:
    // Scans the standard folders.
    DesktopEntryIndex();
    // Scans the given application folders, in order of precedence.
    explicit DesktopEntryIndex(const QStringList& applicationDirs);

    static QStringList standardApplicationDirs();

    // By desktop-entry id, with or without ".desktop"; exact first, then ignoring case.
    std::optional<DesktopEntry> byID(QString id) const;

    // The entry whose windows carry this WM_CLASS: StartupWMClass equal to the class (or instance)
    // name, else an entry whose id equals one of them or ends with ".<name>" — all ignoring case.
    std::optional<DesktopEntry> forWindowClass(const QString& instance, const QString& className) const;

    qsizetype size() const { return m_entries.size(); }

private:
    void scan(const QString& dir);

    QHash<QString, DesktopEntry> m_entries; // by id
    QHash<QString, QString> m_lowerIDs;     // lower-cased id -> id
    QHash<QString, QString> m_byWMClass;    // lower-cased StartupWMClass -> id
};

} // namespace kelvo
