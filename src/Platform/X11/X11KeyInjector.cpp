/*
 * Sends shortcut keystrokes to the focused window through XTEST, picking the paste or copy chord
 * from the application that owns the active window. The paste, copy, Return and Backspace calls
 * end in post(), which resolves keysyms to key codes and sends nothing unless the whole chord can
 * be typed. Where pasting reads PRIMARY, the clipboard's text is placed there before the chord
 * goes out, and a coroutine later puts the old selection back. Those delayed restores share a
 * generation number, a change count and an alive flag with the injector. Waiting for held
 * modifiers is a separate step that post() does not do itself.
 */
#include "Platform/X11/X11KeyInjector.h"

#include "Hotkey/KeyCodeMap.h"
#include "Injection/QtSleeper.h"
#include "Injection/TextInjector.h"
#include "Platform/Desktop/QtPasteboard.h"
#include "Platform/X11/X11Connection.h"
#include "Platform/X11/X11ModifierMap.h"
#include "Platform/X11/X11WindowProperties.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QPointer>
#include <QSysInfo>

#include <X11/keysym.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

#include <cstdlib>

namespace kelvo {

namespace {

Q_LOGGING_CATEGORY(lcInject, "com.brisklander.kelvo.injection")

constexpr std::chrono::milliseconds kPollInterval{15};

// Letters fall back to their physical key when the layout has no Latin keysym for them (Cyrillic,
// Greek…); applications match shortcuts on those keys as the Latin letter.
std::optional<qint64> physicalFallback(quint32 keysym) {
    switch (keysym) {
    case XK_v:
        return 9;
    case XK_c:
        return 8;
    default:
        return std::nullopt;
    }
}

} // namespace

// A sleeper passed in stays the caller's and must outlive the injector; only the fallback is owned
// here.
X11KeyInjector::X11KeyInjector(X11Connection* connection, Sleeper* sleeper)
    : m_connection(connection), m_sleeper(sleeper) {
    if (!m_sleeper) {
        m_ownSleeper = std::make_unique<QtSleeper>();
        m_sleeper = m_ownSleeper.get();
    }
}

const std::chrono::milliseconds X11KeyInjector::primaryRestoreDelay =
    TextInjector::returnDelay + TextInjector::restoreDelay;

// A restorePrimaryLater() still asleep holds its own reference to this flag, so it can see on
// waking that the injector is gone and leave the members alone.
X11KeyInjector::~X11KeyInjector() {
    *m_alive = false;
}

// Without a connection or a keymap reply this answers false, so waitForModifierRelease() goes on
// at once instead of running to its limit.
bool X11KeyInjector::anyModifierHeld() {
    if (!m_connection)
        return false;
    xcb_connection_t* c = m_connection->xcb();
    const X11ModifierMap modifiers = X11ModifierMap::read(c);
    xcb_query_keymap_reply_t* keymap = xcb_query_keymap_reply(c, xcb_query_keymap(c), nullptr);
    // Waiting for a reply can make xcb read events into its own queue, so a dispatch is requested
    // after the round trips, even when the keymap query failed.
    m_connection->scheduleDispatch();
    if (!keymap)
        return false;
    bool held = false;
    for (xcb_keycode_t code : modifiers.modifierKeyCodes()) {
        // The keymap is a bit vector with one bit per key code: code 50 is byte 6 (50 / 8), bit 2
        // (50 % 8).
        if (keymap->keys[code / 8] & (1u << (code % 8))) {
            held = true;
            break;
        }
    }
    std::free(keymap);
    return held;
}

// With no modifier down this finishes without sleeping. The caller is not told whether the keys
// were released or the limit ran out.
QCoro::Task<void> X11KeyInjector::waitForModifierRelease() {
    QElapsedTimer waited;
    waited.start();
    while (anyModifierHeld()) {
        // The limit is tested before each sleep, so the wait may run past 2000 ms by about one
        // poll interval.
        if (waited.elapsed() >= modifierReleaseLimit.count()) {
            qCWarning(lcInject) << "Modifier keys still held after" << modifierReleaseLimit.count()
                                << "ms; typing anyway, the keystroke may combine with them";
            co_return;
        }
        co_await m_sleeper->sleep(kPollInterval);
    }
}

ClipboardChords::Family X11KeyInjector::focusedFamily() {
    if (!m_connection)
        return ClipboardChords::Family::regular;
    X11WindowProperties properties(*m_connection);
    const std::optional<xcb_window_t> active = properties.activeWindow();
    if (!active)
        return ClipboardChords::Family::regular;
    const auto windowClass = properties.windowClass(*active);
    WindowClues clues;
    clues.wmInstance = windowClass.instance;
    clues.wmClass = windowClass.className;
    clues.applicationID = properties.stringProperty(*active, "_GTK_APPLICATION_ID");
    clues.desktopEntry = properties.stringProperty(*active, "_KDE_NET_WM_DESKTOP_FILE");
    // The program behind the window, when it runs on this machine: a terminal started under a name
    // of its own is still recognised.
    const QString machine = properties.stringProperty(*active, "WM_CLIENT_MACHINE");
    // A process ID means something only on the machine that issued it, so a window from another
    // host gets no executable clue. A window that names no machine is taken as local.
    if (const auto pid = properties.cardinalProperty(*active, "_NET_WM_PID");
        pid && (machine.isEmpty() || machine == QSysInfo::machineHostName()))
        clues.executable = ClipboardChords::executableOf(*pid);
    return ClipboardChords::familyOf(clues);
}

bool X11KeyInjector::postPaste() {
    const ClipboardChords::Family family = focusedFamily();
    if (family == ClipboardChords::Family::primaryPasteTerminal) {
        // Shift+Insert pastes the PRIMARY selection there: offer the clipboard's text on it too.
        if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
            offerOnPrimary(app->clipboard()->text(QClipboard::Clipboard));
    }
    return post(ClipboardChords::pasteChord(family));
}

void X11KeyInjector::offerOnPrimary(const QString& text) {
    if (!m_primary)
        m_primary = std::make_unique<QtPasteboard>(QClipboard::Selection);
    // Within a run of pastes the selection to give back is the one from before the first.
    if (!m_primaryRestorePending)
        m_savedPrimary = m_primary->snapshot();
    m_primary->setText(text);
    // Read after setText(), so that our own write is not taken for a new selection by the user
    // when the restore compares counts.
    m_primaryChangesAfterOurs = m_primary->changeCount();
    m_primaryRestorePending = true;
    // Raising the generation retires restores already waiting. After two quick pastes, the first
    // wakes with 1 while the member holds 2 and stops; the second matches and restores.
    restorePrimaryLater(++m_primaryGeneration);
}

QCoro::Task<void> X11KeyInjector::restorePrimaryLater(qint64 generation) {
    // Copied into the coroutine before it suspends, because the injector may be destroyed during
    // the sleep. The flag has to be tested before any member is read.
    const std::shared_ptr<bool> alive = m_alive;
    co_await m_sleeper->sleep(primaryRestoreDelay);
    if (!*alive || generation != m_primaryGeneration)
        co_return; // a later paste restores it
    // Cleared before the change-count test, so the next paste takes a fresh snapshot even when the
    // user's new selection is kept.
    m_primaryRestorePending = false;
    // The user selected something new meanwhile: that selection stays.
    if (m_primary->changeCount() != m_primaryChangesAfterOurs)
        co_return;
    m_primary->restore(m_savedPrimary);
    m_savedPrimary = {};
}

// False also when the focused family has no copy chord; no keystroke is sent then.
bool X11KeyInjector::postCopy() {
    const std::optional<KeyChord> chord = ClipboardChords::copyChord(focusedFamily());
    return chord && post(*chord);
}

bool X11KeyInjector::postReturn() {
    return post({XK_Return, false, false});
}

// Zero or a negative count succeeds without sending anything; 3 sends three press and release
// pairs in one post().
bool X11KeyInjector::postBackspace(int count) {
    return count <= 0 || post({XK_BackSpace, false, false}, count);
}

// An empty string means keystrokes can be sent. The null test comes first because hasXTest() needs
// a connection.
QString X11KeyInjector::problem() const {
    if (!m_connection)
        return QStringLiteral("No X11 display, so Voxtrel can’t type into other apps.");
    if (!m_connection->hasXTest())
        return QStringLiteral("The X server has no XTEST extension, so Voxtrel can’t type into other apps.");
    return {};
}

bool X11KeyInjector::post(const KeyChord& chord, int repeat) {
    if (const QString why = problem(); !why.isEmpty()) {
        qCWarning(lcInject).noquote() << why;
        return false;
    }
    xcb_connection_t* c = m_connection->xcb();
    xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(c);
    auto keyCodeFor = [&](quint32 keysym) -> xcb_keycode_t {
        xcb_keycode_t found = 0;
        // xcb returns an allocated list ended by XCB_NO_SYMBOL, which the caller frees. The first
        // key code is used; an empty list becomes 0, which stands for "no key" below because X key
        // codes start at 8.
        if (xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols, keysym)) {
            found = codes[0] == XCB_NO_SYMBOL ? 0 : codes[0];
            std::free(codes);
        }
        if (!found) {
            if (auto stored = physicalFallback(keysym))
                found = xcb_keycode_t(KeyCodeMap::toX11(*stored).value_or(0));
        }
        return found;
    };
    const xcb_keycode_t key = keyCodeFor(chord.keysym);
    const xcb_keycode_t control = chord.control ? keyCodeFor(XK_Control_L) : 0;
    const xcb_keycode_t shift = chord.shift ? keyCodeFor(XK_Shift_L) : 0;
    xcb_key_symbols_free(symbols);
    // Checked before the first event, so a chord is never sent without one of its modifiers, which
    // would type a plain letter instead.
    if (!key || (chord.control && !control) || (chord.shift && !shift)) {
        qCWarning(lcInject) << "The keyboard map has no key for keysym" << Qt::hex << chord.keysym
                            << "or its modifiers; keystroke not sent";
        return false;
    }
    const xcb_window_t root = m_connection->root();
    auto fake = [&](uint8_t type, xcb_keycode_t code) {
        // XTEST reads the time field as a delay, and XCB_CURRENT_TIME is 0, so the events follow
        // each other without a pause.
        xcb_test_fake_input(c, type, code, XCB_CURRENT_TIME, root, 0, 0, 0);
    };
    // Modifiers go down once around all repeats and come up in reverse order. Shift+Insert becomes
    // Shift down, Insert down, Insert up, Shift up.
    if (control)
        fake(XCB_KEY_PRESS, control);
    if (shift)
        fake(XCB_KEY_PRESS, shift);
    for (int i = 0; i < repeat; ++i) {
        fake(XCB_KEY_PRESS, key);
        fake(XCB_KEY_RELEASE, key);
    }
    if (shift)
        fake(XCB_KEY_RELEASE, shift);
    if (control)
        fake(XCB_KEY_RELEASE, control);
    // xcb buffers requests, so the keystrokes might otherwise sit unsent. The true that follows
    // means they were handed over, not that the application acted on them.
    m_connection->flushAndDispatch();
    return true;
}

} // namespace kelvo
