/*
 * Reads the compositor's keyboard layout into the key codes used for chords. The constructor takes
 * a wl_keyboard from the seat, and a round trip lets onKeymap run before it returns; later keymap
 * events go through the same handler. Without a keyboard or a usable keymap, the codes already
 * held remain in use.
 */
#include "Platform/Wayland/CompositorKeymap.h"

#include "Platform/Wayland/WaylandConnection.h"

#include <QLoggingCategory>

#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

namespace kelvo {

namespace {

Q_LOGGING_CATEGORY(lcKeymap, "com.brisklander.kelvo.wayland")

void ignoreEnter(void*, wl_keyboard*, uint32_t, wl_surface*, wl_array*) {}
void ignoreLeave(void*, wl_keyboard*, uint32_t, wl_surface*) {}
void ignoreKey(void*, wl_keyboard*, uint32_t, uint32_t, uint32_t, uint32_t) {}
void ignoreModifiers(void*, wl_keyboard*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {}
void ignoreRepeat(void*, wl_keyboard*, int32_t, int32_t) {}

} // namespace

CompositorKeymap::CompositorKeymap(WaylandConnection* connection) : m_connection(connection) {
    if (!m_connection || !m_connection->seat())
        return;
    m_keyboard = wl_seat_get_keyboard(m_connection->seat());
    if (!m_keyboard)
        return;
    // Static because libwayland keeps the pointer, not a copy. The empty handlers are needed too:
    // libwayland aborts when an event arrives for a null listener entry.
    static const wl_keyboard_listener listener{
        &CompositorKeymap::onKeymap, ignoreEnter, ignoreLeave, ignoreKey, ignoreModifiers, ignoreRepeat};
    wl_keyboard_add_listener(m_keyboard, &listener, this);
    // The keymap comes right after the keyboard is made.
    m_connection->roundtrip();
}

CompositorKeymap::~CompositorKeymap() {
    if (m_keyboard && m_connection && !m_connection->broken()) {
        // The release request exists from wl_keyboard version 3 on; for older versions only the
        // client's proxy can be destroyed.
        if (wl_keyboard_get_version(m_keyboard) >= WL_KEYBOARD_RELEASE_SINCE_VERSION)
            wl_keyboard_release(m_keyboard);
        else
            wl_keyboard_destroy(m_keyboard);
        m_connection->flush();
    }
}

// The handler owns fd and has to close it on every path, including for formats it does not read.
void CompositorKeymap::onKeymap(void* data, wl_keyboard*, uint32_t format, int32_t fd, uint32_t size) {
    auto* self = static_cast<CompositorKeymap*>(data);
    if (format != WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1) {
        close(fd);
        return;
    }
    void* text = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    // The mapping stays valid after its descriptor is closed.
    close(fd);
    if (text == MAP_FAILED) {
        qCWarning(lcKeymap) << "Could not read the compositor's keymap; chords use the US key positions";
        return;
    }
    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES);
    // The size counts the text's terminating null, which the parser must not be given, hence size
    // - 1.
    xkb_keymap* keymap =
        context ? xkb_keymap_new_from_buffer(context, static_cast<const char*>(text), size - 1,
                                             XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS)
                : nullptr;
    munmap(text, size);
    // The new codes are assigned into the existing object rather than a new one, so holders of
    // shared() see a layout change as well.
    if (keymap) {
        *self->m_keycodes = LatinKeycodes(keymap);
        self->m_fromCompositor = true;
        qCDebug(lcKeymap) << "Chord keys from the compositor's keymap, Latin group"
                          << self->m_keycodes->latinGroup();
        xkb_keymap_unref(keymap);
    } else {
        qCWarning(lcKeymap) << "The compositor's keymap did not compile; chords use the US key positions";
    }
    if (context)
        xkb_context_unref(context);
}

} // namespace kelvo
