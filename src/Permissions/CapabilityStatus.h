#pragma once

#include "Permissions/Capability.h"

#include <QString>

namespace kelvo {

// What one capability looks like on this desktop, as probed, and what fixes it where something can.
// A backend reports `ready` or `byDesktop` only for what it has checked.
struct CapabilityStatus {
    enum class State {
        ready,       // shortcut grabbed by the app · typing allowed · focused app available
        byDesktop,   // shortcut bound by the desktop, which runs it for the app
        needsAction, // shortcut needs setting up · typing needs the one-time desktop permission
        unavailable, // not on this desktop (or not reachable at all); `detail` says why
    };
    // What the user can do about a state that is not ready.
    enum class Action {
        none,
        requestPermission,    // ask the desktop for the permission (a portal dialog)
        bindShortcut,         // ask the desktop to bind the shortcut (portal)
        setUpDesktopShortcut, // write the desktop's own keybinding, after the user agreed
        copyConfigLine,       // show `configLine` to paste into the compositor's configuration
        openKeyboardSettings, // open the desktop's keyboard settings
        openSoundSettings,    // open the desktop's sound settings (the microphone's row)
    };

    State state = State::unavailable;
    // One or two sentences for the user: what holds and, when not ready, why and what to do.
    QString detail;
    Action action = Action::none;
    // The exact line for `copyConfigLine`, e.g. a sway `bindsym … exec voxtrel --toggle`.
    QString configLine;
    // With needsAction: the desktop is still being asked, or is asking the user right now; there is
    // nothing to do but wait (and no second request to offer).
    bool waiting = false;
    // The keys as the desktop or the X server took them ("Alt+Space", or the desktop's own
    // description of its binding); empty when none are bound or they are not known.
    QString keys;
    // The action's button text where the backend has better words than the action's own ("Set up
    // in GNOME…"); empty: the list's text for the action.
    QString actionLabel;

    bool works() const { return state == State::ready || state == State::byDesktop; }
    bool operator==(const CapabilityStatus&) const = default;

    static CapabilityStatus ready(QString detail = {}) {
        return {State::ready, std::move(detail), Action::none, {}};
    }
    static CapabilityStatus waitingFor(QString detail) {
        return {State::needsAction, std::move(detail), Action::none, {}, true};
    }
    static CapabilityStatus unavailable(QString detail) {
        return {State::unavailable, std::move(detail), Action::none, {}};
    }
};

} // namespace kelvo
