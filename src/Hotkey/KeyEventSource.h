#pragma once

#include "Hotkey/KeyEvent.h"
#include "Hotkey/KeyGrabRequest.h"
#include "Hotkey/ShortcutVerdict.h"

#include <QStringList>

#include <functional>

namespace kelvo {

// A system-wide source of key events, implemented per platform (X11: passive key grabs; a fake in
// tests). A backend only translates: it turns platform events into KeyEvent values (stored key
// codes and flag words, by physical key position) and grab requests back into platform grabs.
// Every decision about what matches is the TriggerMonitor's.
class KeyEventSource {
public:
    // Called on the main thread for every event; true means the event is consumed and must not
    // reach the focused application (for a grabbed key that is not consumed, a backend that can
    // replay events should replay it).
    using Handler = std::function<bool(const KeyEvent&)>;

    virtual ~KeyEventSource() = default;

    // Starts delivering events to the handler. False when the platform refuses (no display, input
    // control not allowed); the monitor may call it again later.
    virtual bool install(Handler handler) = 0;

    // Stops delivering events and releases every grab; the monitor calls it when it is destroyed.
    // A source that can outlive its monitor must override it and drop the handler.
    virtual void uninstall() {}

    // Turns a source back on after it reported sourceDisabledBy… events.
    virtual void reenable() {}

    // Replaces the set of grabbed keys (lock-key variants are the backend's business, as is
    // re-grabbing after a keymap change). Returns one user-facing sentence per key that could not be
    // taken, e.g. because the desktop already uses it; empty when everything was grabbed.
    virtual QStringList setGrabs(const KeyGrabRequest& request) = 0;

    // Whether `trigger` would reach the app here, checked now without keeping it: against the
    // desktop's own keybindings and, where the source grabs keys, by a grab taken and given back (a
    // combination this source holds already counts as working). Unchecked by default.
    virtual ShortcutVerdict verdictFor(const Trigger& trigger) {
        (void)trigger;
        return ShortcutVerdict::unchecked();
    }

    // Whether Esc pressed in any application reaches the monitor while a dictation is busy, so that
    // "Esc cancels" is true here. Where the desktop binds the shortcuts (Wayland) it does not.
    virtual bool escapeReachesApp() const { return false; }

    // Whether the desktop picks the keys itself (a shortcut portal's dialog), so the app's own
    // choice of keys is only a suggestion to it.
    virtual bool desktopChoosesKeys() const { return false; }

    // Whether the fn/Globe key reaches this source at all (it never does on X11).
    virtual bool supportsFunctionKey() const { return false; }

    // Whether the release of a grabbed key arrives as a keyUp event and auto-repeat never looks like
    // a release followed by a new press. Only then can the monitor tell a held shortcut from a press.
    virtual bool reportsKeyRelease() const { return false; }

    // Where the source reports problems that change without being asked (the grabs were renewed
    // after a keymap change and some key is now refused, or free again): the full new list.
    using ProblemsHandler = std::function<void(const QStringList&)>;
    void setProblemsHandler(ProblemsHandler handler) { m_problemsHandler = std::move(handler); }

protected:
    void reportProblems(const QStringList& problems) {
        if (m_problemsHandler)
            m_problemsHandler(problems);
    }

private:
    ProblemsHandler m_problemsHandler;
};

} // namespace kelvo
