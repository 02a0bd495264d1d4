#pragma once

#include <QString>

namespace kelvo {

// The per-user folders of the application, each a "Kelvo" sub-folder of the XDG base folder:
// settings in $XDG_CONFIG_HOME/Kelvo, history and keys in $XDG_DATA_HOME/Kelvo, downloaded
// models in $XDG_CACHE_HOME/Kelvo. The folders are not created here.
class AppPaths {
public:
    static QString configDirectory();
    static QString dataDirectory();
    static QString cacheDirectory();
};

} // namespace kelvo
