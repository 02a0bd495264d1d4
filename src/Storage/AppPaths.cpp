#include "Storage/AppPaths.h"

#include <QDir>
#include <QStandardPaths>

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

} // namespace kelvo
