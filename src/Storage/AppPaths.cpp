/*
 * Derives the application's folders from Qt's generic writable locations, and can strip group and
 * other access from those that exist. The path methods only compute names and touch nothing on
 * disk.
 */
#include "Storage/AppPaths.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kelvo {

namespace {
QString kelvoFolder(QStandardPaths::StandardLocation base) {
    return QDir(QStandardPaths::writableLocation(base)).filePath(QStringLiteral("Kelvo"));
}
} // namespace

QString AppPaths::configDirectory() {
    return kelvoFolder(QStandardPaths::GenericConfigLocation);
}

QString AppPaths::dataDirectory() {
    return kelvoFolder(QStandardPaths::GenericDataLocation);
}

QString AppPaths::cacheDirectory() {
    return kelvoFolder(QStandardPaths::GenericCacheLocation);
}

QStringList AppPaths::restrictPermissions() {
    QStringList changed;
    for (const QString& folder : {configDirectory(), dataDirectory(), cacheDirectory()}) {
        const QByteArray path = QFile::encodeName(folder);
        struct stat info {};
        // A missing folder makes stat fail, so it is skipped without a message.
        if (::stat(path.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid())
            continue;
        // Drops the file type bits, leaving the permissions with the setuid, setgid and sticky
        // bits.
        const mode_t mode = info.st_mode & 07777;
        if ((mode & 077) == 0)
            continue;
        // Clears only the group and other bits: 0755 becomes 0700, 02750 becomes 02700, and 0555
        // becomes 0500, not 0700.
        const mode_t tightened = mode & ~static_cast<mode_t>(077);
        if (::chmod(path.constData(), tightened) != 0) {
            qWarning().noquote() << QStringLiteral("Couldn\u2019t make the folder \u201C%1\u201D private: %2")
                                        .arg(folder, QString::fromLocal8Bit(std::strerror(errno)));
            // A folder that could not be changed is logged but stays out of the returned list.
            continue;
        }
        qInfo().noquote() << QStringLiteral(
                                 "Made the folder \u201C%1\u201D private to its owner (was %2, now %3).")
                                 .arg(folder)
                                 .arg(mode, 4, 8, QLatin1Char('0'))
                                 .arg(tightened, 4, 8, QLatin1Char('0'));
        changed.append(folder);
    }
    return changed;
}

} // namespace kelvo
