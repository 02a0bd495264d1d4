#include "Platform/X11/X11RecorderKeySource.h"

#include "Hotkey/KeyCodeMap.h"
#include "Models/TriggerModifiers.h"

#include <QKeyEvent>

#include <gtest/gtest.h>

namespace kelvo {
namespace {

TEST(X11RecorderKeySourceTest, TranslatesQtKeyPressesByPhysicalKey) {
    // Without a display the standard modifier layout applies: Alt on Mod1, Super on Mod4.
    X11RecorderKeySource source(nullptr);
    struct Case {
        const char* name;
        quint32 scanCode;
        quint32 state;
        QString text;
        std::optional<KeyEvent> expected;
    };
    const Case cases[] = {
        {"A", 38, 0, "a", KeyEvent{KeyEventType::keyDown, 0, 0, QString("a")}},
        {"Alt+Space", 65, 0x8, " ",
         KeyEvent{KeyEventType::keyDown, 49, TriggerModifiers::optionFlag, QString(" ")}},
        {"Ctrl+Alt+M", 58, 0x4 | 0x8, "\r",
         KeyEvent{KeyEventType::keyDown, 46, TriggerModifiers::controlFlag | TriggerModifiers::optionFlag,
                  std::nullopt}},
        {"Super+F1 with Caps Lock", 67, 0x40 | 0x2, "",
         KeyEvent{KeyEventType::keyDown, 122, TriggerModifiers::commandFlag | 0x10000, std::nullopt}},
        {"Shift pressed alone", 50, 0, "",
         KeyEvent{KeyEventType::flagsChanged, 56, TriggerModifiers::shiftFlag, std::nullopt}},
        {"no key code (synthesised)", 0, 0, "", std::nullopt},
        {"Menu", 135, 0, "", KeyEvent{KeyEventType::keyDown, 110, 0, std::nullopt}},
        {"Print", 107, 0, "", KeyEvent{KeyEventType::keyDown, 256 + 99, 0, std::nullopt}},
        {"Play/Pause", 172, 0, "", KeyEvent{KeyEventType::keyDown, 256 + 164, 0, std::nullopt}},
        {"Num Lock: can't be used", 77, 0, "",
         KeyEvent{KeyEventType::keyDown, KeyCodeMap::unusableKeyCode, 0, std::nullopt}},
    };
    for (const Case& c : cases) {
        const QKeyEvent event(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, c.scanCode, 0, c.state,
                              c.text);
        EXPECT_EQ(source.translate(event), c.expected) << c.name;
    }
    const QKeyEvent release(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, 38, 0, 0, "a");
    EXPECT_EQ(source.translate(release), std::nullopt);
}

} // namespace
} // namespace kelvo
