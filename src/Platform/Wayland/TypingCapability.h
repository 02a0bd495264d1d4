#pragma once

#include "Permissions/CapabilityStatus.h"
#include "Platform/Wayland/WaylandPermissionsProbe.h"

#include <memory>

namespace kelvo {

class ChordKeyboard;
class RemoteDesktopKeyboard;

// Typing into native Wayland apps as the permissions probe reports it: what the keyboard that
// reaches them (the compositor's virtual keyboard or the desktop's RemoteDesktop portal) can do,
// the portal's one-time permission as the fix, and a change report whenever the portal's state
// moves on (its check finished, the user answered, the desktop ended the session).
class TypingCapability {
public:
    // Fills the typing parts of `backends`. `keyboard` may be null; `portal` is the keyboard when it
    // is the portal's, null otherwise. Both must outlive the probe.
    static void attach(WaylandPermissionsProbe::Backends& backends, std::shared_ptr<ChordKeyboard> keyboard,
                       RemoteDesktopKeyboard* portal);

    static CapabilityStatus status(const ChordKeyboard* keyboard, const RemoteDesktopKeyboard* portal);
};

} // namespace kelvo
