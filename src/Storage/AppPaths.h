#pragma once

#include <QString>
#include <QStringList>

namespace kelvo {

// The per-user folders of the application, each a "Kelvo" sub-folder of the XDG base folder:
// settings in $XDG_CONFIG_HOME/Kelvo, history and keys in $XDG_DATA_HOME/Kelvo, downloaded
// models in $XDG_CACHE_HOME/Kelvo. The folders are not created here.
class AppPaths {
public:
    static QString configDirectory();
    static QString dataDirectory();
    static QString cacheDirectory();

    // Makes each of the three folders that already exists private to its owner (0700): settings,
    // transcripts and keys are nobody else's business. Folders made by an older version or by
    // hand with wider permissions are tightened (each change is logged); folders owned by another
    // user and missing folders are left alone. Returns the folders it changed.
    static QStringList restrictPermissions();
};

} // namespace kelvo
