#include "Platform/Wayland/WaylandKeyInjector.h"

#include "Platform/Wayland/ChordKeyboard.h"

#include <QLoggingCategory>
#include <QPointer>

namespace kelvo {

namespace {
Q_LOGGING_CATEGORY(lcWaylandInject, "com.brisklander.kelvo.injection")

// Keysyms of the keys that are not part of a clipboard chord.
constexpr quint32 kReturn = 0xff0d;
constexpr quint32 kBackSpace = 0xff08;

QString chordText(const KeyChord& chord) {
    QString text;
    if (chord.control)
        text += QStringLiteral("Ctrl+");
    if (chord.shift)
        text += QStringLiteral("Shift+");
    switch (chord.keysym) {
    case kReturn:
        return text + QStringLiteral("Return");
    case kBackSpace:
        return text + QStringLiteral("BackSpace");
    case 0xff63:
        return text + QStringLiteral("Insert");
    default:
        return text + QChar(chord.keysym).toUpper();
    }
}

const char* familyText(ClipboardChords::Family family) {
    switch (family) {
    case ClipboardChords::Family::regular:
        return "app";
    case ClipboardChords::Family::terminal:
        return "terminal";
    case ClipboardChords::Family::primaryPasteTerminal:
        return "xterm-like terminal";
    }
    return "app";
}
} // namespace

WaylandKeyInjector::WaylandKeyInjector(Parts parts) : m_parts(std::move(parts)) {}

WaylandKeyInjector::~WaylandKeyInjector() = default;

KeyInjector* WaylandKeyInjector::xwaylandTarget() const {
    if (!m_parts.xwayland || !m_parts.xwaylandWindowFocused || !m_parts.xwayland->problem().isEmpty())
        return nullptr;
    // The compositor, as XWayland's window manager, names an X11 window active only while it has
    // the focus; then XTest reaches it as on X11 and reads its class itself.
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
    if (!clues.applicationID.isEmpty() || !clues.executable.isEmpty())
        return ClipboardChords::familyOf(clues);
    if (m_parts.focusedFamilyHint)
        if (const std::optional<ClipboardChords::Family> hint = m_parts.focusedFamilyHint())
            return *hint;
    return m_parts.unknownFamily;
}

bool WaylandKeyInjector::send(const char* what, const KeyChord& chord, int repeat) {
    m_sentToKeyboard = false;
    if (!keyboardUsable()) {
        m_failure.clear();
        qCWarning(lcWaylandInject).noquote() << problem();
        return false;
    }
    qCDebug(lcWaylandInject).noquote() << what << "through the desktop's keyboard:" << chordText(chord)
                                       << (repeat > 1 ? QStringLiteral("×%1").arg(repeat) : QString())
                                       << "for a focused" << familyText(focusedFamily());
    m_failure.clear();
    m_sentToKeyboard = m_parts.keyboard->send(chord, repeat);
    return m_sentToKeyboard;
}

bool WaylandKeyInjector::viaXTest(const char* what, KeyInjector* x, bool posted) {
    m_sentToKeyboard = false;
    m_failure.clear();
    qCDebug(lcWaylandInject).noquote()
        << what << "through XTest into the focused XWayland window" << (posted ? "" : "(failed)");
    return posted;
}

QCoro::Task<bool> WaylandKeyInjector::delivered() {
    if (!m_sentToKeyboard || !m_parts.keyboard)
        co_return true;
    const std::shared_ptr<ChordKeyboard> keyboard = m_parts.keyboard;
    const bool ok = co_await keyboard->delivered();
    if (!ok) {
        m_failure = QStringLiteral("Your desktop didn’t take all of the keys Voxtrel sent.");
        qCWarning(lcWaylandInject).noquote() << m_failure;
    }
    co_return ok;
}

bool WaylandKeyInjector::postPaste() {
    if (KeyInjector* x = xwaylandTarget())
        return viaXTest("Paste", x, x->postPaste());
    return send("Paste", ClipboardChords::pasteChord(focusedFamily()));
}

bool WaylandKeyInjector::postCopy() {
    if (KeyInjector* x = xwaylandTarget())
        return viaXTest("Copy", x, x->postCopy());
    // A terminal without a copy chord (xterm, rxvt) gets nothing: any chord would interrupt it.
    const std::optional<KeyChord> chord = ClipboardChords::copyChord(focusedFamily());
    return chord && send("Copy", *chord);
}

bool WaylandKeyInjector::postReturn() {
    if (KeyInjector* x = xwaylandTarget())
        return viaXTest("Return", x, x->postReturn());
    return send("Return", {kReturn, false, false});
}

bool WaylandKeyInjector::postBackspace(int count) {
    if (count <= 0)
        return true;
    if (KeyInjector* x = xwaylandTarget())
        return viaXTest("BackSpace", x, x->postBackspace(count));
    return send("BackSpace", {kBackSpace, false, false}, count);
}

QString WaylandKeyInjector::problem() const {
    if (!m_failure.isEmpty())
        return m_failure;
    if (xwaylandTarget() || keyboardUsable())
        return {};
    if (m_parts.keyboard)
        return m_parts.keyboard->problem();
    return QStringLiteral("This desktop offers Voxtrel no way to type into Wayland apps.");
}

} // namespace kelvo
