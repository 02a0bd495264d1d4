/*
 * Copies a chosen model file into the models folder under a temporary name, checks that copy and
 * only then renames it into place. A pinned SHA-256 decides whether the copy is good and gives it
 * the manifest's name; without one the caller's check decides both. Failures come back as text,
 * and those after copying has begun delete the copy first.
 */
#include "Transcription/ModelImport.h"

#include "Inference/ModelError.h"
#include "Transcription/ModelDownloader.h"
#include "Transcription/TranscriberError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <new>

namespace kelvo {

QString ModelImport::run(const QString& source, const QString& folder, const SpeechModelManifest& manifest,
                         const Check& check) {
    const QFileInfo info(source);
    if (!info.isFile())
        return QStringLiteral("Couldn’t import %1: it isn’t a file.").arg(source);
    if (!QDir().mkpath(folder))
        return QStringLiteral("Couldn’t create the models folder %1. Check that the disk is writable.")
            .arg(folder);
    const QString copy =
        QDir(folder).filePath(QStringLiteral(".import-") + manifest.fileName + QStringLiteral(".part"));
    // QFile::copy refuses an existing destination, so a copy left by an interrupted import has to
    // go first.
    QFile::remove(copy);
    if (!QFile::copy(source, copy)) {
        QFile::remove(copy);
        return QStringLiteral("Couldn’t copy %1 into %2. Check that the file is readable, the folder is "
                              "writable and the disk has space.")
            .arg(source, folder);
    }
    QString name;
    QString error;
    if (!manifest.sha256.isEmpty()) {
        // The size is compared first, so a file of the wrong length is not hashed; a size of -1
        // skips that test. An unreadable copy hashes to empty text, which cannot equal the
        // non-empty pin.
        if ((manifest.size >= 0 && QFileInfo(copy).size() != manifest.size) ||
            ModelDownloader::sha256OfFile(copy) != manifest.sha256.toLower())
            error = QStringLiteral("%1 isn’t the expected model file (its checksum differs from %2).")
                        .arg(source, manifest.fileName);
        else
            name = manifest.fileName;
    } else {
        try {
            name = check(copy);
        } catch (const ModelError& e) {
            // The message names the temporary copy; name the file the user chose instead.
            QString detail = QString::fromUtf8(e.what());
            detail.replace(copy, QFileInfo(source).fileName());
            error = QStringLiteral("%1 can’t be used as the speech model: %2").arg(source, detail);
        } catch (const TranscriberError& e) {
            error = e.errorDescription();
        } catch (const std::bad_alloc&) {
            error = QStringLiteral("There isn’t enough memory to check %1.").arg(source);
        } catch (const std::exception& e) {
            error = QStringLiteral("Couldn’t check %1: %2").arg(source, QString::fromUtf8(e.what()));
        }
    }
    if (!error.isEmpty()) {
        QFile::remove(copy);
        return error;
    }
    const QString target = QDir(folder).filePath(name);
    // QFile::rename does not overwrite, so the old file is removed, but only once the copy has
    // passed its check.
    QFile::remove(target);
    if (!QFile::rename(copy, target)) {
        QFile::remove(copy);
        return QStringLiteral("Couldn’t move the imported model into %1. Check that the folder is writable.")
            .arg(folder);
    }
    return {};
}

} // namespace kelvo
