#pragma once

#include "Platform/X11/KeyChord.h"

#include <QString>
#include <qcoro/qcorotask.h>

namespace kelvo {

// A keyboard this app can type on in a Wayland session: it sends chords to whichever window the
// compositor gives the keyboard focus, native or XWayland. Main thread only.
class ChordKeyboard {
public:
    virtual ~ChordKeyboard() = default;

    // Completes when the keyboard can type or never will without the user's help, for example
    // once a desktop session that is being set up has started (bounded by the implementation).
    virtual QCoro::Task<void> ready() { co_return; }

    // Presses and releases `chord` `repeat` times: modifiers down, key down and up, modifiers up.
    // False when nothing could be sent; problem() then says why. The events may go out after this
    // returns; delivered() says whether they arrived.
    virtual bool send(const KeyChord& chord, int repeat = 1) = 0;

    // Completes once every event sent so far was taken by the desktop; false when one of them was
    // not (the chord then stopped, and every key it pressed was released again). Each false is
    // reported once: the next call looks at what was sent after it.
    virtual QCoro::Task<bool> delivered() { co_return true; }

    // Empty while the keyboard can type; otherwise one sentence saying what is missing and what to
    // do about it.
    virtual QString problem() const = 0;
};

} // namespace kelvo
