#pragma once

namespace kelvo {

// The system's record that starts this app when the user logs in.
class LoginItem {
public:
    virtual ~LoginItem() = default;

    // Registers (true) or removes (false) the login item; false when the system refused.
    virtual bool setEnabled(bool enabled) = 0;

    // Read back from the system every time: true only when the app will really start at login.
    virtual bool isEnabled() const = 0;
};

} // namespace kelvo
