// The desktop's own shortcut settings: GTK accelerators in GSettings, KDE's shortcut file, and
// which desktop's settings count.
#include "Platform/Desktop/DesktopKeyBindings.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

namespace kelvo {

// Checks how shortcut settings from two desktops become DesktopKeyBinding values made of an
// action, modifier bits and a key name. Two tests hand text straight to the parsers; the third
// goes through read(), with a compiled schema and a KDE file on disk, and varies the desktop name.
// Expected values come from binding(), so a comparison covers all three parts at once. PrintTo
// sits in the type's own namespace, where GoogleTest finds it and prints a mismatch as readable
// text.
inline void PrintTo(const DesktopKeyBinding& b, std::ostream* os) {
    *os << b.action.toStdString() << " " << b.modifiers.rawValue << "+" << b.keyName.toStdString();
}

namespace {

// Plain integers, so that they can be joined with | before binding() wraps them in
// TriggerModifiers; 0 stands for a key without modifiers, such as Print.
constexpr qint64 kAlt = TriggerModifiers::option;
constexpr qint64 kCtrl = TriggerModifiers::control;
constexpr qint64 kShift = TriggerModifiers::shift;
constexpr qint64 kSuper = TriggerModifiers::command;

DesktopKeyBinding binding(const char* action, qint64 modifiers, const char* key) {
    return {QString::fromUtf8(action), TriggerModifiers(modifiers), QString::fromUtf8(key)};
}

// Two spellings may mean one modifier: <Primary> and <Control> both give kCtrl, <Super> and <Mod4>
// both give kSuper. Text that can't be represented gives no binding at all; dropping the unknown
// modifier from "<Mod5>x" would claim the bare x key.
TEST(DesktopKeyBindingsTest, ReadsGtkAccelerators) {
    const struct {
        const char* text;
        std::optional<DesktopKeyBinding> expected;
    } cases[] = {
        {"<Alt>space", binding("a", kAlt, "space")},
        {"<Primary><Shift>q", binding("a", kCtrl | kShift, "q")},
        {"<Control><Alt>Delete", binding("a", kCtrl | kAlt, "Delete")},
        {"<Super>Up", binding("a", kSuper, "Up")},
        {"<Mod4>d", binding("a", kSuper, "d")},
        {"Print", binding("a", 0, "Print")},
        {"disabled", std::nullopt},
        {"", std::nullopt},
        {"<Mod5>x", std::nullopt}, // a modifier shortcuts here cannot have
        {"<Alt", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DesktopKeyBindings::parseAccelerator(c.text, "a"), c.expected) << c.text;
}

TEST(DesktopKeyBindingsTest, ReadsKdeGlobalShortcuts) {
    // The first comma-separated field holds the shortcut in use and the second the default. A tab
    // inside the first field separates alternatives, so "Alt+Tab\tMeta+Tab" gives two bindings.
    // "none" gives no binding, even though the default beside it is Alt+F4.
    const QByteArray file = "[kwin]\n"
                            "_k_friendly_name=KWin\n"
                            "Window Operations Menu=Alt+F3,Alt+F3,Window Operations Menu\n"
                            "Walk Through Windows=Alt+Tab\tMeta+Tab,Alt+Tab,Walk Through Windows\n"
                            "Kill Window=Meta+Ctrl+Esc,Meta+Ctrl+Esc,Kill Window\n"
                            "Window Close=none,Alt+F4,Close Window\n"
                            "[org.kde.krunner.desktop]\n"
                            "_launch=Alt+Space,Alt+Space,KRunner\n";
    // Lists compare in order, so bindings must follow the file. Key names change on the way: Esc
    // becomes Escape and Space becomes space. The _launch entry is labelled with its third field,
    // KRunner.
    const QList<DesktopKeyBinding> expected{
        binding("kwin: Window Operations Menu", kAlt, "F3"),
        binding("kwin: Walk Through Windows", kAlt, "Tab"),
        binding("kwin: Walk Through Windows", kSuper, "Tab"),
        binding("kwin: Kill Window", kSuper | kCtrl, "Escape"),
        binding("org.kde.krunner.desktop: KRunner", kAlt, "space"),
    };
    EXPECT_EQ(DesktopKeyBindings::parseKdeShortcuts(file), expected);
}

TEST(DesktopKeyBindingsTest, OnlyTheRunningDesktopsSettingsCount) {
    // A schema of the same name as GNOME's, with the user's values in memory.
    QTemporaryDir schemas;
    ASSERT_TRUE(schemas.isValid());
    QFile xml(schemas.filePath("org.gnome.desktop.wm.keybindings.gschema.xml"));
    ASSERT_TRUE(xml.open(QIODevice::WriteOnly));
    xml.write(R"(<schemalist>
  <schema id="org.gnome.desktop.wm.keybindings" path="/org/gnome/desktop/wm/keybindings/">
    <key name="activate-window-menu" type="as"><default>['&lt;Alt&gt;space']</default></key>
    <key name="close" type="as"><default>['&lt;Alt&gt;F4', 'disabled']</default></key>
  </schema>
</schemalist>
)");
    // Closing writes out the buffered text before another process reads the file.
    xml.close();
    ASSERT_EQ(QProcess::execute("glib-compile-schemas", {schemas.path()}), 0);
    // Both variables must be set before the first read(), because GIO picks its default schema
    // source and backend once per process. The memory backend starts empty, so the schema's
    // defaults are what is read.
    qputenv("GSETTINGS_SCHEMA_DIR", schemas.path().toUtf8());
    qputenv("GSETTINGS_BACKEND", "memory");
    // KDE's file in the (temporary) configuration folder.
    QFile kde(QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
                  .filePath("kglobalshortcutsrc"));
    ASSERT_TRUE(kde.open(QIODevice::WriteOnly));
    kde.write("[kwin]\nWindow Operations Menu=Alt+F3,Alt+F3,Window Operations Menu\n");
    kde.close();

    // The name is a colon-separated list, and GNOME is recognised as one entry of it.
    const QList<DesktopKeyBinding> gnome = DesktopKeyBindings::read("ubuntu:GNOME");
    EXPECT_TRUE(gnome.contains(binding("activate-window-menu", kAlt, "space")));
    EXPECT_TRUE(gnome.contains(binding("close", kAlt, "F4")));
    // 'disabled' binds nothing (GNOME's shell and media-key schemas, where installed, add theirs).
    EXPECT_EQ(std::count_if(gnome.begin(), gnome.end(),
                            [](const DesktopKeyBinding& b) { return b.action == "close"; }),
              1);
    EXPECT_EQ(DesktopKeyBindings::read("KDE"),
              QList<DesktopKeyBinding>{binding("kwin: Window Operations Menu", kAlt, "F3")});
    // Another window manager: GNOME's schema may be installed, but it is not in charge.
    EXPECT_TRUE(DesktopKeyBindings::read("").isEmpty());
    // The schema and KDE's file are both still in place here, so the empty list follows from the
    // desktop name alone.
    EXPECT_TRUE(DesktopKeyBindings::read("i3").isEmpty());
}

} // namespace
} // namespace kelvo
