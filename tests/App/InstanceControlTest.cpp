// The instance control over a private session bus: the running instance's service and the client
// a second `voxtrel --toggle` uses, each on its own connection as two processes would be.
#include "App/InstanceControlClient.h"
#include "App/InstanceControlService.h"
#include "support/EventLoopWait.h"
#include "support/PrivateSessionBus.h"
#include "support/ServiceSkip.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFuture>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <gtest/gtest.h>

namespace kelvo {
namespace {

using Client = InstanceControlClient;

// The client blocks on its call, so it runs on another thread while this one serves the bus.
Client::Result sendFromAnotherThread(const QDBusConnection& connection, InstanceCommand command) {
    QFuture<Client::Result> future =
        QtConcurrent::run([connection, command] { return Client::send(connection, command, 5000); });
    QElapsedTimer timer;
    timer.start();
    while (!future.isFinished() && timer.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return future.result();
}

class InstanceControlTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!bus.isRunning())
            KELVO_SKIP_WITHOUT_SERVICE(bus.error().toStdString());
    }
    test::PrivateSessionBus bus;
};

TEST_F(InstanceControlTest, EveryCommandReachesThePublishedInstance) {
    QList<InstanceCommand> received;
    InstanceControlService service(bus.connect("instance"), [&](InstanceCommand c) { received << c; });
    QString error;
    ASSERT_TRUE(service.publish(&error)) << error.toStdString();

    const QDBusConnection caller = bus.connect("caller");
    const QList<InstanceCommand> sent{InstanceCommand::toggle, InstanceCommand::cancel,
                                      InstanceCommand::cycleMode, InstanceCommand::open,
                                      InstanceCommand::toggle};
    for (InstanceCommand command : sent) {
        const Client::Result result = sendFromAnotherThread(caller, command);
        EXPECT_EQ(result.outcome, Client::Outcome::delivered) << result.error.toStdString();
    }
    EXPECT_EQ(received, sent);
}

TEST_F(InstanceControlTest, ASecondInstanceCannotTakeTheNameAndNoInstanceMeansNotRunning) {
    const QDBusConnection caller = bus.connect("caller");
    EXPECT_EQ(sendFromAnotherThread(caller, InstanceCommand::toggle).outcome, Client::Outcome::notRunning)
        << "nothing is started by bus activation";

    int firstCalls = 0;
    auto first = std::make_unique<InstanceControlService>(bus.connect("first"),
                                                          [&](InstanceCommand) { ++firstCalls; });
    ASSERT_TRUE(first->publish());
    InstanceControlService second(bus.connect("second"), [](InstanceCommand) { FAIL() << "not published"; });
    QString error;
    EXPECT_FALSE(second.publish(&error));
    EXPECT_TRUE(error.contains(InstanceControlService::serviceName())) << error.toStdString();
    EXPECT_EQ(sendFromAnotherThread(caller, InstanceCommand::open).outcome, Client::Outcome::delivered);
    EXPECT_EQ(firstCalls, 1);

    // The first instance quits: its name goes with it.
    first.reset();
    EXPECT_EQ(sendFromAnotherThread(caller, InstanceCommand::open).outcome, Client::Outcome::notRunning);
}

// A command the instance could not carry out (a dictation that could not start) reaches the caller
// as a refusal with the reason, also when the instance knows only a moment later.
TEST_F(InstanceControlTest, ACommandThatDidNotWorkIsRefusedWithTheReason) {
    InstanceControlService service(
        bus.connect("instance"), [](InstanceCommand command, const InstanceControlService::Reply& reply) {
            if (command != InstanceCommand::toggle) {
                reply({});
                return;
            }
            QTimer::singleShot(200, [reply] { reply(QStringLiteral("No microphone is connected.")); });
        });
    ASSERT_TRUE(service.publish());
    const QDBusConnection caller = bus.connect("caller");
    const Client::Result toggled = sendFromAnotherThread(caller, InstanceCommand::toggle);
    EXPECT_EQ(toggled.outcome, Client::Outcome::refused);
    EXPECT_EQ(toggled.error, QStringLiteral("No microphone is connected."));
    EXPECT_EQ(sendFromAnotherThread(caller, InstanceCommand::open).outcome, Client::Outcome::delivered);
}

// Quitting starts: the name is given up at once, though the quitting instance lives on for a while,
// so the next `voxtrel --toggle` finds no instance and a fresh one can take the name.
TEST_F(InstanceControlTest, AWithdrawnInstanceIsNotReachedAndAFreshOneTakesTheName) {
    const QDBusConnection caller = bus.connect("caller");
    int quittingCalls = 0;
    InstanceControlService quitting(bus.connect("quitting"), [&](InstanceCommand) { ++quittingCalls; });
    ASSERT_TRUE(quitting.publish());
    quitting.withdraw();
    EXPECT_EQ(sendFromAnotherThread(caller, InstanceCommand::toggle).outcome, Client::Outcome::notRunning);

    int freshCalls = 0;
    InstanceControlService fresh(bus.connect("fresh"), [&](InstanceCommand) { ++freshCalls; });
    QString error;
    ASSERT_TRUE(fresh.publish(&error)) << error.toStdString();
    EXPECT_EQ(sendFromAnotherThread(caller, InstanceCommand::toggle).outcome, Client::Outcome::delivered);
    EXPECT_EQ(freshCalls, 1);
    EXPECT_EQ(quittingCalls, 0);
    quitting.withdraw(); // a second time changes nothing for the fresh instance
    EXPECT_EQ(sendFromAnotherThread(caller, InstanceCommand::open).outcome, Client::Outcome::delivered);
    EXPECT_EQ(freshCalls, 2);
}

// A bus that was never there, and one that went away after the connection was made (the daemon
// ended): both the client and the service fail and say why, never with an empty reason.
TEST(InstanceControlClientTest, AnUnreachableBusIsAFailureWithTheReason) {
    const QDBusConnection nowhere = QDBusConnection::connectToBus(
        QStringLiteral("unix:path=/nonexistent/kelvo-bus"), QStringLiteral("nowhere"));
    auto gone = std::make_unique<test::PrivateSessionBus>();
    if (!gone->isRunning())
        KELVO_SKIP_WITHOUT_SERVICE(gone->error().toStdString());
    const QDBusConnection ended = QDBusConnection::connectToBus(gone->address(), QStringLiteral("ended"));
    ASSERT_TRUE(ended.isConnected());
    gone.reset();
    ASSERT_TRUE(test::waitFor([&] { return !ended.isConnected(); }));

    for (const QDBusConnection& connection : {nowhere, ended}) {
        const Client::Result result = Client::send(connection, InstanceCommand::toggle);
        EXPECT_EQ(result.outcome, Client::Outcome::failed);
        EXPECT_TRUE(result.error.startsWith(QStringLiteral("The session bus is not reachable (")))
            << result.error.toStdString();
        EXPECT_FALSE(result.error.contains(QStringLiteral("()"))) << result.error.toStdString();

        InstanceControlService service(connection, [](InstanceCommand) {});
        QString error;
        EXPECT_FALSE(service.publish(&error));
        EXPECT_FALSE(error.contains(QStringLiteral("()"))) << error.toStdString();
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("nowhere"));
    QDBusConnection::disconnectFromBus(QStringLiteral("ended"));
}

} // namespace
} // namespace kelvo
