/*
 * Types key chords into the focused Wayland app through a virtual keyboard created on the
 * connection's seat. The constructor creates the keyboard, uploads a keymap and then makes a
 * roundtrip to learn whether the compositor accepted it; a failed step leaves its explanation in
 * m_problem. uploadKeymap() also fills the keysym table and modifier masks that send() works with,
 * so the codes sent match the keymap the compositor was given.
 */
#include "Platform/Wayland/WlrVirtualKeyboard.h"

#include "Platform/Wayland/WaylandConnection.h"
#include "virtual-keyboard-unstable-v1-client-protocol.h"

#include <QLoggingCategory>

#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>

namespace kelvo {

namespace {

Q_LOGGING_CATEGORY(lcVirtualKeyboard, "com.brisklander.kelvo.wayland")

// wl_keyboard key states and the keymap format, as the core protocol numbers them.
constexpr quint32 kReleased = 0;
constexpr quint32 kPressed = 1;

// Wayland event times are milliseconds from an arbitrary start, so only differences count, and the
// monotonic clock does not jump when the wall clock is set. 12 s and 345000000 ns give 12345; the
// 32-bit value wraps after about 49.7 days.
quint32 nowMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<quint32>(ts.tv_sec * 1000 + ts.tv_nsec / 1000000);
}

// XKB objects are reference counted; these deleters drop the one reference held here, which frees
// the object.
struct XkbContextDeleter {
    void operator()(xkb_context* context) const { xkb_context_unref(context); }
};
struct XkbKeymapDeleter {
    void operator()(xkb_keymap* keymap) const { xkb_keymap_unref(keymap); }
};

} // namespace

WlrVirtualKeyboard::WlrVirtualKeyboard(WaylandConnection* connection) : m_connection(connection) {
    if (!m_connection) {
        m_problem =
            QStringLiteral("No connection to the Wayland compositor, so Voxtrel can’t type into apps.");
        return;
    }
    if (!m_connection->seat()) {
        m_problem = QStringLiteral(
            "The Wayland compositor offers no keyboard seat, so Voxtrel can’t type into apps.");
        return;
    }
    auto* manager = static_cast<zwp_virtual_keyboard_manager_v1*>(
        m_connection->bind(&zwp_virtual_keyboard_manager_v1_interface, 1));
    if (!manager) {
        m_problem = QStringLiteral("This compositor offers no virtual keyboard (zwp_virtual_keyboard_v1), so "
                                   "Voxtrel can’t type into Wayland apps. Paste with Ctrl+V yourself.");
        return;
    }
    // The proxy is returned at once, before the compositor has seen the request, so a non-null
    // result does not yet mean permission.
    m_keyboard = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(manager, m_connection->seat());
    // The keyboard lives on without its manager.
    wl_proxy_destroy(reinterpret_cast<wl_proxy*>(manager));
    // The protocol demands a keymap before any key event, so this comes ahead of everything else.
    // On failure m_problem is already set.
    if (!uploadKeymap())
        return;
    // A compositor that refuses virtual keyboards to this client ends the connection with an error.
    if (!m_connection->roundtrip()) {
        m_problem =
            QStringLiteral("The Wayland compositor refused Voxtrel a virtual keyboard, so it can’t type "
                           "into apps.");
        // Makes send() stop at its first check and log the reason stored above.
        m_keyboard = nullptr;
    }
}

WlrVirtualKeyboard::~WlrVirtualKeyboard() {
    if (m_keyboard && m_connection && !m_connection->broken()) {
        zwp_virtual_keyboard_v1_destroy(m_keyboard);
        m_connection->flush();
    }
}

// Builds the keymap, records which key produces which keysym, and passes the keymap text to the
// compositor in a memory file. The context ignores the XKB_DEFAULT_* environment variables, so the
// user's settings cannot alter the layout. Returns false with m_problem set when the keymap cannot
// be built or written.
bool WlrVirtualKeyboard::uploadKeymap() {
    // A plain US keymap of our own: the chords name keysyms, and these are where US puts them.
    std::unique_ptr<xkb_context, XkbContextDeleter> context(
        xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES));
    const xkb_rule_names names{"evdev", "pc105", "us", "", ""};
    std::unique_ptr<xkb_keymap, XkbKeymapDeleter> keymap(
        context ? xkb_keymap_new_from_names(context.get(), &names, XKB_KEYMAP_COMPILE_NO_FLAGS) : nullptr);
    if (!keymap) {
        m_problem = QStringLiteral("Could not build a keymap for the virtual keyboard: the XKB data "
                                   "(package xkb-data) is missing.");
        return false;
    }
    // The C callback takes a single data pointer, and this carries the table to it.
    struct Scan {
        xkb_keymap* keymap;
        QHash<quint32, quint32>* codes;
    } scan{keymap.get(), &m_keyCodes};
    xkb_keymap_key_for_each(
        keymap.get(),
        [](xkb_keymap* map, xkb_keycode_t key, void* data) {
            auto* s = static_cast<Scan*>(data);
            const xkb_keysym_t* syms = nullptr;
            // Looks only at the first layout and the unshifted level: `v` is found, `V` is not. A
            // chord that needs Shift must ask for it through its own flag.
            const int count = xkb_keymap_key_get_syms_by_level(map, key, 0, 0, &syms);
            // XKB key codes are evdev codes plus 8; the lowest key wins.
            for (int i = 0; i < count; ++i) {
                // The lower bound keeps the unsigned subtraction from wrapping. XKB key 55, which
                // is V, is stored as evdev code 47.
                if (!s->codes->contains(syms[i]) && key >= 8)
                    s->codes->insert(syms[i], key - 8);
            }
        },
        &scan);
    // A modifier's bit is its index in this keymap, the one the compositor reads the masks with:
    // index 2 gives 1 << 2 = 4.
    m_controlMask = 1u << xkb_keymap_mod_get_index(keymap.get(), XKB_MOD_NAME_CTRL);
    m_shiftMask = 1u << xkb_keymap_mod_get_index(keymap.get(), XKB_MOD_NAME_SHIFT);

    std::unique_ptr<char, decltype(&std::free)> text(
        xkb_keymap_get_as_string(keymap.get(), XKB_KEYMAP_FORMAT_TEXT_V1), &std::free);
    // Counts the terminating NUL, so the receiver can map the file and read it as a C string. Zero
    // marks a failed conversion.
    const size_t size = text ? std::strlen(text.get()) + 1 : 0;
    const int fd = memfd_create("kelvo-keymap", MFD_CLOEXEC);
    bool written = fd >= 0 && size > 0;
    // write() may take only part of the text, so each pass goes on from `done`: with 60000 bytes
    // and 40000 taken, the next pass asks for 20000. A result of 0 or -1 ends the loop as a
    // failure.
    for (size_t done = 0; written && done < size;) {
        const ssize_t n = ::write(fd, text.get() + done, size - done);
        written = n > 0;
        done += written ? static_cast<size_t>(n) : 0;
    }
    if (!written) {
        if (fd >= 0)
            ::close(fd);
        m_problem = QStringLiteral("Could not hand the virtual keyboard its keymap (out of memory?).");
        return false;
    }
    zwp_virtual_keyboard_v1_keymap(m_keyboard, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd,
                                   static_cast<quint32>(size));
    // The request carries a duplicate of the descriptor.
    ::close(fd);
    return true;
}

// Presses the modifiers once, taps the key `repeat` times and releases the modifiers. All checks
// come before the first event, so a chord that cannot be typed leaves no key held down. True means
// the connection survived the flush, not that an app acted on the keys.
bool WlrVirtualKeyboard::send(const KeyChord& chord, int repeat) {
    if (!m_keyboard || m_connection->broken()) {
        // Keeps a more precise reason from the constructor if there is one.
        if (m_problem.isEmpty())
            m_problem = QStringLiteral("The connection to the Wayland compositor was lost, so Voxtrel can’t "
                                       "type into apps until it is restarted.");
        qCWarning(lcVirtualKeyboard).noquote() << m_problem;
        return false;
    }
    const quint32 key = keyCodeFor(chord.keysym);
    const quint32 control = keyCodeFor(0xffe3); // Control_L
    const quint32 shift = keyCodeFor(0xffe1);   // Shift_L
    // Code 0 stands for a keysym that has no key. A missing modifier key matters only if the chord
    // uses it.
    if (!key || (chord.control && !control) || (chord.shift && !shift)) {
        qCWarning(lcVirtualKeyboard) << "The virtual keyboard's keymap has no key for keysym" << Qt::hex
                                     << chord.keysym << "; keystroke not sent";
        return false;
    }
    const quint32 mods = (chord.control ? m_controlMask : 0) | (chord.shift ? m_shiftMask : 0);
    const quint32 time = nowMs();
    // The modifier keys go down as on a real keyboard; the modifier state that clients act on is
    // set explicitly, since a virtual keyboard's key events do not update it.
    if (chord.control)
        zwp_virtual_keyboard_v1_key(m_keyboard, time, control, kPressed);
    if (chord.shift)
        zwp_virtual_keyboard_v1_key(m_keyboard, time, shift, kPressed);
    // Sent before the key, so the first press already counts as Ctrl or Shift plus key. The zeros
    // mean no latched or locked modifiers and the first layout.
    zwp_virtual_keyboard_v1_modifiers(m_keyboard, mods, 0, 0, 0);
    // Ctrl+V with a repeat of 2 sends Control down, the Ctrl mask, V down, up, down, up, then
    // Control up and an empty mask.
    for (int i = 0; i < repeat; ++i) {
        zwp_virtual_keyboard_v1_key(m_keyboard, time, key, kPressed);
        zwp_virtual_keyboard_v1_key(m_keyboard, time, key, kReleased);
    }
    if (chord.shift)
        zwp_virtual_keyboard_v1_key(m_keyboard, time, shift, kReleased);
    if (chord.control)
        zwp_virtual_keyboard_v1_key(m_keyboard, time, control, kReleased);
    // Without this, clients would go on treating the modifiers as held.
    zwp_virtual_keyboard_v1_modifiers(m_keyboard, 0, 0, 0, 0);
    // Requests wait in a client-side buffer until flushed.
    m_connection->flush();
    return !m_connection->broken();
}

} // namespace kelvo
