#pragma once

#include "Permissions/SettingsLauncher.h"

#include <vector>

namespace kelvo {

// Records the pages asked for; `available` decides whether opening "works".
class FakeSettingsLauncher final : public SettingsLauncher {
public:
    bool open(SettingsPage page) override {
        opened.push_back(page);
        return available;
    }

    std::vector<SettingsPage> opened;
    bool available = true;
};

} // namespace kelvo
