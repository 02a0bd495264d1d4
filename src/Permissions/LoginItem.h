#pragma once

#include <QString>

namespace kelvo {

// The system's record that starts this app when the user logs in.
class LoginItem {
public:
    virtual ~LoginItem() = default;

    // Registers (true) or removes (false) the login item; false when the system refused.
    virtual bool setEnabled(bool enabled) = 0;

    // Read back from the system every time: true only when the app will really start at login.
    virtual bool isEnabled() const = 0;

    // True when the item is on but would not start this copy of the app the way it now wants to
    // be started (e.g. it was written by a copy in a build folder that is gone); turning it on again
    // rewrites it.
    virtual bool isOutdated() const { return false; }

    // Non-empty when an outdated item must not be rewritten for this copy (it runs from a place
    // others could change): the reason, in words, for the settings page.
    virtual QString repairRefusal() const { return {}; }
};

} // namespace kelvo
