#include "Platform/Desktop/DesktopEntryIndex.h"
#include "Platform/X11/X11Connection.h"
#include "Platform/X11/X11SelectionReader.h"
#include "Platform/X11/X11WindowProperties.h"
#include "Platform/X11/X11Workspace.h"
#include "X11DisplayTest.h"
#include "X11TestSupport.h"

#include <QApplication>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kelvo {
namespace {

using test::KeyRecordingWindow;
using test::runTool;
using test::waitUntil;

QCoro::Task<void> collect(QCoro::Task<std::optional<QString>> task,
                          std::optional<std::optional<QString>>* out) {
    *out = co_await task;
}

class X11WorkspaceSystemTest : public test::X11DisplayTest {
protected:
    void SetUp() override {
        X11DisplayTest::SetUp();
        if (!displayReady())
            return;
        // One installed entry naming the test window's class, beside the system's own entries.
        QFile file(apps.filePath("org.example.Recorder.desktop"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[Desktop Entry]\nType=Application\nName=Key Recorder\nStartupWMClass=KelvoTestWindow\n");
        file.close();
        entries = std::make_unique<DesktopEntryIndex>(QStringList{apps.path()} +
                                                      DesktopEntryIndex::standardApplicationDirs());
        workspace = std::make_unique<X11Workspace>(connection.get(), *entries);
    }

    QTemporaryDir apps;
    std::unique_ptr<DesktopEntryIndex> entries;
    std::unique_ptr<X11Workspace> workspace;
};

TEST_F(X11WorkspaceSystemTest, FollowsTheActiveApplication) {
    const RunningApplication recorder{"org.example.Recorder", "Key Recorder"};
    const RunningApplication xtermApp{"debian-xterm", "XTerm"};
    QList<RunningApplication> activated;
    QObject::connect(workspace.get(), &Workspace::applicationActivated,
                     [&](const RunningApplication& application) { activated.append(application); });

    KeyRecordingWindow window;
    window.focus();
    ASSERT_TRUE(waitUntil([&] { return workspace->frontmostApplication() == recorder; }));

    QProcess xterm;
    xterm.start("xterm", {"-e", "sleep", "30"});
    ASSERT_TRUE(xterm.waitForStarted());
    ASSERT_TRUE(waitUntil([&] { return workspace->frontmostApplication() == xtermApp; }, 5000));
    ASSERT_TRUE(waitUntil([&] { return !activated.isEmpty() && activated.last() == xtermApp; }));

    const QList<RunningApplication> running = workspace->runningApplications();
    EXPECT_TRUE(running.contains(recorder));
    EXPECT_TRUE(running.contains(xtermApp));

    window.focus();
    ASSERT_TRUE(waitUntil([&] { return activated.last() == recorder; }));
    xterm.kill();
    xterm.waitForFinished();
}

TEST_F(X11WorkspaceSystemTest, ReturningFromAWindowWithoutAppIdCountsAsActivation) {
    const RunningApplication recorder{"org.example.Recorder", "Key Recorder"};
    QList<RunningApplication> activated;
    QObject::connect(workspace.get(), &Workspace::applicationActivated,
                     [&](const RunningApplication& application) { activated.append(application); });
    KeyRecordingWindow window;
    KeyRecordingWindow anonymous; // the desktop or a pop-up: nothing names its application
    xcb_delete_property(anonymous.connection(), anonymous.id(), XCB_ATOM_WM_CLASS);
    xcb_flush(anonymous.connection());

    window.focus();
    ASSERT_TRUE(waitUntil([&] { return activated.size() == 1; }));
    EXPECT_EQ(activated.last(), recorder);
    anonymous.focus();
    ASSERT_TRUE(waitUntil([&] { return !workspace->frontmostApplication().has_value(); }));
    test::pump(100);
    EXPECT_EQ(activated.size(), 1);
    // Back in the same application: its rule must apply again.
    window.focus();
    ASSERT_TRUE(waitUntil([&] { return activated.size() == 2; }));
    EXPECT_EQ(activated.last(), recorder);
}

TEST_F(X11WorkspaceSystemTest, ApplicationIdPropertyWinsOverWindowClass) {
    KeyRecordingWindow window;
    const QByteArray id("org.example.Declared");
    xcb_change_property(window.connection(), XCB_PROP_MODE_REPLACE, window.id(),
                        connection->atom("_GTK_APPLICATION_ID"), connection->atom("UTF8_STRING"), 8,
                        uint32_t(id.size()), id.constData());
    window.focus();
    ASSERT_TRUE(waitUntil([&] { return workspace->frontmostApplication().has_value(); }));
    EXPECT_EQ(workspace->frontmostApplication()->bundleID, "org.example.Declared");
    EXPECT_EQ(workspace->frontmostApplication()->name, "KelvoTestWindow");
}

TEST_F(X11WorkspaceSystemTest, PrimarySelectionCountsOnlyWhenTheFocusedAppOwnsIt) {
    X11SelectionReader reader(connection.get(), nullptr);

    QLineEdit field;
    field.setText("alpha beta gamma");
    field.show();
    field.activateWindow();
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == &field; }));
    // Select "beta" from the keyboard, which makes the field's client own PRIMARY.
    field.setCursorPosition(10);
    runTool("xdotool", {"key", "ctrl+shift+Left"});
    ASSERT_TRUE(waitUntil([&] { return field.selectedText() == "beta"; }));
    test::pump(200);
    std::optional<std::optional<QString>> selected;
    auto run = collect(reader.selectedText(), &selected);
    ASSERT_TRUE(waitUntil([&] { return selected.has_value(); }));
    EXPECT_EQ(*selected, QString("beta"));

    // Another program's PRIMARY selection is not the focused app's selection.
    runTool("xclip", {"-selection", "primary", "-i"}, "someone else's");
    test::pump(200);
    EXPECT_EQ(reader.primaryOfFocusedWindow(), std::nullopt);
}

} // namespace
} // namespace kelvo
