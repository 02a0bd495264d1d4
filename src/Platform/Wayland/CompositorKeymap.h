#pragma once

#include "Platform/Wayland/LatinKeycodes.h"

#include <memory>

struct wl_keyboard;

namespace kelvo {

class WaylandConnection;

// The keyboard layouts the compositor uses, as it hands them to every client with a keyboard
// (wl_keyboard.keymap, sent again when the user changes the layouts), read into the key codes of
// the clipboard chords. Without a connection or a seat it holds the US codes.
class CompositorKeymap {
public:
    // `connection` may be null; it must outlive this object.
    explicit CompositorKeymap(WaylandConnection* connection);
    ~CompositorKeymap();
    CompositorKeymap(const CompositorKeymap&) = delete;
    CompositorKeymap& operator=(const CompositorKeymap&) = delete;

    const LatinKeycodes& keycodes() const { return *m_keycodes; }
    // The same codes, shared with users that may outlive this object (they keep the last ones).
    std::shared_ptr<const LatinKeycodes> shared() const { return m_keycodes; }
    // Whether the compositor's keymap has arrived (otherwise the US codes serve).
    bool fromCompositor() const { return m_fromCompositor; }

private:
    static void onKeymap(void* data, wl_keyboard* keyboard, uint32_t format, int32_t fd, uint32_t size);

    WaylandConnection* m_connection;
    wl_keyboard* m_keyboard = nullptr;
    std::shared_ptr<LatinKeycodes> m_keycodes = std::make_shared<LatinKeycodes>();
    bool m_fromCompositor = false;
};

} // namespace kelvo
