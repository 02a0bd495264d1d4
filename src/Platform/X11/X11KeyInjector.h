#pragma once

#include "Injection/KeyInjector.h"
#include "Injection/PasteboardSnapshot.h"
#include "Platform/X11/ClipboardChords.h"
#include "Platform/X11/KeyChord.h"

#include <xcb/xcb.h>

#include <chrono>
#include <memory>

namespace kelvo {

class QtPasteboard;
class Sleeper;
class X11Connection;

// Synthesises keystrokes with the XTEST extension, as if typed on the keyboard, for the focused
// window. The paste and copy chords follow the focused application (see ClipboardChords). Where
// the paste chord reads PRIMARY (xterm, rxvt), the user's PRIMARY selection is put back once the
// paste is over, as the clipboard is.
class X11KeyInjector final : public KeyInjector {
public:
    // `connection` may be null (no display: nothing is typed, and a warning is logged). Without a
    // sleeper the injector waits on Qt timers.
    explicit X11KeyInjector(X11Connection* connection, Sleeper* sleeper = nullptr);
    ~X11KeyInjector() override;

    static constexpr std::chrono::milliseconds modifierReleaseLimit{2000};
    // How long after a Shift+Insert paste the user's PRIMARY selection comes back: when the
    // clipboard would (after a Return that may follow, plus the restore delay).
    static const std::chrono::milliseconds primaryRestoreDelay;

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
    void offerOnPrimary(const QString& text);
    QCoro::Task<void> restorePrimaryLater(qint64 generation);

    X11Connection* m_connection;
    std::unique_ptr<Sleeper> m_ownSleeper;
    Sleeper* m_sleeper;
    std::unique_ptr<QtPasteboard> m_primary;
    PasteboardSnapshot m_savedPrimary; // the user's PRIMARY before our first paste of a run
    qint64 m_primaryGeneration = 0;
    qint64 m_primaryChangesAfterOurs = -1; // PRIMARY's change count right after our own write
    bool m_primaryRestorePending = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace kelvo
