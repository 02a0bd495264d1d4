#pragma once

#include "Permissions/LoginItem.h"

namespace kelvo {

// Turns starting at login on or off. The status shown to the user is always read back from the
// login item, so a registration the system did not accept shows as off; only the reason a repair
// was refused is kept.
class LaunchAtLogin {
public:
    explicit LaunchAtLogin(LoginItem& item) : m_item(item) {}

    // True on success, false when the system refused.
    bool set(bool enabled) { return m_item.setEnabled(enabled); }

    bool isEnabled() const { return m_item.isEnabled(); }

    // Rewrites an item that is on but outdated, so that it keeps working after the app moved;
    // an item that is off stays off. An item this copy must not be written into is left as it is
    // and `repairRefusal()` says why. False when a rewrite was needed and failed or was refused.
    bool refreshIfOutdated() {
        m_repairRefusal.clear();
        if (!m_item.isOutdated())
            return true;
        m_repairRefusal = m_item.repairRefusal();
        return m_repairRefusal.isEmpty() && m_item.setEnabled(true);
    }

    // Why the last refresh left an outdated item alone; empty when it did not.
    QString repairRefusal() const { return m_repairRefusal; }

private:
    LoginItem& m_item;
    QString m_repairRefusal;
};

} // namespace kelvo
