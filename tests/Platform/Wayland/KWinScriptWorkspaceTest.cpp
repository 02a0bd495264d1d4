// The KDE workspace against a fake KWin on a private session bus: the script is loaded and run
// through KWin's scripting interface, KWin's reports move the frontmost application, and reports
// from anyone else are refused.
#include "Platform/Wayland/KWinScriptWorkspace.h"

#include "Platform/Desktop/DesktopEntryIndex.h"
#include "support/EventLoopWait.h"
#include "support/PrivateSessionBus.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingReply>
#include <QDBusVirtualObject>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>

namespace kelvo {
namespace {

using test::waitFor;

// KWin's scripting interface: loads a script file (keeping its text), runs it, unloads it.
class FakeKWin final : public QDBusVirtualObject {
public:
    // The handler is registered before the service name is taken, so a client that sees
    // org.kde.KWin appear finds it answering. SubPath on "/" sends calls for any path to this one
    // object, both the scripting calls and those to a single script's path.
    explicit FakeKWin(QDBusConnection bus) : m_bus(std::move(bus)) {
        m_bus.registerVirtualObject(QStringLiteral("/"), this, QDBusConnection::SubPath);
        m_bus.registerService(QStringLiteral("org.kde.KWin"));
    }
    QString introspect(const QString&) const override { return {}; }
    // Returning true means the reply was sent here; false leaves it to QtDBus to answer with an
    // error, so a call this fake does not know fails at the caller instead of hanging.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.member() == QLatin1String("loadScript")) {
            QFile file(message.arguments().value(0).toString());
            // The text is read while the load call is being answered, so it can be checked later
            // whatever becomes of the file. An unreadable file leaves it empty, and the test's
            // check for the bus name then fails.
            script = file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
            plugin = message.arguments().value(1).toString();
            // The 7 is the script's number. Only a run call to /Scripting/Script7 is counted
            // below, so `runs` goes up only when the caller builds the path from this reply.
            connection.send(message.createReply(7));
            return true;
        }
        // Answers true whether or not a script was loaded, and records each call, so an unload
        // made before the first load is counted too.
        if (message.member() == QLatin1String("unloadScript")) {
            unloaded << message.arguments().value(0).toString();
            connection.send(message.createReply(true));
            return true;
        }
        if (message.member() == QLatin1String("run") &&
            message.path() == QLatin1String("/Scripting/Script7")) {
            ++runs;
            connection.send(message.createReply());
            return true;
        }
        return false;
    }

    // A report as the script sends it with callDBus().
    void report(const QString& service, const QString& desktopFile, const QString& windowClass) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            service, QStringLiteral("/com/brisklander/kelvo/ActiveWindow"),
            QStringLiteral("com.brisklander.kelvo.ActiveWindow"), QStringLiteral("Activated"));
        call << desktopFile << windowClass;
        // Sent on the connection that owns org.kde.KWin, which is what sets it apart from the
        // forged call in the test. The reply is not looked at; callers wait for the effect.
        m_bus.asyncCall(call);
    }

    QString script;
    QString plugin;
    QStringList unloaded;
    int runs = 0;

private:
    QDBusConnection m_bus;
};

TEST(KWinScriptWorkspaceTest, KWinsReportsMoveTheFrontmostAppAndOthersAreRefused) {
    test::PrivateSessionBus bus;
    ASSERT_TRUE(bus.error().isEmpty()) << bus.error().toStdString();
    FakeKWin kwin(bus.connect(QStringLiteral("kwin")));
    const DesktopEntryIndex entries(QStringList{});
    QDBusConnection app = bus.connect(QStringLiteral("app"));
    QList<RunningApplication> activated;
    {
        // The workspace lives in its own block because its destruction is what brings the second
        // unload, checked after the block.
        KWinScriptWorkspace workspace(app, entries);
        QObject::connect(&workspace, &Workspace::applicationActivated,
                         [&](const RunningApplication& a) { activated << a; });
        ASSERT_TRUE(waitFor([&] { return kwin.runs == 1; }))
            << workspace.frontmostUnavailableReason().toStdString();
        EXPECT_TRUE(workspace.frontmostUnavailableReason().isEmpty());
        EXPECT_EQ(kwin.plugin, QStringLiteral("kelvo-active-window"));
        // The unique bus name of `app` has to be in the script text, since the script can only
        // address its reports to a name it was given.
        EXPECT_TRUE(kwin.script.contains(app.baseService())) << "the script reports to this connection";
        EXPECT_FALSE(workspace.frontmostApplication());

        kwin.report(app.baseService(), QStringLiteral("org.kde.kate"), QStringLiteral("kate"));
        ASSERT_TRUE(waitFor([&] { return activated.size() == 1; }));
        EXPECT_EQ(activated.front().bundleID, QStringLiteral("org.kde.kate"));
        EXPECT_EQ(workspace.frontmostApplication()->bundleID, QStringLiteral("org.kde.kate"));

        // Another client on the bus cannot pose as KWin.
        QDBusConnection other = bus.connect(QStringLiteral("other"));
        // Same path, interface, member and argument types as a real report, so only the sender
        // differs and only the sender can be the reason for the error.
        QDBusMessage forged = QDBusMessage::createMethodCall(
            app.baseService(), QStringLiteral("/com/brisklander/kelvo/ActiveWindow"),
            QStringLiteral("com.brisklander.kelvo.ActiveWindow"), QStringLiteral("Activated"));
        forged << QStringLiteral("evil") << QStringLiteral("evil");
        QDBusPendingCall reply = other.asyncCall(forged);
        // The error reply shows that the call has been dealt with; checking the frontmost app
        // earlier could pass merely because the call had not arrived.
        ASSERT_TRUE(waitFor([&] { return reply.isFinished(); }));
        EXPECT_TRUE(reply.isError());
        EXPECT_EQ(workspace.frontmostApplication()->bundleID, QStringLiteral("org.kde.kate"));

        // No active window, then the same app again: it counts as activated again.
        kwin.report(app.baseService(), QString(), QString());
        ASSERT_TRUE(waitFor([&] { return !workspace.frontmostApplication(); }));
        // With no desktop file the window class becomes the id, so this report adds "kate" beside
        // "org.kde.kate". Both stay listed as running, which gives the 2 below.
        kwin.report(app.baseService(), QString(), QStringLiteral("kate"));
        ASSERT_TRUE(waitFor([&] { return activated.size() == 2; }));
        EXPECT_EQ(workspace.runningApplications().size(), 2) << "kate by desktop file and by window class";
    }
    // The unload travels as a bus message, so it may reach the fake only after the workspace is
    // gone.
    EXPECT_TRUE(waitFor([&] { return kwin.unloaded.size() == 2; }))
        << "unloaded before loading and at the end";
}

TEST(KWinScriptWorkspaceTest, WithoutKWinItSaysSo) {
    test::PrivateSessionBus bus;
    ASSERT_TRUE(bus.error().isEmpty());
    const DesktopEntryIndex entries(QStringList{});
    KWinScriptWorkspace workspace(bus.connect(QStringLiteral("app")), entries);
    // Nothing owns org.kde.KWin on this bus. The reason may come only after a bus round trip,
    // hence the wait instead of a direct check.
    EXPECT_TRUE(waitFor([&] { return !workspace.frontmostUnavailableReason().isEmpty(); }));
    EXPECT_FALSE(workspace.frontmostApplication());
}

} // namespace
} // namespace kelvo
