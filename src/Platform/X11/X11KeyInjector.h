#pragma once

#include "Injection/KeyInjector.h"
#include "Platform/X11/ClipboardChords.h"
#include "Platform/X11/KeyChord.h"

#include <xcb/xcb.h>

#include <chrono>
#include <memory>

namespace kelvo {

class Sleeper;
class X11Connection;

// Synthesises keystrokes with the XTEST extension, as if typed on the keyboard, for the focused
// window. The paste and copy chords follow the focused application (see ClipboardChords).
class X11KeyInjector final : public KeyInjector {
public:
    // `connection` may be null (no display: nothing is typed, and a warning is logged). Without a
    // sleeper the injector waits on Qt timers.
    explicit X11KeyInjector(X11Connection* connection, Sleeper* sleeper = nullptr);
    ~X11KeyInjector() override;

    static constexpr std::chrono::milliseconds modifierReleaseLimit{2000};

    QCoro::Task<void> waitForModifierRelease() override;
    bool postPaste() override;
    bool postCopy() override;
    bool postReturn() override;
    bool postBackspace(int count) override;
    QString problem() const override;

    // The clipboard family of the application owning the active window.
    ClipboardChords::Family focusedFamily();

    // Presses and releases one chord: modifiers down, key down, key up, modifiers up. False when it
    // could not be sent.
    bool post(const KeyChord& chord, int repeat = 1);

private:
    bool anyModifierHeld();

    X11Connection* m_connection;
    std::unique_ptr<Sleeper> m_ownSleeper;
    Sleeper* m_sleeper;
};

} // namespace kelvo
