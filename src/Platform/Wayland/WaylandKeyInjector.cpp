#include "Platform/Wayland/WaylandKeyInjector.h"

#include "Platform/Wayland/ChordKeyboard.h"

#include <QLoggingCategory>

namespace kelvo {

namespace {
Q_LOGGING_CATEGORY(lcWaylandInject, "com.brisklander.kelvo.injection")

// Keysyms of the keys that are not part of a clipboard chord.
constexpr quint32 kReturn = 0xff0d;
constexpr quint32 kBackSpace = 0xff08;
} // namespace

WaylandKeyInjector::WaylandKeyInjector(Parts parts) : m_parts(std::move(parts)) {}

WaylandKeyInjector::~WaylandKeyInjector() = default;

KeyInjector* WaylandKeyInjector::xwaylandTarget() const {
    if (!m_parts.xwayland || !m_parts.xwaylandWindowFocused || !m_parts.xwayland->problem().isEmpty())
        return nullptr;
    // The desktop's keyboard reaches XWayland windows too, and it follows the compositor's focus,
    // which XWayland's idea of the active window may lag behind. XTest serves only when that keyboard
    // cannot type, and for the terminals that paste PRIMARY with Shift+Insert, which only the X11
    // side can fill.
    if (keyboardUsable() && focusedFamily() != ClipboardChords::Family::primaryPasteTerminal)
        return nullptr;
    return m_parts.xwaylandWindowFocused() ? m_parts.xwayland.get() : nullptr;
}

bool WaylandKeyInjector::keyboardUsable() const {
    return m_parts.keyboard && m_parts.keyboard->problem().isEmpty();
}

QCoro::Task<void> WaylandKeyInjector::waitForModifierRelease() {
    // XWayland sees the keys held while one of its windows has the focus; for a native window it
    // sees none and this returns at once. The wlroots virtual keyboard carries its own modifier
    // state, so keys still held elsewhere do not combine with its chords.
    if (m_parts.xwayland)
        co_await m_parts.xwayland->waitForModifierRelease();
    if (m_parts.keyboard)
        co_await m_parts.keyboard->ready();
}

ClipboardChords::Family WaylandKeyInjector::focusedFamily() const {
    WindowClues clues;
    clues.applicationID = m_parts.focusedApplicationID ? m_parts.focusedApplicationID() : QString();
    if (m_parts.focusedProcessID)
        if (const auto pid = m_parts.focusedProcessID())
            clues.executable = ClipboardChords::executableOf(*pid);
    return ClipboardChords::familyOf(clues);
}

bool WaylandKeyInjector::send(const KeyChord& chord, int repeat) {
    if (!keyboardUsable()) {
        qCWarning(lcWaylandInject).noquote() << problem();
        return false;
    }
    return m_parts.keyboard->send(chord, repeat);
}

bool WaylandKeyInjector::postPaste() {
    if (KeyInjector* x = xwaylandTarget())
        return x->postPaste();
    return send(ClipboardChords::pasteChord(focusedFamily()));
}

bool WaylandKeyInjector::postCopy() {
    if (KeyInjector* x = xwaylandTarget())
        return x->postCopy();
    // A terminal without a copy chord (xterm, rxvt) gets nothing: any chord would interrupt it.
    const std::optional<KeyChord> chord = ClipboardChords::copyChord(focusedFamily());
    return chord && send(*chord);
}

bool WaylandKeyInjector::postReturn() {
    if (KeyInjector* x = xwaylandTarget())
        return x->postReturn();
    return send({kReturn, false, false});
}

bool WaylandKeyInjector::postBackspace(int count) {
    if (count <= 0)
        return true;
    if (KeyInjector* x = xwaylandTarget())
        return x->postBackspace(count);
    return send({kBackSpace, false, false}, count);
}

QString WaylandKeyInjector::problem() const {
    if (xwaylandTarget() || keyboardUsable())
        return {};
    if (m_parts.keyboard)
        return m_parts.keyboard->problem();
    return QStringLiteral("This desktop offers Voxtrel no way to type into Wayland apps.");
}

} // namespace kelvo
