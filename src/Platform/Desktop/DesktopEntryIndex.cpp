/*
 * Scans the application folders once, in the constructor, and answers lookups from memory
 * afterwards. One hash holds the entries by id; two more map lower-cased ids and window classes
 * back to such an id, so they have to be filled together with it. Entries installed later are not
 * seen by an existing index.
 */
#include "Platform/Desktop/DesktopEntryIndex.h"

#include <QDir>
#include <QDirIterator>
#include <QStandardPaths>

namespace kelvo {

DesktopEntryIndex::DesktopEntryIndex() : DesktopEntryIndex(standardApplicationDirs()) {}

DesktopEntryIndex::DesktopEntryIndex(const QStringList& applicationDirs) {
    for (const QString& dir : applicationDirs)
        scan(dir);
}

QStringList DesktopEntryIndex::standardApplicationDirs() {
    return QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation);
}

void DesktopEntryIndex::scan(const QString& dir) {
    const QDir root(dir);
    QDirIterator it(dir, {QStringLiteral("*.desktop")}, QDir::Files | QDir::Readable,
                    QDirIterator::Subdirectories | QDirIterator::FollowSymlinks);
    while (it.hasNext()) {
        const QString path = it.next();
        QString id = root.relativeFilePath(path);
        id.chop(int(sizeof(".desktop") - 1));
        // Sub-folders become part of the id: "kde/foo.desktop" turns into "kde-foo".
        id.replace(u'/', u'-');
        // Folders are scanned in order of precedence, so an id already present came from an
        // earlier folder or earlier in this one and stays.
        if (m_entries.contains(id))
            continue;
        DesktopEntry entry = DesktopEntry::read(path, id);
        if (entry.id.isEmpty())
            continue;
        m_lowerIDs.insert(id.toLower(), id);
        // The first entry to claim a window class keeps it.
        if (!entry.startupWMClass.isEmpty() && !m_byWMClass.contains(entry.startupWMClass.toLower()))
            m_byWMClass.insert(entry.startupWMClass.toLower(), id);
        // The move comes last because the lines above still read the entry.
        m_entries.insert(id, std::move(entry));
    }
}

std::optional<DesktopEntry> DesktopEntryIndex::byID(QString id) const {
    if (id.endsWith(QLatin1String(".desktop")))
        id.chop(8);
    if (auto it = m_entries.constFind(id); it != m_entries.constEnd())
        return *it;
    if (auto lower = m_lowerIDs.constFind(id.toLower()); lower != m_lowerIDs.constEnd())
        return m_entries.value(*lower);
    return std::nullopt;
}

std::optional<DesktopEntry> DesktopEntryIndex::forWindowClass(const QString& instance,
                                                              const QString& className) const {
    const QString names[] = {className.toLower(), instance.toLower()};
    // Both names are tried against StartupWMClass before either is compared with an id, and the
    // class goes before the instance in each round.
    for (const QString& name : names) {
        if (auto it = m_byWMClass.constFind(name); !name.isEmpty() && it != m_byWMClass.constEnd())
            return m_entries.value(*it);
    }
    for (const QString& name : names) {
        if (auto it = m_lowerIDs.constFind(name); !name.isEmpty() && it != m_lowerIDs.constEnd())
            return m_entries.value(*it);
    }
    for (const QString& name : names) {
        if (name.isEmpty())
            continue;
        // Reverse-DNS ids ("org.example.Editor" for class "editor"); the first in sort order wins.
        const QString suffix = u'.' + name;
        // Hash order is arbitrary, so all matches are compared to give a stable answer. The dot in
        // the suffix keeps "editor" from matching "org.example.TextEditor".
        QString best;
        for (auto it = m_lowerIDs.constBegin(); it != m_lowerIDs.constEnd(); ++it) {
            if (it.key().endsWith(suffix) && (best.isEmpty() || it.value() < best))
                best = it.value();
        }
        if (!best.isEmpty())
            return m_entries.value(best);
    }
    return std::nullopt;
}

} // namespace kelvo
