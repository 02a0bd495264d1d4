/*
 * Keeps a set of passive grabs on the root window in step with a wanted list and turns the
 * resulting X events into key signals. setGrabs() compares the wanted list with what is held and
 * calls take() for the difference; take() makes the core grabs, then the XI2 grabs, and undoes
 * both if any part is refused. Each held record lists exactly the masks that were granted, so
 * release() can undo it without consulting the modifier map. Keymap events lead through a short
 * timer to renew(), which drops everything, reads the modifiers again and replays the wanted list.
 */
#include "Platform/X11/X11KeyGrabber.h"

#include "Hotkey/KeyCodeMap.h"
#include "Platform/X11/X11Connection.h"

#include <QLoggingCategory>
#include <QTimer>

#include <algorithm>

// xkb.h names a field "explicit"; rename it so the header parses as C++.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit

#include <xcb/xinput.h>

#include <cstdlib>

namespace kelvo {

namespace {
Q_LOGGING_CATEGORY(lcGrab, "com.brisklander.kelvo.shortcuts")
constexpr uint8_t kBadAccess = 10;
} // namespace

// Settles what the server can do before the first grab: take() relies on the modifier map and on
// m_xinputOpcode. The connection is kept by reference and must outlive the grabber, whose
// destructor still uses it.
X11KeyGrabber::X11KeyGrabber(X11Connection& connection, QObject* parent)
    : QObject(parent), m_connection(connection) {
    xcb_connection_t* c = m_connection.xcb();
    m_modifiers = X11ModifierMap::read(c);

    // Keyboard and keymap changes arrive as XKB events when the extension is there, else as core
    // MappingNotify events; both renew the grabs.
    const xcb_query_extension_reply_t* xkb = xcb_get_extension_data(c, &xcb_xkb_id);
    // The extension data belongs to the xcb connection and is not freed, unlike the replies below.
    if (xkb && xkb->present) {
        xcb_xkb_use_extension_reply_t* use = xcb_xkb_use_extension_reply(
            c, xcb_xkb_use_extension(c, XCB_XKB_MAJOR_VERSION, XCB_XKB_MINOR_VERSION), nullptr);
        // XKB requests are valid only after this handshake. If it fails, m_xkbFirstEvent stays 0
        // and core MappingNotify remains the trigger for renewal.
        if (use && use->supported) {
            m_xkbFirstEvent = xkb->first_event;
            const uint16_t events = XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY | XCB_XKB_EVENT_TYPE_MAP_NOTIFY;
            const uint16_t parts = XCB_XKB_MAP_PART_KEY_TYPES | XCB_XKB_MAP_PART_KEY_SYMS |
                                   XCB_XKB_MAP_PART_MODIFIER_MAP | XCB_XKB_MAP_PART_VIRTUAL_MODS;
            // Both events are selected in full, so no details list is needed. The parts mask
            // limits map events to key types, symbols and modifier assignments, which are what can
            // change the meaning of a grab.
            xcb_xkb_select_events(c, XCB_XKB_ID_USE_CORE_KBD, events, 0, events, parts, parts, nullptr);

            // Without detectable auto-repeat a held key sends release/press pairs, which would end
            // a hold-to-talk recording at the first repeat. The flag is per client.
            const uint32_t flag = XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT;
            xcb_xkb_per_client_flags_reply_t* flags = xcb_xkb_per_client_flags_reply(
                c, xcb_xkb_per_client_flags(c, XCB_XKB_ID_USE_CORE_KBD, flag, flag, 0, 0, 0), nullptr);
            // The reply carries the flags now in force, so the bit shows whether the server really
            // granted the request.
            m_detectableAutoRepeat = flags && (flags->value & flag);
            if (!m_detectableAutoRepeat)
                qCInfo(lcGrab) << "The X server refused detectable auto-repeat; holding the shortcut "
                                  "toggles like a press";
            std::free(flags);
        }
        std::free(use);
    }
    // XInput 2.2 (passive key grabs need 2.0; the server answers with what it has).
    const xcb_query_extension_reply_t* xinput = xcb_get_extension_data(c, &xcb_input_id);
    if (xinput && xinput->present) {
        xcb_input_xi_query_version_reply_t* version =
            xcb_input_xi_query_version_reply(c, xcb_input_xi_query_version(c, 2, 2), nullptr);
        // The opcode stays 0 for anything older, which switches off both the XI2 grabs and the XI2
        // branch of handleEvent().
        if (version && version->major_version >= 2)
            m_xinputOpcode = xinput->major_opcode;
        std::free(version);
    }
    connect(&m_connection, &X11Connection::eventReceived, this, &X11KeyGrabber::handleEvent);
    // Waiting for the replies above may have left events in xcb's queue; they are handed out now
    // that the listener is connected.
    m_connection.flushAndDispatch();
}

// The ungrab requests only sit in xcb's buffer until the flush; without it the keys could stay
// withheld from other programs.
X11KeyGrabber::~X11KeyGrabber() {
    for (const Held& held : std::as_const(m_held))
        release(held);
    xcb_flush(m_connection.xcb());
}

QList<KeyGrab> X11KeyGrabber::setGrabs(const QList<KeyGrab>& grabs) {
    QList<KeyGrab> wanted;
    for (const KeyGrab& grab : grabs) {
        // Duplicates are dropped, for instance when two purposes use the same combination, so that
        // no grab is recorded twice and released twice.
        if (!wanted.contains(grab))
            wanted.append(grab);
    }
    // Let go of what is no longer wanted first, so a combination moving between purposes stays ours.
    for (qsizetype i = m_held.size() - 1; i >= 0; --i) {
        if (!wanted.contains(m_held[i].grab)) {
            release(m_held[i]);
            // Walking from the back keeps the indexes still to be visited valid after a removal.
            m_held.removeAt(i);
        }
    }
    QList<KeyGrab> refused;
    for (const KeyGrab& grab : std::as_const(wanted)) {
        const bool alreadyHeld =
            std::any_of(m_held.cbegin(), m_held.cend(), [&](const Held& held) { return held.grab == grab; });
        // Only held grabs are skipped. A combination refused earlier is not in m_held, so each
        // call tries it again.
        if (alreadyHeld)
            continue;
        Held held;
        if (take(grab, &held))
            m_held.append(held);
        else
            refused.append(grab);
    }
    // The refused combinations stay in the wanted list too, which gives them another chance at the
    // next renewal.
    m_wanted = wanted;
    m_refused = refused;
    // Comes after the members are updated, because listeners run inside this call and may read
    // them.
    m_connection.flushAndDispatch();
    return refused;
}

bool X11KeyGrabber::canTake(const KeyGrab& grab) {
    // A trial here would end with release() and take away the grab that is in use.
    if (std::any_of(m_held.cbegin(), m_held.cend(), [&](const Held& held) { return held.grab == grab; }))
        return true;
    Held held;
    if (!take(grab, &held))
        return false;
    release(held);
    m_connection.flushAndDispatch();
    return true;
}

// All or nothing: `held` is written only when every core and XI2 grab succeeded. On failure the
// caller's record stays untouched.
bool X11KeyGrabber::take(const KeyGrab& grab, Held* held) {
    const std::optional<int> x11KeyCode = KeyCodeMap::toX11(grab.keyCode);
    const std::optional<xcb_keycode_t> keyCode =
        x11KeyCode ? std::optional<xcb_keycode_t>(xcb_keycode_t(*x11KeyCode)) : std::nullopt;
    if (!keyCode) {
        qCWarning(lcGrab) << "No X11 key for stored key code" << grab.keyCode
                          << "- the shortcut cannot be used";
        return false;
    }
    xcb_connection_t* c = m_connection.xcb();
    // The any-modifier mask already covers every lock state, so one grab is enough. Otherwise each
    // lock variant is added to the base mask: with a base of 4 and variants 0, 2 and 16, the masks
    // are 4, 6 and 20.
    const QList<uint16_t> masks = grab.anyModifiers ? QList<uint16_t>{XCB_MOD_MASK_ANY} : [&] {
        QList<uint16_t> all;
        const uint16_t base = m_modifiers.maskFor(grab.modifiers);
        for (uint16_t lock : m_modifiers.lockVariants())
            all.append(base | lock);
        return all;
    }();
    // All requests are sent before the first check, so the grabs share a round trip instead of
    // waiting for one each.
    QList<xcb_void_cookie_t> cookies;
    for (uint16_t mask : masks)
        cookies.append(xcb_grab_key_checked(c, 1, m_connection.root(), mask, *keyCode, XCB_GRAB_MODE_ASYNC,
                                            XCB_GRAB_MODE_ASYNC));
    QList<uint16_t> taken;
    bool conflict = false;
    for (qsizetype i = 0; i < cookies.size(); ++i) {
        // A null result means success. BadAccess is the ordinary sign that another client holds
        // the combination; other errors are logged as well, but every error counts as a conflict.
        if (xcb_generic_error_t* error = xcb_request_check(c, cookies[i])) {
            if (error->error_code != kBadAccess)
                qCWarning(lcGrab) << "Grabbing X11 key" << *keyCode << "failed with X error"
                                  << error->error_code;
            conflict = true;
            std::free(error);
        } else {
            // cookies and masks have the same order, so the index leads back to the mask that was
            // granted.
            taken.append(masks[i]);
        }
    }
    QList<uint32_t> xiTaken;
    // Tried only once all core grabs are in. On failure xiTaken may still hold some masks, which
    // the release below needs.
    if (!conflict && !takeXI2(*keyCode, masks, &xiTaken))
        conflict = true;
    if (conflict) {
        // Half a grab would make the shortcut depend on the lock keys: give it up entirely.
        release(Held{grab, *keyCode, taken, xiTaken});
        qCInfo(lcGrab) << "Shortcut with stored key code" << grab.keyCode << "and modifiers"
                       << grab.modifiers.rawValue << "is held by another program";
        return false;
    }
    *held = Held{grab, *keyCode, taken, xiTaken};
    return true;
}

// Returns true when XI2 has no objection, which includes a server without XI2 and a request that
// failed as a whole. In both cases `taken` stays empty and release() skips the XI2 part.
bool X11KeyGrabber::takeXI2(xcb_keycode_t keyCode, const QList<uint16_t>& masks, QList<uint32_t>* taken) {
    if (!m_xinputOpcode)
        return true;
    xcb_connection_t* c = m_connection.xcb();
    QList<uint32_t> modifiers;
    // XI2 has its own constant for any modifier, so the core value must be translated; ordinary
    // masks carry over unchanged.
    for (uint16_t mask : masks)
        modifiers.append(mask == XCB_MOD_MASK_ANY ? uint32_t(XCB_INPUT_MODIFIER_MASK_ANY) : mask);
    const uint32_t events = XCB_INPUT_XI_EVENT_MASK_KEY_PRESS | XCB_INPUT_XI_EVENT_MASK_KEY_RELEASE;
    xcb_generic_error_t* error = nullptr;
    xcb_input_xi_passive_grab_device_reply_t* reply = xcb_input_xi_passive_grab_device_reply(
        c,
        xcb_input_xi_passive_grab_device(c, XCB_CURRENT_TIME, m_connection.root(), XCB_NONE, keyCode,
                                         XCB_INPUT_DEVICE_ALL_MASTER, uint16_t(modifiers.size()), 1,
                                         XCB_INPUT_GRAB_TYPE_KEYCODE, XCB_INPUT_GRAB_MODE_22_ASYNC,
                                         XCB_INPUT_GRAB_MODE_22_ASYNC, 0, &events, modifiers.constData()),
        &error);
    if (error || !reply) {
        // The server could not take XI2 grabs at all: the core grabs alone decide.
        qCWarning(lcGrab) << "XInput 2 grab of X11 key" << keyCode << "failed with X error"
                          << (error ? error->error_code : 0);
        std::free(error);
        std::free(reply);
        return true;
    }
    // The reply lists the modifier sets that could not be grabbed (another client holds them).
    QList<uint32_t> failed;
    const xcb_input_grab_modifier_info_t* info = xcb_input_xi_passive_grab_device_modifiers(reply);
    for (int i = 0; i < xcb_input_xi_passive_grab_device_modifiers_length(reply); ++i)
        failed.append(info[i].modifiers);
    // The modifier list points into the reply, so it had to be copied out before this.
    std::free(reply);
    // The granted masks are those asked for minus those refused: of 4, 6 and 20 with 6 refused, 4
    // and 20 go into `taken`. The result is then false and take() gives those two back.
    for (uint32_t modifier : std::as_const(modifiers)) {
        if (!failed.contains(modifier))
            taken->append(modifier);
    }
    return failed.isEmpty();
}

// Only queues the requests, which go out with the next flush. The server handles a client's
// requests in order, so a grab sent afterwards finds the old one gone.
void X11KeyGrabber::release(const Held& held) {
    for (uint16_t mask : held.masks)
        xcb_ungrab_key(m_connection.xcb(), held.keyCode, m_connection.root(), mask);
    if (!held.xiMasks.isEmpty())
        xcb_input_xi_passive_ungrab_device(m_connection.xcb(), m_connection.root(), held.keyCode,
                                           XCB_INPUT_DEVICE_ALL_MASTER, uint16_t(held.xiMasks.size()),
                                           XCB_INPUT_GRAB_TYPE_KEYCODE, held.xiMasks.constData());
}

void X11KeyGrabber::handleEvent(const xcb_generic_event_t* event) {
    // The top bit marks events sent by another client through SendEvent; masking it leaves the
    // plain event type.
    const uint8_t type = event->response_type & 0x7f;
    if (type == XCB_KEY_PRESS) {
        const auto* press = reinterpret_cast<const xcb_key_press_event_t*>(event);
        // The grabs sit on the root window, so key events reported for any other window are not
        // theirs.
        if (press->event != m_connection.root())
            return;
        // Keys without a stored key code are dropped, since listeners know keys only by that code.
        if (const std::optional<qint64> code = KeyCodeMap::fromX11(press->detail))
            emit keyPressed(*code, m_modifiers.flagsForState(press->state));
        return;
    }
    if (type == XCB_KEY_RELEASE) {
        const auto* release = reinterpret_cast<const xcb_key_release_event_t*>(event);
        if (release->event != m_connection.root())
            return;
        if (const std::optional<qint64> code = KeyCodeMap::fromX11(release->detail))
            emit keyReleased(*code, m_modifiers.flagsForState(release->state));
        return;
    }
    if (type == XCB_GE_GENERIC && m_xinputOpcode) {
        // Our XI2 grab was the one that matched: the key arrives as XI2 events. XI2 never reports
        // auto-repeat as a release (repeats are presses flagged as such).
        const auto* generic = reinterpret_cast<const xcb_ge_generic_event_t*>(event);
        // Generic events of all extensions share one event code, so the extension and its event
        // type must both match before the cast below is valid.
        if (generic->extension != m_xinputOpcode ||
            (generic->event_type != XCB_INPUT_KEY_PRESS && generic->event_type != XCB_INPUT_KEY_RELEASE))
            return;
        const auto* key = reinterpret_cast<const xcb_input_key_press_event_t*>(event);
        if (key->event != m_connection.root())
            return;
        const std::optional<qint64> code = KeyCodeMap::fromX11(int(key->detail));
        if (!code)
            return;
        // The effective modifiers combine those held down, latched and locked, in the same low
        // bits as the core state, so the same conversion serves both kinds of event.
        const quint64 flags = m_modifiers.flagsForState(uint16_t(key->mods.effective));
        if (generic->event_type == XCB_INPUT_KEY_PRESS)
            emit keyPressed(*code, flags);
        else
            emit keyReleased(*code, flags);
        return;
    }
    if (type == XCB_MAPPING_NOTIFY) {
        scheduleRenewal();
        return;
    }
    // Without XKB the base code is 0, and the first test keeps type 0, which is an X error, from
    // matching it.
    if (m_xkbFirstEvent && type == m_xkbFirstEvent) {
        // All XKB events share one event code; the XKB type is the second byte.
        const uint8_t xkbType = reinterpret_cast<const uint8_t*>(event)[1];
        if (xkbType == XCB_XKB_NEW_KEYBOARD_NOTIFY || xkbType == XCB_XKB_MAP_NOTIFY)
            scheduleRenewal();
    }
}

void X11KeyGrabber::scheduleRenewal() {
    // Keymap changes come in bursts; renew once after the burst.
    if (m_renewalPending)
        return;
    // The first event starts the wait and later ones do not extend it: changes at 0, 10 and 40 ms
    // give one renewal at about 50 ms, and a change after that starts another.
    m_renewalPending = true;
    // Passing `this` as the context drops the timer if the grabber is destroyed first.
    QTimer::singleShot(50, this, &X11KeyGrabber::renew);
}

void X11KeyGrabber::renew() {
    // Cleared first so that a keymap event handed out during the renewal can schedule the next
    // one.
    m_renewalPending = false;
    // Each record holds the key code and masks it was grabbed with, so the release matches even
    // though the keymap has changed since.
    for (const Held& held : std::as_const(m_held))
        release(held);
    // With the records gone, setGrabs() treats every combination as new; otherwise it would skip
    // them as already held.
    m_held.clear();
    m_modifiers = X11ModifierMap::read(m_connection.xcb());
    // Copied because setGrabs() overwrites m_refused. Both lists follow the order of m_wanted, so
    // they differ only when the refused set itself does.
    const QList<KeyGrab> before = m_refused;
    setGrabs(m_wanted);
    if (m_refused != before)
        emit refusedChanged(m_refused);
}

} // namespace kelvo
