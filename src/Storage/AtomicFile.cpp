/*
 * Replaces files by writing a temporary neighbour and renaming it over the target, so a reader
 * sees either the old content or the new. Each failure before the rename removes the temporary
 * file and leaves the target as it was. Copying a damaged file aside goes through the same write.
 */
#include "Storage/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kelvo {

namespace {

QString systemError(int err) {
    return QString::fromLocal8Bit(std::strerror(err));
}

// All three arguments are filled in at once, so a "%3" inside a path is not taken for a
// placeholder.
QString describe(const QString& what, const QString& path, int err) {
    return QStringLiteral("Couldn\u2019t %1 \u201C%2\u201D: %3").arg(what, path, systemError(err));
}

// write may accept fewer bytes than asked, so the loop advances by what was taken; a call
// interrupted by a signal is repeated.
bool writeAll(int fd, const QByteArray& bytes) {
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, static_cast<size_t>(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        left -= n;
    }
    return true;
}

} // namespace

bool AtomicFile::write(const QString& path, const QByteArray& bytes, QString* error, int mode) {
    const QByteArray target = QFile::encodeName(path);
    // The same folder means the same file system, which rename needs. mkstemp overwrites the six X
    // characters in place, so temp then holds the real name.
    QByteArray temp = target + ".tmp-XXXXXX";
    // mkstemp creates the file readable and writable by the owner only.
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        if (error)
            *error = describe(QStringLiteral("create a temporary file for"), path, errno);
        return false;
    }
    const auto failWith = [&](const char* what) {
        // Read first, because close and unlink may overwrite errno.
        const int err = errno;
        ::close(fd);
        ::unlink(temp.constData());
        if (error)
            *error = describe(QString::fromLatin1(what), path, err);
        return false;
    };
    // Set before any byte is written, so the content is never on disk under other permissions;
    // unlike a creation mode, fchmod is not reduced by the umask.
    if (::fchmod(fd, static_cast<mode_t>(mode)) != 0)
        return failWith("set the permissions of");
    if (!writeAll(fd, bytes))
        return failWith("write");
    // Must come before the rename, or a crash could leave the target's name on incomplete data.
    if (::fsync(fd) != 0)
        return failWith("flush");
    // failWith cannot be used from here on: it would close the descriptor a second time.
    if (::close(fd) != 0) {
        const int err = errno;
        ::unlink(temp.constData());
        if (error)
            *error = describe(QStringLiteral("write"), path, err);
        return false;
    }
    if (::rename(temp.constData(), target.constData()) != 0) {
        const int err = errno;
        ::unlink(temp.constData());
        if (error)
            *error = describe(QStringLiteral("replace"), path, err);
        return false;
    }
    // Make the rename itself durable.
    const QByteArray dir = QFile::encodeName(QFileInfo(path).absolutePath());
    const int dirFd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // The new file is already in place, so a failure here does not change the result.
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return true;
}

QString AtomicFile::corruptPath(const QString& path) {
    return path + QStringLiteral(".corrupt");
}

bool AtomicFile::copyAside(const QString& path, QString* error) {
    QFile source(path);
    if (!source.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("Couldn\u2019t read \u201C%1\u201D: %2").arg(path, source.errorString());
        return false;
    }
    const QByteArray bytes = source.readAll();
    if (source.error() != QFileDevice::NoError) {
        if (error)
            *error = QStringLiteral("Couldn\u2019t read \u201C%1\u201D: %2").arg(path, source.errorString());
        return false;
    }
    // The copy is readable by the owner only, whatever permissions the source has.
    return write(corruptPath(path), bytes, error, 0600);
}

// A folder that already exists keeps its permissions; the mode applies only after mkpath has run,
// and only to the last folder of the path.
bool AtomicFile::ensureDirectory(const QString& path, QString* error, int mode) {
    QFileInfo info(path);
    if (info.isDir())
        return true;
    if (!QDir().mkpath(path)) {
        if (error)
            *error = QStringLiteral("Couldn\u2019t create the folder \u201C%1\u201D.").arg(path);
        return false;
    }
    ::chmod(QFile::encodeName(path).constData(), static_cast<mode_t>(mode));
    return true;
}

} // namespace kelvo
