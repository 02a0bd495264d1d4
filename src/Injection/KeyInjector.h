#pragma once

#include <QString>
#include <qcoro/qcorotask.h>

namespace kelvo {

// Synthetic keystrokes sent to whichever application has the keyboard focus.
// Each keystroke is a key press followed at once by its release, carrying exactly the modifiers the
// chord names. Which chord pastes or copies depends on the focused application (terminals differ);
// the backend decides. A keystroke that cannot be posted is logged by the backend and skipped, and
// its post returns false; problem() then says why.
class KeyInjector {
public:
    virtual ~KeyInjector() = default;

    // Completes once the user has released every physical modifier key, or after the backend's
    // limit (two seconds) has passed, so a held modifier cannot change the chord that follows.
    virtual QCoro::Task<void> waitForModifierRelease() = 0;

    // The paste chord of the focused application (Ctrl+V, in terminals Ctrl+Shift+V or Shift+Insert).
    virtual bool postPaste() = 0;

    // The copy chord of the focused application (Ctrl+C, in terminals Ctrl+Shift+C). Returns false
    // and posts nothing when that application has no copy chord (xterm and rxvt copy on selection;
    // any chord would reach the program running inside them, Ctrl+Shift+C as an interrupt).
    virtual bool postCopy() = 0;

    // Return, without modifiers.
    virtual bool postReturn() = 0;

    // BackSpace `count` times back to back; a count of zero or less posts nothing (and succeeds).
    virtual bool postBackspace(int count) = 0;

    // Completes once every keystroke posted so far has been taken by the desktop; false when one
    // of them was not (the chord stopped with every key it pressed released; problem() says why).
    // Backends that post synchronously have nothing to wait for.
    virtual QCoro::Task<bool> delivered() { co_return true; }

    // Why keystrokes cannot reach the focused application right now, in one sentence with what to
    // do about it; empty when nothing is known to stand in the way.
    virtual QString problem() const { return {}; }
};

} // namespace kelvo
