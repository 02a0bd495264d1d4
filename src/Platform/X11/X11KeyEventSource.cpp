/*
 * Turns the triggers the monitor asks for into key grabs, passes the grabbed keys on to one
 * handler, and words the reasons a shortcut cannot be used. install() stores the handler and
 * creates the grabber; verdictFor() creates it too when it gets as far as a trial grab. setGrabs()
 * remembers the request before grabbing, because the sentences are built by matching refused grabs
 * against that request. The same wording path runs again when the grabber reports a changed
 * refused set after a keymap change. Fn triggers are left out throughout, since they have no grab
 * here.
 */
#include "Platform/X11/X11KeyEventSource.h"

#include "Hotkey/KeyCodeMap.h"
#include "Platform/Desktop/DesktopKeyBindings.h"
#include "Platform/X11/X11Connection.h"
#include "Platform/X11/X11KeyGrabber.h"

#include <xcb/xcb_keysyms.h>
// After every Qt header: Xlib defines macros such as None and Bool.
#include <X11/Xlib.h>

#include <cstdlib>

namespace kelvo {

namespace {

constexpr qint64 kEscapeKeyCode = 53;

// Empty for an unset trigger and for Fn, so callers either test the result or rule out both cases
// before dereferencing it. The final false asks for exactly these modifiers rather than any.
std::optional<KeyGrab> grabFor(const std::optional<Trigger>& trigger) {
    if (!trigger || trigger->isFnKey())
        return std::nullopt;
    return KeyGrab{trigger->keyCode(), trigger->modifiers(), false};
}

} // namespace

X11KeyEventSource::X11KeyEventSource(X11Connection* connection, QObject* parent)
    : QObject(parent), m_connection(connection), m_desktopBindings([] {
          return DesktopKeyBindings::read(qEnvironmentVariable("XDG_CURRENT_DESKTOP"));
      }) {}

// Defined here because the header only forward-declares X11KeyGrabber, and the unique_ptr needs
// the complete type to delete it.
X11KeyEventSource::~X11KeyEventSource() = default;

// Without a connection nothing is stored. A second call replaces the handler and keeps the
// existing grabber with its grabs.
bool X11KeyEventSource::install(Handler handler) {
    if (!m_connection)
        return false;
    m_handler = std::move(handler);
    ensureGrabber();
    return true;
}

// Creates the grabber at most once. The connections look up m_handler when a key arrives, so a
// handler installed after verdictFor() created the grabber still gets its events.
void X11KeyEventSource::ensureGrabber() {
    if (!m_grabber && m_connection) {
        m_grabber = std::make_unique<X11KeyGrabber>(*m_connection);
        connect(m_grabber.get(), &X11KeyGrabber::keyPressed, this, [this](qint64 keyCode, quint64 flags) {
            // Grabs are asynchronous: the key is already withheld from the focused application,
            // whatever the handler answers.
            if (m_handler)
                m_handler(KeyEvent{KeyEventType::keyDown, keyCode, flags, std::nullopt});
        });
        connect(m_grabber.get(), &X11KeyGrabber::keyReleased, this, [this](qint64 keyCode, quint64 flags) {
            // Without detectable auto-repeat a release may just be the gap between two repeats, so
            // releases are dropped and the handler sees key-downs only. reportsKeyRelease() gives
            // the matching answer.
            if (m_handler && m_grabber->detectableAutoRepeat())
                m_handler(KeyEvent{KeyEventType::keyUp, keyCode, flags, std::nullopt});
        });
        connect(m_grabber.get(), &X11KeyGrabber::refusedChanged, this, [this](const QList<KeyGrab>& refused) {
            // The grabs were renewed after a keymap change: the monitor hears of it unasked.
            const QStringList problems = problemsFor(refused);
            // Compares the sentences, not the grabs, so the monitor is told only when the text
            // would change.
            if (problems != m_problems) {
                m_problems = problems;
                reportProblems(m_problems);
            }
        });
    }
}

// Goes from the most specific answer to the least: a named desktop action, then a key the keyboard
// lacks, then a trial grab that only tells that somebody holds the combination.
ShortcutVerdict X11KeyEventSource::verdictFor(const Trigger& trigger) {
    if (!m_connection || trigger.isFnKey())
        return ShortcutVerdict::unchecked();
    if (m_desktopBindings) {
        if (const auto binding = desktopBindingFor(trigger, m_desktopBindings()))
            return ShortcutVerdict::taken(DesktopKeyBindings::describe(binding->action));
    }
    // Has to come before the trial grab, which also fails for a missing key and would blame
    // another program.
    if (!KeyCodeMap::toX11(trigger.keyCode()))
        return ShortcutVerdict::taken(QStringLiteral("nothing on this keyboard (it has no such key)"));
    ensureGrabber();
    // grabFor() has a value here because Fn triggers returned at the top. A combination this
    // source already holds counts as working.
    if (m_grabber->canTake(*grabFor(trigger)))
        return ShortcutVerdict::works();
    return ShortcutVerdict::taken(QStringLiteral("your desktop or another program"));
}

bool X11KeyEventSource::reportsKeyRelease() const {
    return m_grabber && m_grabber->detectableAutoRepeat();
}

// Call after install(): without a grabber the request is only remembered, nothing is taken, and
// creating the grabber later does not apply it.
QStringList X11KeyEventSource::setGrabs(const KeyGrabRequest& request) {
    m_request = request;
    if (!m_grabber)
        return {};
    QList<KeyGrab> grabs;
    if (auto grab = grabFor(request.dictation))
        grabs.append(*grab);
    if (auto grab = grabFor(request.cycle))
        grabs.append(*grab);
    // Esc cancels whatever modifiers are held; when another program holds some Esc combination,
    // fall back to Esc alone.
    const KeyGrab anyEscape{kEscapeKeyCode, {}, true};
    // Differs from anyEscape only in the last field, which is enough for contains() and indexOf()
    // to tell the two apart.
    const KeyGrab plainEscape{kEscapeKeyCode, {}, false};
    if (request.escape)
        grabs.append(anyEscape);
    QList<KeyGrab> refused = m_grabber->setGrabs(grabs);
    // The second call leaves the grabs that succeeded in place and tries the rest again, so its
    // result replaces the first. If the cycle shortcut and anyEscape were refused and plain Esc is
    // free, only the cycle shortcut remains in the list.
    if (refused.contains(anyEscape)) {
        grabs.replace(grabs.indexOf(anyEscape), plainEscape);
        refused = m_grabber->setGrabs(grabs);
    }
    // A request without Esc says nothing about whether Esc can be had, so the last known answer
    // stays for escapeReachesApp().
    if (request.escape)
        m_escapeRefused = refused.contains(plainEscape);
    m_problems = problemsFor(refused);
    return m_problems;
}

QStringList X11KeyEventSource::problemsFor(const QList<KeyGrab>& refused) const {
    return describe(refused) + desktopConflicts(refused);
}

std::optional<DesktopKeyBinding>
X11KeyEventSource::desktopBindingFor(const Trigger& trigger, const QList<DesktopKeyBinding>& bindings) const {
    if (!m_connection || bindings.isEmpty() || trigger.isFnKey())
        return std::nullopt;
    // Allocated on each call so that the lookup follows the present layout. It must be freed,
    // which is why the loop below breaks instead of returning.
    xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(m_connection->xcb());
    // Whether the binding's key is the trigger's physical key in the current layout.
    const auto sameKey = [symbols](const DesktopKeyBinding& binding, qint64 keyCode) {
        const KeySym keysym = XStringToKeysym(binding.keyName.toLatin1().constData());
        if (keysym == NoSymbol)
            return false;
        xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols, xcb_keysym_t(keysym));
        bool same = false;
        // One keysym can sit on several keys, so a match on any of them counts. The list ends with
        // XCB_NO_SYMBOL, may be null, and belongs to the caller.
        for (xcb_keycode_t* code = codes; code && *code != XCB_NO_SYMBOL; ++code)
            same = same || KeyCodeMap::fromX11(*code) == keyCode;
        std::free(codes);
        return same;
    };
    std::optional<DesktopKeyBinding> found;
    for (const DesktopKeyBinding& binding : bindings) {
        // The cheap modifier comparison comes first and spares most bindings the keysym lookup.
        if (binding.modifiers == trigger.modifiers() && sameKey(binding, trigger.keyCode())) {
            found = binding;
            break;
        }
    }
    xcb_key_symbols_free(symbols);
    return found;
}

QStringList X11KeyEventSource::desktopConflicts(const QList<KeyGrab>& refused) const {
    QStringList problems;
    if (!m_connection || !m_desktopBindings)
        return problems;
    const QList<DesktopKeyBinding> bindings = m_desktopBindings();
    for (const auto& trigger : {m_request.dictation, m_request.cycle}) {
        // Refused grabs already get a sentence from describe(); without this test one shortcut
        // could be reported twice.
        if (!trigger || trigger->isFnKey() || refused.contains(*grabFor(trigger)))
            continue;
        const auto binding = desktopBindingFor(*trigger, bindings);
        if (!binding)
            continue;
        // Makes the action name readable: "switch-to-workspace-1" becomes "switch to workspace 1".
        QString action = binding->action;
        action.replace(QLatin1Char('-'), QLatin1Char(' '));
        problems.append(QStringLiteral("%1 is also your desktop’s shortcut for “%2” — pick another "
                                       "shortcut in Settings, or free it in your desktop’s keyboard "
                                       "settings")
                            .arg(trigger->displayText(), action));
    }
    return problems;
}

QStringList X11KeyEventSource::describe(const QList<KeyGrab>& refused) const {
    QStringList problems;
    for (const KeyGrab& grab : refused) {
        // Matches both Esc grabs, since the any-modifier one has an empty modifier set as well.
        if (grab.keyCode == kEscapeKeyCode && grab.modifiers.isEmpty()) {
            problems.append(
                QStringLiteral("Esc is already used by your desktop — cancel a dictation from the tray "
                               "menu instead"));
            continue;
        }
        QString shown;
        // A grab carries no display text, so it is found again through the request it came from.
        for (const auto& trigger : {m_request.dictation, m_request.cycle}) {
            if (trigger && !trigger->isFnKey() && trigger->keyCode() == grab.keyCode &&
                trigger->modifiers() == grab.modifiers)
                shown = trigger->displayText();
        }
        // The refused list gives no reason, so the lookup take() starts with is repeated to tell a
        // missing key from a combination held elsewhere.
        if (!KeyCodeMap::toX11(grab.keyCode))
            problems.append(
                QStringLiteral("%1 has no key on this keyboard — pick another shortcut in Settings")
                    .arg(shown));
        else
            problems.append(
                QStringLiteral("%1 is already used by your desktop — pick another shortcut in Settings")
                    .arg(shown));
    }
    return problems;
}

} // namespace kelvo
