// The wlroots backends against the test services' headless sway: the toplevel list names the
// focused native window's app id, and the virtual keyboard types the terminal paste chord into
// foot, which then pastes what the user's clipboard holds.
#include "Platform/Desktop/DesktopEntryIndex.h"
#include "Platform/Wayland/SwayIpc.h"
#include "Platform/Wayland/WaylandConnection.h"
#include "Platform/Wayland/WaylandKeyInjector.h"
#include "Platform/Wayland/WlrToplevelWorkspace.h"
#include "Platform/Wayland/WlrVirtualKeyboard.h"
#include "support/EventLoopWait.h"
#include "support/ServiceSkip.h"
#include "support/SwaySession.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <functional>

namespace kelvo {
namespace {

using test::waitFor;

QByteArray fileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(SwayBackendsSystemTest, TheFocusedAppIsKnownAndTheVirtualKeyboardPastesIntoIt) {
    if (!test::SwaySession::available())
        KELVO_SKIP_WITHOUT_SERVICE("needs the test services' headless sway (KELVO_SWAY_*)");
    test::SwaySession sway;
    ASSERT_TRUE(sway.valid());
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid() && sway.give(work.path()));

    QString error;
    auto connection = WaylandConnection::open(sway.waylandSocket(), &error);
    ASSERT_TRUE(connection) << error.toStdString();
    const DesktopEntryIndex entries(QStringList{});
    WlrToplevelWorkspace workspace(connection.get(), entries);
    ASSERT_TRUE(workspace.frontmostUnavailableReason().isEmpty())
        << workspace.frontmostUnavailableReason().toStdString();
    QStringList activated;
    QObject::connect(&workspace, &Workspace::applicationActivated,
                     [&](const RunningApplication& application) { activated << application.bundleID; });

    // The virtual keyboard comes first, as in the app, which makes it at start. The headless seat
    // has no other keyboard: a client learns of the seat's first one from a capabilities event and
    // only then asks for its wl_keyboard, so keys sent right after the keyboard appeared are lost
    // for clients that were already running (foot got Return but not the paste chord).
    auto keyboard = std::make_unique<WlrVirtualKeyboard>(connection.get());
    ASSERT_TRUE(keyboard->problem().isEmpty()) << keyboard->problem().toStdString();

    // A terminal that writes the first line it reads to a file (whole: it appears when written).
    const QString received = QDir(work.path()).filePath(QStringLiteral("line.txt"));
    QProcess terminal;
    sway.prepare(
        terminal, QStringLiteral("foot"),
        {QStringLiteral("--app-id=foot"), QStringLiteral("sh"), QStringLiteral("-c"),
         QStringLiteral("IFS= read -r line; printf %s \"$line\" > '%1.part'; mv '%1.part' '%1'; sleep 30")
             .arg(received)},
        {QStringLiteral("HOME=") + work.path()});
    terminal.start();
    ASSERT_TRUE(terminal.waitForStarted(5000));
    ASSERT_TRUE(waitFor([&] { return workspace.frontmostApplication().has_value(); }, 10000))
        << "no focused toplevel; sway says: " << sway.focusedAppID().toStdString();
    EXPECT_EQ(workspace.frontmostApplication()->bundleID, QStringLiteral("foot"));
    EXPECT_EQ(activated, QStringList{QStringLiteral("foot")});
    EXPECT_TRUE(workspace.runningApplications().contains(*workspace.frontmostApplication()));
    waitFor([] { return false; }, 500); // the shell inside has started

    // wl-copy hands the selection to a process of its own; wait until the compositor offers it.
    sway.run(QStringLiteral("wl-copy"), {}, {}, "pasted by the virtual keyboard");
    ASSERT_TRUE(waitFor(
        [&] {
            return sway.run(QStringLiteral("wl-paste"), {QStringLiteral("--no-newline")}) ==
                   QLatin1String("pasted by the virtual keyboard");
        },
        5000));
    WaylandKeyInjector injector({std::move(keyboard), nullptr, {}, [&] {
                                     const auto front = workspace.frontmostApplication();
                                     return front ? front->bundleID : QString();
                                 }});
    EXPECT_EQ(injector.focusedFamily(), ClipboardChords::Family::terminal);
    ASSERT_TRUE(injector.postPaste());
    // The terminal fetches the pasted text from the clipboard's owner before it inserts it; Return
    // follows later, as in the app's paste timeline.
    waitFor([] { return false; }, 400);
    ASSERT_TRUE(injector.postReturn());
    // The shell writes the file once Return ended the line, empty when the paste did not arrive.
    EXPECT_TRUE(waitFor([&] { return QFile::exists(received); }, 10000)) << "Return did not reach foot";
    EXPECT_EQ(fileBytes(received), QByteArray("pasted by the virtual keyboard"));

    terminal.terminate();
    terminal.waitForFinished(3000);

    // foot under an app id of its own: sway's IPC names the process behind the window, which is
    // still foot, so it still gets the terminal chord.
    QProcess renamed;
    sway.prepare(renamed, QStringLiteral("foot"),
                 {QStringLiteral("--app-id=notes"), QStringLiteral("sleep"), QStringLiteral("30")},
                 {QStringLiteral("HOME=") + work.path()});
    renamed.start();
    ASSERT_TRUE(renamed.waitForStarted(5000));
    ASSERT_TRUE(waitFor(
        [&] {
            const auto front = workspace.frontmostApplication();
            return front && front->bundleID == QLatin1String("notes");
        },
        10000));
    const SwayIpc ipc(sway.ipcSocket());
    WaylandKeyInjector byProcess({nullptr,
                                  nullptr,
                                  {},
                                  [] { return QStringLiteral("notes"); },
                                  [&] { return ipc.focusedProcessID(); }});
    EXPECT_EQ(byProcess.focusedFamily(), ClipboardChords::Family::terminal);
    renamed.terminate();
    renamed.waitForFinished(3000);
}

} // namespace
} // namespace kelvo
