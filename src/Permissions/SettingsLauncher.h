#pragma once

#include "Permissions/SettingsPage.h"

namespace kelvo {

// Opens a page of the desktop's own settings.
class SettingsLauncher {
public:
    virtual ~SettingsLauncher() = default;

    // True when a settings application was started for the page; false when none is available,
    // in which case the caller shows its own help text instead.
    virtual bool open(SettingsPage page) = 0;
};

} // namespace kelvo
