// The "Voxtrel is listening" notice against a notification server of the test's own, on a private
// session bus: what it asks the server to show, its Stop button, and closing it.
#include "App/ListeningNotification.h"

#include "support/EventLoopWait.h"
#include "support/PrivateSessionBus.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QVariantMap>

#include <gtest/gtest.h>

namespace kelvo {
namespace {

// Answers Notify and CloseNotification as a desktop's notification server does, and remembers them.
class FakeNotificationServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Shown {
        QString appName;
        uint replacesId;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
        int timeout;
    };
    QList<Shown> shown;
    QList<uint> closed;

public slots:
    Q_SCRIPTABLE uint Notify(const QString& appName, uint replacesId, const QString&, const QString& summary,
                             const QString& body, const QStringList& actions, const QVariantMap& hints,
                             int timeout) {
        shown.append({appName, replacesId, summary, body, actions, hints, timeout});
        return 41;
    }
    Q_SCRIPTABLE void CloseNotification(uint id) { closed.append(id); }
    Q_SCRIPTABLE QStringList GetCapabilities() { return {QStringLiteral("actions"), QStringLiteral("body")}; }
};

TEST(ListeningNotificationTest, ShowsTheNoticeWithStopAndGoesAwayWithTheRecording) {
    test::PrivateSessionBus bus;
    ASSERT_TRUE(bus.isRunning()) << bus.error().toStdString();
    QDBusConnection desktop = bus.connect(QStringLiteral("desktop"));
    FakeNotificationServer server;
    ASSERT_TRUE(desktop.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &server,
                                       QDBusConnection::ExportScriptableSlots));
    ASSERT_TRUE(desktop.registerService(QStringLiteral("org.freedesktop.Notifications")));

    int stops = 0;
    ListeningNotification notice(bus.connect(QStringLiteral("app")), [&] { ++stops; });
    notice.show(QStringLiteral("voxtrel --toggle"));
    ASSERT_TRUE(test::waitFor([&] { return !server.shown.isEmpty(); }, 5000));
    const FakeNotificationServer::Shown& shown = server.shown.first();
    EXPECT_EQ(shown.appName, QStringLiteral("Voxtrel"));
    EXPECT_EQ(shown.summary, QStringLiteral("Voxtrel is listening"));
    EXPECT_TRUE(shown.body.contains(QStringLiteral("“voxtrel --toggle”"))) << shown.body.toStdString();
    EXPECT_EQ(shown.actions, (QStringList{QStringLiteral("stop"), QStringLiteral("Stop")}));
    EXPECT_EQ(shown.timeout, 0) << "it stays until the recording ends";
    EXPECT_EQ(shown.hints.value(QStringLiteral("urgency")).value<uchar>(), 2);

    // Another notice's button, and another button of ours, do nothing.
    const auto invoke = [&](uint id, const QString& action) {
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                                         QStringLiteral("org.freedesktop.Notifications"),
                                                         QStringLiteral("ActionInvoked"));
        signal << id << action;
        desktop.send(signal);
    };
    invoke(40, QStringLiteral("stop"));
    invoke(41, QStringLiteral("default"));
    // Stop on ours stops the recording and takes the notice away.
    invoke(41, QStringLiteral("stop"));
    ASSERT_TRUE(test::waitFor([&] { return stops > 0; }, 5000));
    EXPECT_EQ(stops, 1);
    ASSERT_TRUE(test::waitFor([&] { return !server.closed.isEmpty(); }, 5000));
    EXPECT_EQ(server.closed, QList<uint>{41});

    // A recording that ends otherwise closes its notice too, even one that ends before the server
    // has said which notice it shows.
    notice.show(QStringLiteral("voxtrel --toggle"));
    notice.close();
    ASSERT_TRUE(test::waitFor([&] { return server.closed.size() == 2; }, 5000));
    EXPECT_EQ(stops, 1);
}

} // namespace
} // namespace kelvo

#include "ListeningNotificationTest.moc"
