/*
 * Keeps one temporary folder per process, created on first use and shared by later calls.
 */
#include "FuzzSupport.h"

#include <QDir>
#include <QTemporaryDir>

namespace kelvo::fuzz {

QString workDir() {
    static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/kelvo-fuzz-XXXXXX"));
    FUZZ_CHECK(dir.isValid());
    return dir.path();
}

} // namespace kelvo::fuzz
