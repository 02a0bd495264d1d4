// GNOME's custom shortcuts in a memory GSettings store with the keybinding schemas compiled into a
// temporary folder: this app's entry is appended, other entries are kept, a combination used by
// another entry or by a built-in keybinding is refused, and re-installing updates in place.
#include "Platform/Wayland/GnomeCustomShortcuts.h"

#include "Platform/Desktop/GioHeaders.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kelvo {
namespace {

// The keys the writer reads and writes, with their types as GNOME declares them.
const char* const testSchemas = R"(<?xml version="1.0" encoding="UTF-8"?>
<schemalist>
  <schema id="org.gnome.settings-daemon.plugins.media-keys" path="/org/gnome/settings-daemon/plugins/media-keys/">
    <key name="custom-keybindings" type="as"><default>[]</default></key>
    <key name="screensaver" type="as"><default>['&lt;Super&gt;l']</default><summary>Lock screen</summary></key>
  </schema>
  <schema id="org.gnome.settings-daemon.plugins.media-keys.custom-keybinding">
    <key name="name" type="s"><default>''</default></key>
    <key name="command" type="s"><default>''</default></key>
    <key name="binding" type="s"><default>''</default></key>
  </schema>
  <schema id="org.gnome.desktop.wm.keybindings" path="/org/gnome/desktop/wm/keybindings/">
    <key name="activate-window-menu" type="as"><default>['&lt;Alt&gt;space']</default>
      <summary>Activate the window menu</summary></key>
  </schema>
</schemalist>
)";

// Installed with a full path, while the first test looks the entry up by the bare program name.
const QString command = QStringLiteral("/usr/bin/voxtrel --toggle");
const QString name = QStringLiteral("Voxtrel: start or stop dictation");

// Gives each test its own compiled schemas and memory backend, so neither the desktop's real
// settings nor another test's entries can affect it.
class GnomeCustomShortcutsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The .gschema.xml ending matters: glib-compile-schemas picks up source files by it, and
        // writes the compiled file into the same folder.
        QFile xml(dir.filePath(QStringLiteral("kelvo-test.gschema.xml")));
        ASSERT_TRUE(xml.open(QIODevice::WriteOnly));
        xml.write(testSchemas);
        xml.close();
        QProcess compile;
        compile.start(QStringLiteral("glib-compile-schemas"), {dir.path()});
        // False if the tool could not be started as well as after 10 seconds, hence the hint about
        // the package.
        ASSERT_TRUE(compile.waitForFinished(10000)) << "glib-compile-schemas (libglib2.0-bin) is needed";
        ASSERT_EQ(compile.exitCode(), 0) << compile.readAllStandardError().toStdString();
        GError* error = nullptr;
        // With no parent source, lookups see just the schemas compiled above and never fall back
        // to those installed on the machine.
        schemas = g_settings_schema_source_new_from_directory(dir.path().toUtf8().constData(), nullptr, TRUE,
                                                              &error);
        ASSERT_TRUE(schemas) << (error ? error->message : "");
        backend = g_memory_settings_backend_new();
    }
    // Runs even when an assertion in SetUp failed, so either pointer may still be null here.
    void TearDown() override {
        if (backend)
            g_object_unref(backend);
        if (schemas)
            g_settings_schema_source_unref(schemas);
    }

    // Writes another app's entry directly, as GNOME's settings would.
    void addForeignEntry(const QString& path, const QString& entryName, const QString& binding) {
        GSettingsSchema* schema = g_settings_schema_source_lookup(
            schemas, "org.gnome.settings-daemon.plugins.media-keys.custom-keybinding", FALSE);
        // This schema declares no path of its own, so each entry must be opened with one,
        // beginning and ending in a slash. The list schema below has a fixed path and takes null.
        GSettings* entry = g_settings_new_full(schema, backend, path.toUtf8().constData());
        g_settings_set_string(entry, "name", entryName.toUtf8().constData());
        g_settings_set_string(entry, "command", "gnome-terminal");
        g_settings_set_string(entry, "binding", binding.toUtf8().constData());
        g_object_unref(entry);
        g_settings_schema_unref(schema);
        GSettingsSchema* listSchema =
            g_settings_schema_source_lookup(schemas, "org.gnome.settings-daemon.plugins.media-keys", FALSE);
        GSettings* list = g_settings_new_full(listSchema, backend, nullptr);
        const QByteArray bytes = path.toUtf8();
        // The array must end in null, and bytes has to outlive the call that reads it.
        const gchar* paths[] = {bytes.constData(), nullptr};
        // Replaces the whole list instead of appending, so a second call would leave just the
        // later entry listed.
        g_settings_set_strv(list, "custom-keybindings", paths);
        g_object_unref(list);
        g_settings_schema_unref(listSchema);
    }

    // Destroyed after TearDown, so the folder outlasts the schema source read from it.
    QTemporaryDir dir;
    GSettingsSchemaSource* schemas = nullptr;
    GSettingsBackend* backend = nullptr;
};

TEST_F(GnomeCustomShortcutsTest, AppendsItsEntryAndKeepsTheOthers) {
    const QString foreignPath =
        QStringLiteral("/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/custom0/");
    addForeignEntry(foreignPath, QStringLiteral("Terminal"), QStringLiteral("<Primary><Alt>t"));
    // Borrows the fixture's pointers and is destroyed at the end of the test body, before TearDown
    // releases them.
    GnomeCustomShortcuts shortcuts(schemas, backend);
    ASSERT_TRUE(shortcuts.isAvailable());

    const auto result = shortcuts.install(name, command, QStringLiteral("<Control><Alt>d"));
    EXPECT_EQ(result.outcome, GnomeCustomShortcuts::Outcome::added) << result.message.toStdString();
    const auto entries = shortcuts.entries();
    ASSERT_EQ(entries.size(), 2);
    // The foreign entry keeps its place at index 0 and its own spelling, <Primary> included; the
    // new one follows and takes custom1 because custom0 is in use.
    EXPECT_EQ(entries[0].path, foreignPath);
    EXPECT_EQ(entries[0].name, QStringLiteral("Terminal"));
    EXPECT_EQ(entries[0].binding, QStringLiteral("<Primary><Alt>t"));
    EXPECT_EQ(entries[1].path,
              QStringLiteral("/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/custom1/"));
    EXPECT_EQ(entries[1].command, command);
    EXPECT_EQ(entries[1].binding, QStringLiteral("<Control><Alt>d"));

    // Found again by what it runs, however the program is named.
    EXPECT_EQ(shortcuts.find(QStringLiteral("voxtrel --toggle"))->path, entries[1].path);
    // <Primary><Alt>D is the installed <Control><Alt>d spelled differently, so the comparison must
    // be on the normalized form for this to be unchanged.
    EXPECT_EQ(shortcuts.install(name, command, QStringLiteral("<Primary><Alt>D")).outcome,
              GnomeCustomShortcuts::Outcome::unchanged);
    // A new combination updates the same entry.
    EXPECT_EQ(shortcuts.install(name, command, QStringLiteral("<Super>F9")).outcome,
              GnomeCustomShortcuts::Outcome::updated);
    // Still two entries, so the update went into the existing one; the assertion also guards the
    // index below.
    ASSERT_EQ(shortcuts.entries().size(), 2);
    EXPECT_EQ(shortcuts.entries()[1].binding, QStringLiteral("<Super>F9"));
}

TEST_F(GnomeCustomShortcutsTest, RefusesACombinationSomethingElseUses) {
    addForeignEntry(
        QStringLiteral("/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/custom0/"),
        QStringLiteral("Terminal"), QStringLiteral("<Primary><Alt>t"));
    GnomeCustomShortcuts shortcuts(schemas, backend);
    // An accelerator to try, and the text the refusal must contain to tell the user what holds it.
    struct Case {
        const char* accelerator;
        const char* usedBy;
    };
    // The cases cover three sources: another custom entry, found although it was stored as
    // <Primary><Alt>t; a window manager key; and a media key. Built-in keys are named by their
    // schema summary, custom entries by their name in quotes.
    for (const Case& c : {Case{"<Control><Alt>t", "“Terminal”"},
                          Case{"<Alt>space", "Activate the window menu"}, Case{"<Super>l", "Lock screen"}}) {
        const auto result = shortcuts.install(name, command, QString::fromLatin1(c.accelerator));
        EXPECT_EQ(result.outcome, GnomeCustomShortcuts::Outcome::taken) << c.accelerator;
        EXPECT_TRUE(result.message.contains(QString::fromUtf8(c.usedBy))) << result.message.toStdString();
    }
    // The one entry left is the foreign one; a refusal that still wrote its entry would make it
    // two.
    EXPECT_EQ(shortcuts.entries().size(), 1) << "nothing was written";
}

TEST(GnomeCustomShortcutsNormalizeTest, SpellingsOfOneCombinationAreEqual) {
    // Modifier order, letter case and the Primary/Control alias must not matter, or a clash could
    // slip by under another spelling.
    EXPECT_EQ(GnomeCustomShortcuts::normalized(QStringLiteral("<Primary><alt>D")),
              GnomeCustomShortcuts::normalized(QStringLiteral("<Alt><Control>d")));
    EXPECT_EQ(GnomeCustomShortcuts::normalized(QStringLiteral("<Mod4>space")),
              GnomeCustomShortcuts::normalized(QStringLiteral("<Super>space")));
    // Modifiers still count: an extra Shift makes a different combination.
    EXPECT_NE(GnomeCustomShortcuts::normalized(QStringLiteral("<Shift><Alt>d")),
              GnomeCustomShortcuts::normalized(QStringLiteral("<Alt>d")));
    // Modifiers without a key give an empty result, just like a null string, so empty means there
    // is no combination to compare.
    EXPECT_TRUE(GnomeCustomShortcuts::normalized(QStringLiteral("<Alt>")).isEmpty());
    EXPECT_TRUE(GnomeCustomShortcuts::normalized(QString()).isEmpty());
}

// Covers a desktop without the schemas: null pointers must be accepted, and install has to report
// unavailable instead of trying to open settings.
TEST(GnomeCustomShortcutsMissingTest, WithoutGnomeSchemasNothingIsWritten) {
    GnomeCustomShortcuts shortcuts(nullptr, nullptr);
    EXPECT_FALSE(shortcuts.isAvailable());
    EXPECT_EQ(shortcuts.install(name, command, QStringLiteral("<Alt>d")).outcome,
              GnomeCustomShortcuts::Outcome::unavailable);
}

} // namespace
} // namespace kelvo
