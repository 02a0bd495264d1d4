#pragma once

#include "Platform/X11/KeyGrab.h"
#include "Platform/X11/X11ModifierMap.h"

#include <QList>
#include <QObject>

#include <xcb/xcb.h>

namespace kelvo {

class X11Connection;

// Takes key combinations system-wide with passive key grabs on the root window, so that only the
// chosen combinations are withheld from the focused application. Each combination is grabbed once
// for every combination of lock keys (Caps, Num, Scroll Lock) so it works whatever locks are on,
// both as a core grab and, where the server has XInput 2, as an XI2 grab for all master devices:
// window managers take their shortcuts one way or the other (GNOME, Cinnamon and MATE use XI2),
// and the server only refuses a grab that clashes with one of the same kind. Grabs are checked: a
// combination another client already holds in either way is reported as refused and left
// entirely to that client; once both are ours, a client that comes later is refused instead.
// After a keyboard or keymap change every grab is renewed.
class X11KeyGrabber : public QObject {
    Q_OBJECT
public:
    explicit X11KeyGrabber(X11Connection& connection, QObject* parent = nullptr);
    ~X11KeyGrabber() override;

    // Replaces the grabbed set and returns the combinations that could not be taken (held by
    // another client, or a key this keyboard has no X key code for). Unchanged grabs stay in place.
    QList<KeyGrab> setGrabs(const QList<KeyGrab>& grabs);

    // Whether the combination can be taken now: a grab is taken and at once given back. A
    // combination this grabber holds counts as free.
    bool canTake(const KeyGrab& grab);

    const QList<KeyGrab>& grabs() const { return m_wanted; }
    const QList<KeyGrab>& refused() const { return m_refused; }
    const X11ModifierMap& modifierMap() const { return m_modifiers; }
    // Whether the server agreed to detectable auto-repeat: a held key then sends repeated presses
    // without a release between them, so keyReleased means the key really went up.
    bool detectableAutoRepeat() const { return m_detectableAutoRepeat; }

signals:
    // A grabbed combination was pressed: the stored key code and the stored flag word.
    void keyPressed(qint64 keyCode, quint64 flags);
    // A key went up while we held the keyboard (a grabbed key, or a modifier let go before it):
    // the stored key code and the flag word of the state before the release.
    void keyReleased(qint64 keyCode, quint64 flags);
    // The grabs were renewed after a keymap change and the refused set differs from before.
    void refusedChanged(const QList<kelvo::KeyGrab>& refused);

private:
    struct Held {
        KeyGrab grab;
        xcb_keycode_t keyCode;
        QList<uint16_t> masks;   // core grabs
        QList<uint32_t> xiMasks; // XI2 grabs
    };
    // XI2 grabs of `masks`; false when another client holds one of them (those taken are in `taken`).
    bool takeXI2(xcb_keycode_t keyCode, const QList<uint16_t>& masks, QList<uint32_t>* taken);
    bool take(const KeyGrab& grab, Held* held);
    void release(const Held& held);
    void handleEvent(const xcb_generic_event_t* event);
    void scheduleRenewal();
    void renew();

    X11Connection& m_connection;
    X11ModifierMap m_modifiers;
    QList<KeyGrab> m_wanted;
    QList<KeyGrab> m_refused;
    QList<Held> m_held;
    uint8_t m_xkbFirstEvent = 0;
    uint8_t m_xinputOpcode = 0; // 0: no XInput 2 on this server
    bool m_renewalPending = false;
    bool m_detectableAutoRepeat = false;
};

} // namespace kelvo
