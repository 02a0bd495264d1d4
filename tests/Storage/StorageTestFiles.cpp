/*
 * Helpers for the storage tests: they read and write raw files, report permission bits and collect
 * what Qt logs while a function runs.
 */
#include "StorageTestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace kelvo::test {

QByteArray readBytes(const QString& path) {
    // A file that cannot be opened gives the same empty result as an empty file.
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

void writeBytes(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(bytes);
}

int fileMode(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    // Keeps the permission bits and drops the file type that st_mode also carries.
    return static_cast<int>(st.st_mode & 07777);
}

namespace {
QStringList* g_log = nullptr;
void collect(QtMsgType, const QMessageLogContext& context, const QString& message) {
    if (g_log)
        g_log->append(QString::fromUtf8(context.category ? context.category : "default") +
                      QStringLiteral(": ") + message);
}
} // namespace

QStringList captureLog(const std::function<void()>& body) {
    QStringList log;
    g_log = &log;
    const QtMessageHandler previous = qInstallMessageHandler(collect);
    body();
    // Puts the earlier handler back before the pointer to the local list is cleared.
    qInstallMessageHandler(previous);
    g_log = nullptr;
    return log;
}

} // namespace kelvo::test
