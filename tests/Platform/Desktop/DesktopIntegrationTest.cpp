/*
 * Checks how the app fits into a Linux desktop: finding the application behind a window, starting
 * at login and opening the desktop's settings tools. The entry and autostart tests work on real
 * files in temporary folders, written and read back through two small helpers, so parsing and file
 * handling run together. Autostart entries are tested first on the item that owns the file, then
 * through LaunchAtLogin, which decides whether an outdated entry is rewritten. The settings
 * launcher gets its program lookup and its process start as functions, so no tool is really
 * started.
 */
#include "Permissions/LaunchAtLogin.h"
#include "Platform/Desktop/ApplicationIdentity.h"
#include "Platform/Desktop/DesktopEntryIndex.h"
#include "Platform/Desktop/DesktopSettingsLauncher.h"
#include "Platform/Desktop/XdgAutostartLoginItem.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kelvo {
namespace {

// Creates the parent folders and replaces what the file held before. The ASSERT needs a void
// function and leaves this helper only, so after a failed open the calling test still goes on. The
// file is flushed and closed when it goes out of scope.
void writeFile(const QString& path, const QByteArray& contents) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(contents);
}

// A file that cannot be opened reads as empty, so a contains() check on it fails instead of
// crashing.
QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Two application folders, the user's and the system's, with one id present in both, a sub-folder,
// a link entry and a hidden application. The index is built over them anew for each test.
class DesktopEntryIndexTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The second group has a Name of its own; a parser that ignored group headers would end up
        // with “New Window” as the application's name.
        writeFile(user.filePath("org.example.Editor.desktop"),
                  "[Desktop Entry]\nType=Application\nName=Example Editor\nStartupWMClass=ExEditor\n"
                  "[Desktop Action new]\nName=New Window\n");
        // The file receives \s, the desktop entry escape for a space, so the parsed name is
        // “Vendor Tool”.
        writeFile(user.filePath("vendor/tool.desktop"),
                  "[Desktop Entry]\nType=Application\nName=Vendor\\sTool\n");
        writeFile(user.filePath("weblink.desktop"), "[Desktop Entry]\nType=Link\nName=A link\n");
        // Same id as the user's entry. It must be hidden by that one and not counted as a second
        // application.
        writeFile(system.filePath("org.example.Editor.desktop"),
                  "[Desktop Entry]\nType=Application\nName=Shadowed Editor\n");
        writeFile(system.filePath("firefox-esr.desktop"),
                  "[Desktop Entry]\nType=Application\nName=Firefox ESR\nStartupWMClass=Firefox-esr\n");
        writeFile(system.filePath("org.gnome.Calculator.desktop"),
                  "[Desktop Entry]\nType=Application\nName=Calculator\nNoDisplay=true\n");
        // The order of the folders is their precedence, the user's first. The index is created
        // last, when all the entries are on disk.
        index = std::make_unique<DesktopEntryIndex>(QStringList{user.path(), system.path()});
    }

    // Temporary folders delete themselves with the fixture. They are declared before the index, so
    // they are destroyed after it.
    QTemporaryDir user, system;
    std::unique_ptr<DesktopEntryIndex> index;
};

TEST_F(DesktopEntryIndexTest, ReadsApplicationEntriesWithPrecedence) {
    // Six files are written; the link entry and the shadowed editor drop out, which leaves four.
    // The calculator with NoDisplay counts, since its windows must still be recognized.
    EXPECT_EQ(index->size(), 4) << "the link entry is not an application";
    // An id may be given with or without the .desktop suffix and in any letter case, as the
    // lookups below show; the stored id keeps its own case and has no suffix.
    const auto editor = index->byID("org.example.Editor.desktop");
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->name, "Example Editor") << "the user's folder wins; other groups are ignored";
    EXPECT_EQ(editor->startupWMClass, "ExEditor");
    EXPECT_EQ(index->byID("vendor-tool")->name, "Vendor Tool") << "sub-folders join the id with '-'";
    EXPECT_EQ(index->byID("ORG.EXAMPLE.EDITOR")->id, "org.example.Editor");
    EXPECT_TRUE(index->byID("org.gnome.Calculator")->noDisplay);
    EXPECT_FALSE(index->byID("weblink"));
}

// A window reports an instance and a class, and either may lead to the entry. The last case
// matches nothing and must give no entry rather than a near guess.
TEST_F(DesktopEntryIndexTest, FindsTheEntryOfAWindowClass) {
    struct Case {
        const char* instance;
        const char* className;
        const char* id; // empty: none
    };
    const Case cases[] = {
        {"exeditor", "ExEditor", "org.example.Editor"},             // StartupWMClass
        {"Navigator", "Firefox-esr", "firefox-esr"},                // StartupWMClass, other case
        {"firefox-esr", "whatever", "firefox-esr"},                 // id equals the instance
        {"gnome-calculator", "calculator", "org.gnome.Calculator"}, // reverse-DNS id suffix
        {"unknown", "Unknown", ""},
    };
    for (const Case& c : cases) {
        // No entry is turned into an empty id, so hits and misses share one comparison.
        const auto entry = index->forWindowClass(c.instance, c.className);
        EXPECT_EQ(entry ? entry->id : QString(), QString(c.id)) << c.className;
    }
}

// The more direct hints win over the window class. In the first case the id leads to the editor
// although the class is only “X”.
TEST_F(DesktopEntryIndexTest, ResolvesApplicationIdentity) {
    struct Case {
        WindowIdentity window;
        RunningApplication expected;
    };
    // An id without an entry is kept, and the name comes from the class: org.unknown.App is shown
    // as “App”. With neither id nor entry the class serves as both, as for XTerm. A window that
    // says nothing gives an empty identity.
    const Case cases[] = {
        {{"org.example.Editor", "", "x", "X"}, {"org.example.Editor", "Example Editor"}},
        {{"org.unknown.App", "", "app", "App"}, {"org.unknown.App", "App"}},
        {{"", "firefox-esr.desktop", "Navigator", "Firefox-esr"}, {"firefox-esr", "Firefox ESR"}},
        {{"", "", "exeditor", "ExEditor"}, {"org.example.Editor", "Example Editor"}},
        {{"", "", "xterm", "XTerm"}, {"XTerm", "XTerm"}},
        {{"", "", "", ""}, {"", ""}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ApplicationIdentity::resolve(c.window, *index), c.expected)
            << c.window.wmClass.toStdString();
}

TEST(XdgAutostartLoginItemTest, WritesReadsBackAndRemovesTheEntry) {
    QTemporaryDir dir;
    // The autostart folder does not exist yet; setEnabled(true) has to create it.
    XdgAutostartLoginItem item("/opt/My Apps/voxtrel", dir.filePath("autostart"));
    EXPECT_FALSE(item.isEnabled());
    ASSERT_TRUE(item.setEnabled(true)) << item.lastError().toStdString();
    EXPECT_TRUE(item.isEnabled());
    EXPECT_TRUE(item.filePath().endsWith("/autostart/com.brisklander.kelvo.desktop"));
    const QByteArray contents = readFile(item.filePath());
    // The space in the path makes the quotes necessary; without them the desktop would try to run
    // /opt/My. The argument stays outside the quotes.
    EXPECT_TRUE(contents.contains("Exec=\"/opt/My Apps/voxtrel\" --autostart\n")) << contents.toStdString();
    EXPECT_TRUE(contents.contains("X-GNOME-Autostart-enabled=true\n"));
    EXPECT_TRUE(contents.contains("Hidden=false\n"));

    // Turning the item off deletes the file instead of marking it hidden, and doing so twice is no
    // error.
    ASSERT_TRUE(item.setEnabled(false));
    EXPECT_FALSE(QFile::exists(item.filePath()));
    EXPECT_FALSE(item.isEnabled());
    EXPECT_TRUE(item.setEnabled(false)) << "removing an absent entry succeeds";
}

// A file in place does not mean the item is on. It may be switched off by either of two keys, be
// no application entry, or be no entry at all.
TEST(XdgAutostartLoginItemTest, DisabledOrBrokenEntriesReadAsOff) {
    QTemporaryDir dir;
    XdgAutostartLoginItem item("/usr/bin/voxtrel", dir.path());
    const QByteArray variants[] = {
        "[Desktop Entry]\nType=Application\nExec=voxtrel\nHidden=true\n",
        "[Desktop Entry]\nType=Application\nExec=voxtrel\nX-GNOME-Autostart-enabled=false\n",
        "[Desktop Entry]\nType=Link\n",
        "garbage",
    };
    // One item serves all variants, so isEnabled() must look at the file each time and not
    // remember an earlier answer.
    for (const QByteArray& contents : variants) {
        writeFile(item.filePath(), contents);
        EXPECT_FALSE(item.isEnabled()) << contents.toStdString();
    }
}

TEST(XdgAutostartLoginItemTest, TheInstalledCopyIsNamedByItsPlainName) {
    QTemporaryDir dir;
    // The third argument is the path of the installed copy. It equals the program here, so Exec
    // gets the plain name, which keeps working if the package later moves the program to another
    // folder on PATH.
    XdgAutostartLoginItem item("/usr/bin/voxtrel", dir.path(), QString("/usr/bin/voxtrel"));
    ASSERT_TRUE(item.setEnabled(true)) << item.lastError().toStdString();
    EXPECT_TRUE(readFile(item.filePath()).contains("\nExec=voxtrel --autostart\n"));
    EXPECT_FALSE(item.isOutdated());
}

// The installed copy claims any enabled entry that is not exactly its own. Another copy, such as a
// build, replaces only an entry whose program is gone, so it never takes over a working one. An
// entry that is turned off is left alone even when its program has vanished.
TEST(XdgAutostartLoginItemTest, RewritesOnlyEntriesThatNoLongerStartThisApp) {
    QTemporaryDir dir;
    // The test program itself: a path certain to exist while the test runs.
    const QString existing = QCoreApplication::applicationFilePath(); // a program that exists
    // Nothing is ever created at this path; only the text of the entry refers to it.
    const QString vanished = dir.filePath("gone/build/src/App/voxtrel");
    // Puts the Exec value in as given, without quoting, so a case can spell out exactly what the
    // file says. The extra lines follow it in the same group.
    const auto entry = [](const QString& exec, const QString& extra = {}) {
        return QByteArray("[Desktop Entry]\nType=Application\nExec=") + exec.toUtf8() + "\n" + extra.toUtf8();
    };
    struct Case {
        const char* what;
        bool installedCopy;
        QByteArray contents;
        bool outdated;
    } cases[] = {
        {"installed copy, entry of a vanished build folder", true, entry(vanished + " --autostart"), true},
        {"installed copy, entry of another existing copy", true, entry(existing + " --autostart"), true},
        {"installed copy, entry of an older version without --autostart", true, entry("voxtrel"), true},
        {"installed copy, its own entry", true, entry("voxtrel --autostart"), false},
        {"installed copy, entry turned off", true, entry(vanished, "Hidden=true\n"), false},
        {"build copy, entry of a vanished build folder", false, entry(vanished + " --autostart"), true},
        {"build copy, entry of a vanished quoted path", false,
         entry("\"" + dir.filePath("a b/voxtrel") + "\""), true},
        {"build copy, entry of the installed copy", false, entry("voxtrel --autostart"), false},
        {"build copy, entry of another existing copy", false, entry(existing + " --autostart"), false},
    };
    // An installed "voxtrel" on PATH, for the entry that names it by its plain name.
    writeFile(dir.filePath("bin/voxtrel"), "#!/bin/sh\n");
    // A lookup on PATH accepts executable files only, so without this bit the plain name would
    // count as vanished.
    QFile::setPermissions(dir.filePath("bin/voxtrel"), QFile::ReadOwner | QFile::ExeOwner);
    // PATH belongs to the whole process, so it is saved here and put back after the loop; the
    // tests that run later would otherwise search a deleted folder.
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", dir.filePath("bin").toUtf8() + ":" + path);
    for (const Case& c : cases) {
        // The installed copy passes its own path a second time as the installed one. The build
        // copy passes an empty string, meaning that it is not installed. The program at either
        // path need not exist: the check is about the entry.
        const QString self = c.installedCopy ? QString("/usr/bin/voxtrel") : dir.filePath("build/voxtrel");
        XdgAutostartLoginItem item(self, dir.filePath("autostart"),
                                   c.installedCopy ? QString("/usr/bin/voxtrel") : QString());
        writeFile(item.filePath(), c.contents);
        EXPECT_EQ(item.isOutdated(), c.outdated) << c.what;
    }
    qputenv("PATH", path);
}

TEST(XdgAutostartLoginItemTest, LaunchAtLoginRefreshesAnOutdatedEntryAndLeavesAnOffOneOff) {
    QTemporaryDir dir;
    XdgAutostartLoginItem item("/usr/bin/voxtrel", dir.path(), QString("/usr/bin/voxtrel"));
    LaunchAtLogin launch(item);
    // With no entry there is nothing to refresh, which counts as success. True therefore does not
    // mean that a file was written.
    EXPECT_TRUE(launch.refreshIfOutdated());
    EXPECT_FALSE(QFile::exists(item.filePath())) << "an item that is off is not turned on";

    // An enabled entry for another copy's path: outdated for the installed copy, so the refresh
    // must replace it with the plain name.
    writeFile(item.filePath(), "[Desktop Entry]\nType=Application\nExec=/home/u/src/build/voxtrel\n");
    EXPECT_TRUE(launch.refreshIfOutdated());
    EXPECT_TRUE(readFile(item.filePath()).contains("\nExec=voxtrel --autostart\n"));
    EXPECT_TRUE(launch.isEnabled());
}

// An entry runs a program at each login, so a repair must not point it at a path where another
// user could put a different program. The folders above the program matter as much as the
// program's own mode.
TEST(XdgAutostartLoginItemTest, ARepairPointsTheEntryOnlyAtACopyNoOneElseCanReplace) {
    // The copy that repairs the entry: in a folder of the build tree (owned by us, closed to
    // others), in the shared temporary folder (anyone can re-create the path after a reboot), or in
    // our own folder that others may write into.
    QTemporaryDir safe(QCoreApplication::applicationDirPath() + "/autostart-XXXXXX");
    // A temporary folder is itself closed to others, so the refusal expected for it has to come
    // from looking further up, at the shared folder that holds it.
    QTemporaryDir shared;
    ASSERT_TRUE(safe.isValid() && shared.isValid());
    // Only a path so far; the folder comes into being when the program inside it is written.
    const QString groupWritable = safe.filePath("shared-with-group");
    struct Case {
        const char* what;
        QString program;
        const char* refusal; // empty: the entry is rewritten
    } cases[] = {
        {"a private folder", safe.filePath("bin/voxtrel"), ""},
        {"the temporary folder", shared.filePath("voxtrel"), "other users can change"},
        {"a folder the group may write", groupWritable + "/voxtrel", "other users can change"},
        {"a program others may write", safe.filePath("open/voxtrel"), "other users can change"},
    };
    // Creates every program first with rights for the owner alone. The two cases that need wider
    // rights are opened up afterwards, since this loop would reset the program's mode.
    for (const Case& c : cases) {
        writeFile(c.program, "#!/bin/sh\n");
        QFile::setPermissions(c.program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // Opens the folder and not the program: whoever may write into a folder can swap the files in
    // it, whatever their own mode is.
    QFile::setPermissions(groupWritable, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                             QFile::WriteGroup | QFile::ExeGroup | QFile::ReadGroup);
    QFile::setPermissions(safe.filePath("open/voxtrel"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::WriteOther);
    const QByteArray vanished = "[Desktop Entry]\nType=Application\nExec=/home/u/gone/voxtrel --autostart\n";
    // Each case has its own autostart folder with the same outdated entry, so a rewrite in one
    // cannot influence the next.
    for (const Case& c : cases) {
        QTemporaryDir autostart;
        XdgAutostartLoginItem item(c.program, autostart.path(), QString());
        writeFile(item.filePath(), vanished);
        // Must hold first. An entry that was not outdated would make refreshIfOutdated() return
        // true without any check of the program's folder.
        ASSERT_TRUE(item.isOutdated()) << c.what;
        LaunchAtLogin launch(item);
        const bool refused = *c.refusal != 0;
        EXPECT_EQ(launch.refreshIfOutdated(), !refused) << c.what;
        // A refusal must leave the entry byte for byte as it was, and a repair must have changed
        // it, so both directions are tested at once.
        EXPECT_EQ(readFile(item.filePath()) == vanished, refused) << c.what;
        EXPECT_TRUE(launch.repairRefusal().contains(c.refusal))
            << c.what << ": " << launch.repairRefusal().toStdString();
        // The refusal has to name the program, so the user can see which copy is meant.
        if (refused)
            EXPECT_TRUE(launch.repairRefusal().contains(c.program)) << c.what;
    }
}

TEST(XdgAutostartLoginItemTest, ReportsAFolderThatCannotBeCreated) {
    QTemporaryDir dir;
    // A plain file in place of a parent folder makes the creation fail for every user, root
    // included, which missing write permission would not.
    writeFile(dir.filePath("blocker"), "a file where the folder should be");
    XdgAutostartLoginItem item("/usr/bin/voxtrel", dir.filePath("blocker/autostart"));
    EXPECT_FALSE(item.setEnabled(true));
    // The error names the folder, so the message tells the user where to look.
    EXPECT_TRUE(item.lastError().contains(dir.filePath("blocker/autostart")));
    EXPECT_FALSE(item.isEnabled());
}

// An Exec value passes two layers of escaping. In a quoted argument $ needs a backslash, and the
// entry file's string rules double that backslash, so the file holds a\\$b. A percent sign
// introduces a field code and is doubled, but needs no quotes. A plain path stays as it is.
TEST(XdgAutostartLoginItemTest, QuotesExecValues) {
    EXPECT_EQ(XdgAutostartLoginItem::execValue("/usr/bin/voxtrel"), "/usr/bin/voxtrel");
    EXPECT_EQ(XdgAutostartLoginItem::execValue("/opt/a b/voxtrel"), "\"/opt/a b/voxtrel\"");
    EXPECT_EQ(XdgAutostartLoginItem::execValue("/opt/a$b/v"), "\"/opt/a\\\\$b/v\"");
    EXPECT_EQ(XdgAutostartLoginItem::execValue("/opt/100%/v"), "/opt/100%%/v");
}

// The desktop's name picks the tool, and the tool must also be installed. The name may be a list
// separated by colons, as in ubuntu:GNOME. pavucontrol is the fallback for the microphone page
// alone, so a keyboard page without the desktop's own tool opens nothing.
TEST(DesktopSettingsLauncherTest, StartsTheDesktopsOwnToolWithoutAShell) {
    struct Case {
        const char* desktop;
        SettingsPage page;
        QStringList installed;
        // Holds the bare program name; the lookup below puts /usr/bin/ in front, and the check
        // does the same.
        DesktopSettingsLauncher::Command expected; // empty program: nothing opens
    };
    const Case cases[] = {
        {"ubuntu:GNOME",
         SettingsPage::microphone,
         {"gnome-control-center", "pavucontrol"},
         {"gnome-control-center", {"sound"}}},
        {"GNOME", SettingsPage::keyboard, {"gnome-control-center"}, {"gnome-control-center", {"keyboard"}}},
        {"KDE",
         SettingsPage::keyboard,
         {"systemsettings", "gnome-control-center"},
         {"systemsettings", {"kcm_keys"}}},
        {"KDE", SettingsPage::microphone, {"systemsettings5"}, {"systemsettings5", {"kcm_pulseaudio"}}},
        {"XFCE",
         SettingsPage::microphone,
         {"pavucontrol", "gnome-control-center"},
         {"pavucontrol", {"--tab=4"}}},
        // The running desktop decides, not what is installed.
        {"GNOME", SettingsPage::microphone, {"systemsettings"}, {}},
        {"GNOME", SettingsPage::microphone, {"systemsettings", "pavucontrol"}, {"pavucontrol", {"--tab=4"}}},
        {"KDE", SettingsPage::keyboard, {"gnome-control-center"}, {}},
        {"", SettingsPage::accessibility, {"systemsettings"}, {}},
        {"openbox",
         SettingsPage::microphone,
         {"systemsettings", "pavucontrol"},
         {"pavucontrol", {"--tab=4"}}},
        {"openbox", SettingsPage::keyboard, {"gnome-control-center"}, {}},
    };
    for (const Case& c : cases) {
        std::vector<DesktopSettingsLauncher::Command> started;
        DesktopSettingsLauncher launcher(
            c.desktop,
            [&](const QString& program) {
                // An empty path means not installed, and the launcher then has to pass over that
                // tool.
                return c.installed.contains(program) ? "/usr/bin/" + program : QString();
            },
            [&](const QString& path, const QStringList& arguments) {
                // Path and arguments arrive separately, as they would go to a process without a
                // shell in between. Reporting success ends the search, so at most one command may
                // be recorded.
                started.push_back({path, arguments});
                return true;
            });
        const bool opened = launcher.open(c.page);
        EXPECT_EQ(opened, !c.expected.program.isEmpty()) << c.desktop;
        if (opened) {
            // Fatal, because started[0] is read below. It also proves that open() did not go on to
            // a second tool after the first had started.
            ASSERT_EQ(started.size(), 1u);
            EXPECT_EQ(started[0].program, "/usr/bin/" + c.expected.program) << c.desktop;
            EXPECT_EQ(started[0].arguments, c.expected.arguments) << c.desktop;
        }
    }
}

// Here every tool is found but only pavucontrol starts. Being installed is not enough: a failed
// start must lead on to the next candidate.
TEST(DesktopSettingsLauncherTest, FallsBackWhenAToolFailsToStart) {
    QStringList tried;
    DesktopSettingsLauncher launcher(
        "GNOME", [](const QString& program) { return "/usr/bin/" + program; },
        [&](const QString& path, const QStringList&) {
            tried.append(path);
            return path.endsWith("pavucontrol");
        });
    EXPECT_TRUE(launcher.open(SettingsPage::microphone));
    // The order matters as well: the desktop's own tool is tried first, the general mixer only
    // after it failed.
    EXPECT_EQ(tried, (QStringList{"/usr/bin/gnome-control-center", "/usr/bin/pavucontrol"}));
}

} // namespace
} // namespace kelvo
