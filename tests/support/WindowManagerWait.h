#pragma once

#include <QString>

namespace kelvo::test {

// Waits until the X window manager has taken `window` on (it sets WM_STATE on the windows it
// manages). Requests that go through the window manager, such as minimising or activating, are
// ignored for a window it has not taken on yet, and a window that has just been mapped may not be.
// `window` is an X window id in any form xprop reads ("12345" or "0x3039"). Returns whether it is
// managed before `timeoutMs` pass.
bool waitUntilManaged(const QString& window, int timeoutMs = 5000);

} // namespace kelvo::test
