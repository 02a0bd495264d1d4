#pragma once

#include "Hotkey/KeyEvent.h"

#include <functional>

namespace kelvo {

// The shortcut recorder's application-local key source: while installed, every key press addressed
// to one of this application's own windows is translated into a KeyEvent (stored key code by
// physical position, flag word, the character the key types in the current layout) and offered to
// the handler; a press the handler accepts goes no further. Implemented per platform.
class RecorderKeySource {
public:
    using Handler = std::function<bool(const KeyEvent&)>;

    virtual ~RecorderKeySource() = default;

    // False when key presses cannot be watched (no application object, no keyboard backend).
    virtual bool install(Handler handler) = 0;
    virtual void remove() = 0;
};

} // namespace kelvo
