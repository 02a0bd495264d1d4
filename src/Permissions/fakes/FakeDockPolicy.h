/*
 * Keeps every dock icon choice in call order and counts the icon updates, so a test can check
 * both.
 */
#pragma once

#include "Permissions/DockPolicy.h"

#include <vector>

namespace kelvo {

// Records the taskbar policy calls.
class FakeDockPolicy final : public DockPolicy {
public:
    void applyDockPolicy(bool showDockIcon) override { policies.push_back(showDockIcon); }
    void applyDockIcon() override { ++iconUpdates; }

    std::vector<bool> policies;
    int iconUpdates = 0;
};

} // namespace kelvo
