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
    // False when nothing could be sent; problem() then says why.
    virtual bool send(const KeyChord& chord, int repeat = 1) = 0;

    // Empty while the keyboard can type; otherwise one sentence saying what is missing and what to
    // do about it.
    virtual QString problem() const = 0;
};

} // namespace kelvo
