#pragma once

#include <QByteArray>
#include <QString>

namespace kelvo {

// Whole-file writes that never leave a half-written file: the bytes go to a new temporary file in
// the same folder (created with the given permissions), are flushed to disk and renamed over the
// target. Errors are returned as a sentence naming the file and the system's reason.
class AtomicFile {
public:
    static bool write(const QString& path, const QByteArray& bytes, QString* error, int mode = 0600);

    // Copies a damaged file to `path + ".corrupt"`, replacing an older copy, so a later write
    // cannot lose its bytes. Returns false (with the reason) when the copy could not be made.
    static bool copyAside(const QString& path, QString* error);
    static QString corruptPath(const QString& path);

    // Creates the folder and any missing parents; a new last folder gets the given permissions.
    static bool ensureDirectory(const QString& path, QString* error, int mode = 0700);
};

} // namespace kelvo
