#include "Platform/X11/X11RecorderKeySource.h"

#include "Hotkey/KeyCodeMap.h"
#include "Platform/X11/X11Connection.h"
#include "Platform/X11/X11ModifierMap.h"

#include <QCoreApplication>
#include <QKeyEvent>

#include <xcb/xcb_keysyms.h>

namespace kelvo {

namespace {

// Stored key codes of the modifier keys and the flag each one sets.
quint64 flagOfModifierKey(qint64 keyCode) {
    switch (keyCode) {
    case 56:
    case 60:
        return TriggerModifiers::shiftFlag;
    case 59:
    case 62:
        return TriggerModifiers::controlFlag;
    case 58:
    case 61:
        return TriggerModifiers::optionFlag;
    case 55:
    case 54:
        return TriggerModifiers::commandFlag;
    case 57:
        return X11ModifierMap::capsLockFlag;
    default:
        return 0;
    }
}

std::optional<QString> textOfKeysym(xcb_keysym_t keysym) {
    if ((keysym >= 0x20 && keysym <= 0x7e) || (keysym >= 0xa0 && keysym <= 0xff))
        return QString(QChar(char16_t(keysym)));
    if ((keysym & 0xff000000) == 0x01000000) { // Unicode keysyms
        const char32_t codePoint = keysym & 0x00ffffff;
        return QString::fromUcs4(&codePoint, 1);
    }
    return std::nullopt;
}

} // namespace

X11RecorderKeySource::X11RecorderKeySource(X11Connection* connection, QObject* parent)
    : QObject(parent), m_connection(connection) {}

X11RecorderKeySource::~X11RecorderKeySource() {
    remove();
}

bool X11RecorderKeySource::install(Handler handler) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return false;
    if (!m_handler)
        app->installEventFilter(this);
    m_handler = std::move(handler);
    return true;
}

void X11RecorderKeySource::remove() {
    if (!m_handler)
        return;
    m_handler = nullptr;
    if (QCoreApplication* app = QCoreApplication::instance())
        app->removeEventFilter(this);
}

std::optional<QString> X11RecorderKeySource::characters(quint32 xKeyCode, const QKeyEvent& event) const {
    if (m_connection) {
        xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(m_connection->xcb());
        const xcb_keysym_t keysym = xcb_key_symbols_get_keysym(symbols, xcb_keycode_t(xKeyCode), 0);
        xcb_key_symbols_free(symbols);
        if (keysym != XCB_NO_SYMBOL)
            return textOfKeysym(keysym);
    }
    const QString text = event.text();
    if (text.size() == 1 && text[0].isPrint())
        return text;
    return std::nullopt;
}

std::optional<KeyEvent> X11RecorderKeySource::translate(const QKeyEvent& event) const {
    if (event.type() != QEvent::KeyPress)
        return std::nullopt;
    const quint32 xKeyCode = event.nativeScanCode();
    const std::optional<qint64> keyCode = KeyCodeMap::fromX11(int(xKeyCode));
    if (!keyCode) {
        // A real key that can't be a shortcut (a lock key): the recorder says so instead of
        // ignoring the press. Events without a key code (synthesised by Qt) still pass.
        if (xKeyCode == 0)
            return std::nullopt;
        return KeyEvent{KeyEventType::keyDown, KeyCodeMap::unusableKeyCode, 0, std::nullopt};
    }
    const X11ModifierMap modifiers =
        m_connection ? X11ModifierMap::read(m_connection->xcb()) : X11ModifierMap();
    quint64 flags = modifiers.flagsForState(uint16_t(event.nativeModifiers()));
    if (KeyCodeMap::isModifierKey(*keyCode)) {
        // X reports the state before the press; a modifier change carries the state after it.
        flags |= flagOfModifierKey(*keyCode);
        return KeyEvent{KeyEventType::flagsChanged, *keyCode, flags, std::nullopt};
    }
    return KeyEvent{KeyEventType::keyDown, *keyCode, flags, characters(xKeyCode, event)};
}

bool X11RecorderKeySource::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::ShortcutOverride && m_handler) {
        // While recording, a key that is also an application shortcut is delivered as a key press
        // instead of triggering that shortcut.
        event->accept();
        return false;
    }
    if (event->type() != QEvent::KeyPress || !m_handler || !watched->isWindowType())
        return QObject::eventFilter(watched, event);
    const std::optional<KeyEvent> translated = translate(*static_cast<QKeyEvent*>(event));
    if (translated && m_handler(*translated))
        return true;
    return QObject::eventFilter(watched, event);
}

} // namespace kelvo
