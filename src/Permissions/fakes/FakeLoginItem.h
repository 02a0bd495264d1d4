#pragma once

#include "Permissions/LoginItem.h"

namespace kelvo {

// A login item whose system answers the test controls. With `needsApproval`, registering succeeds
// but the item stays off, as a system that waits for the user's consent would report.
class FakeLoginItem final : public LoginItem {
public:
    bool setEnabled(bool enabled) override {
        ++calls;
        if (refuse)
            return false;
        m_enabled = enabled && !needsApproval;
        return true;
    }
    bool isEnabled() const override { return m_enabled; }

    bool refuse = false;
    bool needsApproval = false;
    bool m_enabled = false;
    int calls = 0;
};

} // namespace kelvo
