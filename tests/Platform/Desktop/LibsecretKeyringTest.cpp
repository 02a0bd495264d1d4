// The libsecret keyring against a real Secret Service: gnome-keyring-daemon on a private session
// bus (dbus-daemon) with a fresh login keyring in the test's own home folder.
#include "Platform/Desktop/LibsecretKeyring.h"

#include "support/PrivateSessionBus.h"
#include "support/ServiceSkip.h"

#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

using kelvo::LibsecretKeyring;

namespace {

class LibsecretKeyringTest : public ::testing::Test {
protected:
    void SetUp() override {
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon"));
        if (daemon.isEmpty() || QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty())
            KELVO_SKIP_WITHOUT_SERVICE(
                "needs dbus-daemon and gnome-keyring-daemon (scripts/install-deps.sh)");
        // A bus of our own without service activation, so that nothing but the daemon started
        // below can answer for the Secret Service.
        ASSERT_TRUE(m_dir.isValid());
        m_bus = std::make_unique<kelvo::test::PrivateSessionBus>();
        ASSERT_TRUE(m_bus->isRunning()) << m_bus->error().toStdString();
        // libsecret connects to the session bus on first use, so the address is set before it.
        qputenv("DBUS_SESSION_BUS_ADDRESS", m_bus->address().toUtf8());
        m_daemonPath = daemon;
    }

    void TearDown() override {
        if (m_keyring.state() != QProcess::NotRunning) {
            m_keyring.terminate();
            if (!m_keyring.waitForFinished(3000)) {
                m_keyring.kill();
                m_keyring.waitForFinished(2000);
            }
        }
        m_bus.reset();
    }

    // Starts the keyring daemon, which creates and unlocks a login keyring with the password it
    // reads from its input.
    void startKeyring() {
        // The daemon keeps its control socket in the runtime folder.
        QDir(m_dir.path()).mkpath(QStringLiteral("runtime"));
        QFile::setPermissions(m_dir.filePath(QStringLiteral("runtime")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.filePath(QStringLiteral("runtime")));
        m_keyring.setProcessEnvironment(env);
        m_keyring.start(m_daemonPath, {QStringLiteral("--foreground"), QStringLiteral("--components=secrets"),
                                       QStringLiteral("--unlock")});
        ASSERT_TRUE(m_keyring.waitForStarted(5000));
        m_keyring.write("kelvo-test-password");
        ASSERT_TRUE(m_keyring.waitForBytesWritten(5000));
        m_keyring.closeWriteChannel();
        QElapsedTimer timer;
        timer.start();
        while (!m_ring.isAvailable() && timer.elapsed() < 10000)
            QThread::msleep(100);
        ASSERT_TRUE(m_ring.isAvailable())
            << "the keyring daemon did not come up (state " << m_keyring.state() << ", exit "
            << m_keyring.exitCode() << "): " << m_keyring.readAllStandardError().toStdString()
            << m_keyring.readAllStandardOutput().toStdString();
    }

    QTemporaryDir m_dir;
    std::unique_ptr<kelvo::test::PrivateSessionBus> m_bus;
    QProcess m_keyring;
    QString m_daemonPath;
    LibsecretKeyring m_ring;
};

TEST_F(LibsecretKeyringTest, StoresReadsAndRemovesSecretsPerEntry) {
    EXPECT_FALSE(m_ring.isAvailable()) << "a bus without a Secret Service";
    startKeyring();

    QString error;
    EXPECT_EQ(m_ring.read(QStringLiteral("openai-api-key"), &error), std::nullopt);
    ASSERT_TRUE(
        m_ring.write(QStringLiteral("openai-api-key"), QStringLiteral("sk-\u00e9t\u00e9-0123456789"), &error))
        << error.toStdString();
    ASSERT_TRUE(m_ring.write(QStringLiteral("anthropic-api-key"), QStringLiteral("sk-ant"), &error))
        << error.toStdString();
    ASSERT_TRUE(m_ring.write(QStringLiteral("openai-api-key"), QStringLiteral("sk-replaced"), &error));
    EXPECT_EQ(m_ring.read(QStringLiteral("openai-api-key"), &error), QStringLiteral("sk-replaced"));
    EXPECT_EQ(m_ring.read(QStringLiteral("anthropic-api-key"), &error), QStringLiteral("sk-ant"));

    EXPECT_TRUE(m_ring.remove(QStringLiteral("openai-api-key"), &error)) << error.toStdString();
    EXPECT_TRUE(m_ring.remove(QStringLiteral("openai-api-key"), &error)) << "absent is fine";
    EXPECT_EQ(m_ring.read(QStringLiteral("openai-api-key"), &error), std::nullopt);
    EXPECT_EQ(m_ring.read(QStringLiteral("anthropic-api-key"), &error), QStringLiteral("sk-ant"));
}

// Swallows every call without answering, like a keyring daemon that was started for this bus but
// serves another one.
class SilentObject final : public QDBusVirtualObject {
public:
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage&, const QDBusConnection&) override { return true; }
};

// A Secret Service that owns its name but never answers counts as absent, and the question gives up
// long before D-Bus's default 25 s (the key page used to wait that long at every start).
TEST_F(LibsecretKeyringTest, AServiceThatNeverAnswersIsNotAvailable) {
    SilentObject silent;
    QDBusConnection bus = QDBusConnection::connectToBus(qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"),
                                                        QStringLiteral("silent"));
    ASSERT_TRUE(bus.isConnected());
    ASSERT_TRUE(bus.registerVirtualObject(QStringLiteral("/org/freedesktop/secrets"), &silent,
                                          QDBusConnection::SubPath));
    ASSERT_TRUE(bus.registerService(QStringLiteral("org.freedesktop.secrets")));

    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(m_ring.isAvailable());
    EXPECT_LT(timer.elapsed(), 10000) << "the question waited for D-Bus's own time-out";
    bus.unregisterObject(QStringLiteral("/org/freedesktop/secrets"));
    QDBusConnection::disconnectFromBus(QStringLiteral("silent"));
}

} // namespace
