// The real voxtrel on a headless sway (a wlroots Wayland compositor) started by the test services
// for an unprivileged test user: `voxtrel --toggle` starts and stops a dictation, speech is played
// into the virtual microphone, and the text arrives in a native Wayland terminal (foot) through the
// compositor's virtual keyboard. The user's clipboard, set with wl-copy, is back afterwards, and the
// app knew foot was in front: a per-app rule for "foot" picked the mode that presses Return, which
// the terminal's `read` needs to finish the line.
//
// Transcription route: as in the X11 end-to-end test, a cloud mode goes to the managed service,
// whose base address points at an in-process HTTP server that answers with a fixed text.
#include "Models/AppModeRule.h"
#include "Models/Mode.h"
#include "Storage/KeychainStore.h"
#include "Storage/SettingsStore.h"
#include "Storage/UserDefaults.h"
#include "support/EventLoopWait.h"
#include "support/HttpTestServer.h"
#include "support/ServiceSkip.h"
#include "support/SwaySession.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace kelvo {
namespace {

using test::HttpResponse;
using test::HttpTestServer;

const QString kManagedCredential = QStringLiteral("sway-managed-credential-0123456789");
const QString kUserClipboard = QStringLiteral("the user's own Wayland clipboard");
const QString kDictated = QStringLiteral("Typed through the virtual keyboard");

using test::waitFor;

void pump(int ms) {
    waitFor([] { return false; }, ms);
}

QByteArray fileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

int recordingStreams() {
    QProcess process;
    process.start(QStringLiteral("pactl"),
                  {QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("source-outputs")});
    process.waitForFinished(5000);
    int count = 0;
    for (const QString& line :
         QString::fromUtf8(process.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList fields = line.split(QLatin1Char('\t'));
        if (fields.size() > 2 && fields[2] != QLatin1String("-"))
            ++count;
    }
    return count;
}

void stopProcess(QProcess& process) {
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(2000);
    }
}

class SwayEndToEndSystemTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("KELVO_SWAY_WAYLAND_DISPLAY") ||
            qEnvironmentVariableIsEmpty("PULSE_SERVER"))
            KELVO_SKIP_WITHOUT_SERVICE(
                "needs the test services' headless sway (KELVO_SWAY_*) and PULSE_SERVER");
        ASSERT_TRUE(user.valid()) << "the sway test user is unknown";
        for (const char* tool :
             {"foot", "wl-copy", "wl-paste", "swaymsg", "setpriv", "espeak-ng", "paplay", "pactl"})
            ASSERT_FALSE(QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                << tool << " is missing (scripts/install-deps.sh)";
        ASSERT_TRUE(server.isListening());
        server.route("/v1/audio/transcriptions",
                     HttpResponse::json(200, QStringLiteral(R"({"text":"%1"})").arg(kDictated).toUtf8()));
        ASSERT_TRUE(home.isValid() && work.isValid());
        prepareHome();
        ASSERT_TRUE(user.give(home.path()) && user.give(work.path()));
    }

    void TearDown() override {
        stopProcess(terminal);
        stopProcess(app);
        KeychainStore::resetEnvironment();
    }

    QString path(const QString& sub) const { return QDir(home.path()).filePath(sub); }

    // Settings the app reads at launch: onboarded, restore the clipboard, a selected mode that does
    // not press Return, and a rule that picks the one that does whenever foot comes to the front.
    void prepareHome() {
        const QDir dir(home.path());
        for (const char* sub : {".config/Kelvo", ".local/share/Kelvo", ".cache", ".local/state"})
            dir.mkpath(QString::fromLatin1(sub));
        UserDefaults defaults(path(QStringLiteral(".config/Kelvo/defaults.json")));
        SettingsStore settings(defaults);
        Mode plain;
        plain.name = QStringLiteral("Cloud, no Return");
        plain.transcriptionModel = TranscriptionModel::gpt4oTranscribe;
        plain.aiProvider = AIProvider::none;
        plain.autoInsert = true;
        plain.pressReturnAfterInsert = false;
        settings.upsert(plain);
        Mode forFoot = plain;
        forFoot.id = QUuid::createUuid();
        forFoot.name = QStringLiteral("Cloud for the terminal");
        forFoot.pressReturnAfterInsert = true;
        settings.upsert(forFoot);
        settings.selectMode(plain.id);
        AppModeRule rule;
        rule.id = QUuid::createUuid();
        rule.bundleID = QStringLiteral("foot");
        rule.appName = QStringLiteral("Foot");
        rule.modeID = forFoot.id;
        settings.setAppModeRules({rule});
        settings.setHasOnboarded(true);
        settings.setRestoreClipboard(true);
        settings.setPlayFeedbackSound(false);
        defaults.setBool(QStringLiteral("hasSeenMainWindow"), true);
        defaults.setString(QStringLiteral("managedCloudBaseURL"), server.url(QStringLiteral("/")).toString());
        KeychainStore::setEnvironment(
            {path(QStringLiteral(".local/share/Kelvo/secrets.dat")), {}, &defaults});
        ASSERT_TRUE(KeychainStore::save(kManagedCredential, KeychainStore::Key::managedCloudCredential))
            << KeychainStore::lastErrorMessage().value_or(QString()).toStdString();
        KeychainStore::resetEnvironment();
    }

    QStringList appEnvironment() const {
        return {QStringLiteral("HOME=") + home.path(),
                QStringLiteral("XDG_CONFIG_HOME=") + path(QStringLiteral(".config")),
                QStringLiteral("XDG_DATA_HOME=") + path(QStringLiteral(".local/share")),
                QStringLiteral("XDG_CACHE_HOME=") + path(QStringLiteral(".cache")),
                QStringLiteral("XDG_STATE_HOME=") + path(QStringLiteral(".local/state")),
                QStringLiteral("QT_QPA_PLATFORM=xcb")};
    }

    // `voxtrel --toggle` as the user would run it from a sway key binding.
    int toggle() {
        int exitCode = -1;
        const QString out = user.run(QStringLiteral(KELVO_VOXTREL_PATH), {QStringLiteral("--toggle")},
                                     appEnvironment(), {}, &exitCode);
        return exitCode;
    }

    bool appOnBus() const {
        const QString names =
            user.run(QStringLiteral("dbus-send"),
                     {QStringLiteral("--session"), QStringLiteral("--print-reply"),
                      QStringLiteral("--dest=org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                      QStringLiteral("org.freedesktop.DBus.ListNames")});
        return names.contains(QStringLiteral("\"com.brisklander.kelvo\""));
    }

    test::SwaySession user;
    HttpTestServer server;
    QTemporaryDir home;
    QTemporaryDir work;
    QProcess app;
    QProcess terminal;
};

// The app sets the clipboard through the compositor's clipboard control: sway bridges XWayland's
// CLIPBOARD to Wayland clients only while an X11 window has the focus, so with foot in front a
// clipboard set on XWayland would paste what the user had copied, not the dictation.
TEST_F(SwayEndToEndSystemTest, ToggleDictatesIntoANativeTerminalThroughTheVirtualKeyboard) {
    user.prepare(app, QStringLiteral(KELVO_VOXTREL_PATH), {}, appEnvironment());
    app.setProcessChannelMode(QProcess::ForwardedChannels);
    app.start();
    ASSERT_TRUE(app.waitForStarted(5000));
    ASSERT_TRUE(waitFor([&] { return appOnBus(); }, 30000)) << "voxtrel did not come up on the session bus";
    pump(500);

    const QString received = QDir(work.path()).filePath(QStringLiteral("received.txt"));
    user.prepare(
        terminal, QStringLiteral("foot"),
        {QStringLiteral("sh"), QStringLiteral("-c"),
         QStringLiteral("IFS= read -r line; printf %s \"$line\" > '%1.part'; mv '%1.part' '%1'; sleep 30")
             .arg(received)},
        {QStringLiteral("HOME=") + work.path()});
    terminal.start();
    ASSERT_TRUE(terminal.waitForStarted(5000));
    ASSERT_TRUE(waitFor([&] { return user.focusedAppID() == QLatin1String("foot"); }, 10000))
        << "foot did not get the focus";
    pump(500); // the shell inside has set up its terminal; the app has seen foot come to the front

    user.run(QStringLiteral("wl-copy"), {}, {}, kUserClipboard.toUtf8());
    ASSERT_EQ(user.run(QStringLiteral("wl-paste"), {QStringLiteral("--no-newline")}), kUserClipboard);

    const QString speech = QDir(work.path()).filePath(QStringLiteral("speech.wav"));
    QProcess::execute(QStringLiteral("espeak-ng"),
                      {QStringLiteral("-w"), speech, QStringLiteral("Dictation into a Wayland terminal.")});
    ASSERT_GT(QFile(speech).size(), 10000);

    ASSERT_EQ(toggle(), 0) << "voxtrel --toggle failed to start the dictation";
    ASSERT_TRUE(waitFor([] { return recordingStreams() > 0; }, 5000)) << "recording did not start";
    pump(300);
    EXPECT_EQ(QProcess::execute(QStringLiteral("paplay"), {QStringLiteral("--device=micsink"), speech}), 0);
    pump(300);
    ASSERT_EQ(toggle(), 0) << "voxtrel --toggle failed to stop the dictation";

    ASSERT_TRUE(waitFor([&] { return server.requestCount() > 0; }, 10000)) << "nothing was uploaded";
    // The shell writes the file (whole) once Return ended the line; it is empty when only Return came.
    ASSERT_TRUE(waitFor([&] { return QFile::exists(received); }, 10000))
        << "no line ended in the terminal (without foot's rule no Return would end it)";
    EXPECT_EQ(QString::fromUtf8(fileBytes(received)), kDictated);
    EXPECT_TRUE(waitFor(
        [&] {
            return user.run(QStringLiteral("wl-paste"), {QStringLiteral("--no-newline")}) == kUserClipboard;
        },
        5000))
        << "clipboard afterwards: " << user.run(QStringLiteral("wl-paste"), {}).toStdString();
    // The app knew foot was in front: the dictation ran in the mode of foot's rule.
    const QString history = path(QStringLiteral(".local/share/Kelvo/history.json"));
    EXPECT_TRUE(waitFor([&] { return fileBytes(history).contains("\"Cloud for the terminal\""); }, 5000))
        << fileBytes(history).toStdString();
}

} // namespace
} // namespace kelvo
