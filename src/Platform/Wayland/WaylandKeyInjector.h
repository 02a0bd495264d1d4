#pragma once

#include "Injection/KeyInjector.h"
#include "Platform/X11/ClipboardChords.h"

#include <functional>
#include <memory>
#include <optional>

namespace kelvo {

class ChordKeyboard;

// Typing in a Wayland session, picked per focused window: an XWayland window gets XTest, as on
// X11 (it reads the window's class itself, and xterm-like terminals get Shift+Insert, which pastes
// the PRIMARY selection only the X11 side can fill); a native window gets the desktop's keyboard
// (the RemoteDesktop portal or a wlroots virtual keyboard), with the chord chosen for the focused
// application when it is known, and the chord that pastes in text fields and terminals alike when
// it is not. Which path and chord each keystroke took is logged (debug).
class WaylandKeyInjector final : public KeyInjector {
public:
    struct Parts {
        // The keyboard that reaches native Wayland windows (shared with the permissions probe); may
        // be null.
        std::shared_ptr<ChordKeyboard> keyboard;
        // XTest into XWayland; may be null (no XWayland).
        std::unique_ptr<KeyInjector> xwayland;
        // Whether an XWayland window has the keyboard focus now.
        std::function<bool()> xwaylandWindowFocused;
        // The focused window's application id; empty when unknown.
        std::function<QString()> focusedApplicationID;
        // The process behind the focused window, where the desktop says (sway's IPC); may be null.
        std::function<std::optional<qint64>()> focusedProcessID;
        // The clipboard family of the focused native window when the application id does not say
        // (the accessibility bus's role); nothing when nothing is known.
        std::function<std::optional<ClipboardChords::Family>()> focusedFamilyHint;
        // When nothing at all is known about the focused window, the chord family to paste with.
        ClipboardChords::Family unknownFamily = ClipboardChords::Family::regular;
    };

    explicit WaylandKeyInjector(Parts parts);
    ~WaylandKeyInjector() override;

    QCoro::Task<void> waitForModifierRelease() override;
    bool postPaste() override;
    bool postCopy() override;
    bool postReturn() override;
    bool postBackspace(int count) override;
    QCoro::Task<bool> delivered() override;
    QString problem() const override;

    // The clipboard family of the focused Wayland application (`unknownFamily` when unknown).
    ClipboardChords::Family focusedFamily() const;

private:
    // XTest when it serves the focused window; null otherwise.
    KeyInjector* xwaylandTarget() const;
    bool keyboardUsable() const;
    bool send(const char* what, const KeyChord& chord, int repeat = 1);
    bool viaXTest(const char* what, KeyInjector* x, bool posted);

    Parts m_parts;
    // Whether the last keystrokes went to the desktop's keyboard (their delivery is awaited there).
    bool m_sentToKeyboard = false;
    // Why the last keystrokes did not arrive; cleared by the next that do.
    QString m_failure;
};

} // namespace kelvo
