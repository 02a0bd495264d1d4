#pragma once

#include "Permissions/LoginItem.h"

namespace kelvo {

// Turns starting at login on or off. It keeps no state of its own: the status shown to the user is
// always read back from the login item, so a registration the system did not accept shows as off.
class LaunchAtLogin {
public:
    explicit LaunchAtLogin(LoginItem& item) : m_item(item) {}

    // True on success, false when the system refused.
    bool set(bool enabled) { return m_item.setEnabled(enabled); }

    bool isEnabled() const { return m_item.isEnabled(); }

    // Rewrites an item that is on but outdated, so that it keeps working after the app moved;
    // an item that is off stays off. False only when a rewrite was needed and failed.
    bool refreshIfOutdated() { return !m_item.isOutdated() || m_item.setEnabled(true); }

private:
    LoginItem& m_item;
};

} // namespace kelvo
