#pragma once

#include "Injection/KeyInjector.h"
#include "Platform/X11/ClipboardChords.h"

#include <functional>
#include <memory>
#include <optional>

namespace kelvo {

class ChordKeyboard;

// Typing in a Wayland session, picked per focused window: the desktop's keyboard (the RemoteDesktop
// portal or a wlroots virtual keyboard) sends the chords, chosen for the focused application's id
// when it is known; it reaches native and XWayland windows alike. XTest types into an XWayland
// window as on X11 when that keyboard cannot type, and for xterm-like terminals (Shift+Insert
// pastes PRIMARY, which only the X11 side can fill).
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
    };

    explicit WaylandKeyInjector(Parts parts);
    ~WaylandKeyInjector() override;

    QCoro::Task<void> waitForModifierRelease() override;
    bool postPaste() override;
    bool postCopy() override;
    bool postReturn() override;
    bool postBackspace(int count) override;
    QString problem() const override;

    // The clipboard family of the focused Wayland application (regular when unknown).
    ClipboardChords::Family focusedFamily() const;

private:
    // XTest when it serves the focused window; null otherwise.
    KeyInjector* xwaylandTarget() const;
    bool keyboardUsable() const;
    bool send(const KeyChord& chord, int repeat = 1);

    Parts m_parts;
};

} // namespace kelvo
