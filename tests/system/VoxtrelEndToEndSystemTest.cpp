// The real voxtrel on the test services' X server and PulseAudio daemon: a full dictation into an
// xterm, Esc handling around a recording, and a shortcut another client already holds.
//
// Transcription route: the selected mode uses the cloud engine (gpt-4o-transcribe) through the
// managed service, whose base address is a setting that accepts plain http on loopback. An
// in-process HTTP server answers with a fixed text, so the result is deterministic, while the
// shortcut grab, the PulseAudio recording, the WAV upload, the delivery by paste and the clipboard
// restore are the app's real ones.
#include "Models/Mode.h"
#include "Models/Trigger.h"
#include "Storage/KeychainStore.h"
#include "Storage/SettingsStore.h"
#include "Storage/UserDefaults.h"
#include "support/EventLoopWait.h"
#include "support/HttpTestServer.h"
#include "support/PrivateSessionBus.h"
#include "support/ServiceSkip.h"
#include "support/WindowManagerWait.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>
#include <signal.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>

namespace kelvo {
namespace {

using test::HttpResponse;
using test::HttpTestServer;

const QString kTargetTitle = QStringLiteral("kelvo-e2e-target");
const QString kManagedCredential = QStringLiteral("e2e-managed-credential-0123456789");
const QString kShortcutConflict =
    QStringLiteral("Alt+Space is already used by your desktop — pick another shortcut in Settings");

using test::waitFor;

void pump(int ms) {
    waitFor([] { return false; }, ms);
}

// Runs a tool to completion and returns its standard output (empty when it failed).
QString run(const QString& program, const QStringList& arguments, const QByteArray& input = {}) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForStarted(5000)) {
        ADD_FAILURE() << "could not start " << program.toStdString();
        return {};
    }
    if (!input.isNull()) {
        process.write(input);
        process.closeWriteChannel();
    }
    if (!process.waitForFinished(20000)) {
        ADD_FAILURE() << program.toStdString() << " did not finish";
        process.kill();
        return {};
    }
    return QString::fromUtf8(process.readAllStandardOutput());
}

void pressKeys(const QString& keys) {
    run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("--clearmodifiers"), keys});
}

// Recording streams that clients opened on the PulseAudio server (the virtual microphone's own
// remap stream belongs to a module, shown without a client): the app records while one is there.
int recordingStreams() {
    const QString out = run(QStringLiteral("pactl"), {QStringLiteral("list"), QStringLiteral("short"),
                                                      QStringLiteral("source-outputs")});
    int count = 0;
    for (const QString& line : out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList fields = line.split(QLatin1Char('\t'));
        if (fields.size() > 2 && fields[2] != QLatin1String("-"))
            ++count;
    }
    return count;
}

QString activeWindowName() {
    QProcess process;
    process.start(QStringLiteral("xdotool"),
                  {QStringLiteral("getactivewindow"), QStringLiteral("getwindowname")});
    process.waitForFinished(5000);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

QByteArray fileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

quint32 le32(const QByteArray& bytes, qsizetype at) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData() + at);
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<quint32>(p[3]) << 24);
}

// The 16-bit PCM samples of the WAV file inside a multipart body; empty when there is none.
std::vector<qint16> wavSamples(const QByteArray& body) {
    const qsizetype riff = body.indexOf("RIFF");
    if (riff < 0 || body.size() < riff + 44 || body.mid(riff + 8, 4) != "WAVE" ||
        body.mid(riff + 36, 4) != "data")
        return {};
    const quint32 size = le32(body, riff + 40);
    if (body.size() < riff + 44 + static_cast<qsizetype>(size))
        return {};
    std::vector<qint16> samples(size / 2);
    std::memcpy(samples.data(), body.constData() + riff + 44, samples.size() * 2);
    return samples;
}

// A terminal window that becomes the focused application. It runs `script` under sh.
class TargetTerminal {
public:
    explicit TargetTerminal(const QString& script) {
        m_xterm.start(QStringLiteral("xterm"), {QStringLiteral("-T"), kTargetTitle, QStringLiteral("-e"),
                                                QStringLiteral("sh"), QStringLiteral("-c"), script});
    }
    ~TargetTerminal() {
        m_xterm.terminate();
        if (!m_xterm.waitForFinished(3000)) {
            m_xterm.kill();
            m_xterm.waitForFinished(2000);
        }
    }
    bool waitUntilFocused() {
        if (!m_xterm.waitForStarted(5000))
            return false;
        const bool focused = waitFor([] { return activeWindowName() == kTargetTitle; }, 10000);
        pump(300); // the shell inside has set up its terminal
        return focused;
    }

private:
    QProcess m_xterm;
};

// A running voxtrel with its own home folder, pre-filled so that it starts onboarded with a
// cloud mode selected that goes to the managed service at `serviceBase`.
class VoxtrelSession {
public:
    VoxtrelSession() {
        const QDir home(m_home.path());
        for (const char* sub : {".config/Kelvo", ".local/share/Kelvo", ".cache", ".local/state", "runtime"})
            home.mkpath(QString::fromLatin1(sub));
        QFile::setPermissions(home.filePath(QStringLiteral("runtime")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    ~VoxtrelSession() {
        stop();
        KeychainStore::resetEnvironment();
    }

    QString path(const QString& sub) const { return QDir(m_home.path()).filePath(sub); }

    // Writes the settings and the managed-service credential the app will read at launch. With
    // `onlyThisMode` the cloud mode is the only one (no built-in mode needs an on-device model).
    // `adjust` changes the mode and the settings before they are saved.
    void prepare(const QUrl& serviceBase, bool onlyThisMode = false,
                 const std::function<void(Mode&, SettingsStore&)>& adjust = {}) {
        m_defaults = std::make_unique<UserDefaults>(path(QStringLiteral(".config/Kelvo/defaults.json")));
        SettingsStore settings(*m_defaults);
        Mode mode;
        mode.name = QStringLiteral("Cloud dictation");
        mode.transcriptionModel = TranscriptionModel::gpt4oTranscribe;
        mode.aiProvider = AIProvider::none;
        mode.autoInsert = true;
        mode.pressReturnAfterInsert = true; // the terminal's `read` finishes the line
        if (adjust)
            adjust(mode, settings);
        if (onlyThisMode)
            settings.setModes({mode});
        else
            settings.upsert(mode);
        settings.selectMode(mode.id);
        settings.setHasOnboarded(true);
        settings.setRestoreClipboard(true);
        settings.setPlayFeedbackSound(false);
        m_defaults->setBool(QStringLiteral("hasSeenMainWindow"), true);
        m_defaults->setString(QStringLiteral("managedCloudBaseURL"), serviceBase.toString());

        KeychainStore::setEnvironment(
            {path(QStringLiteral(".local/share/Kelvo/secrets.dat")), {}, m_defaults.get()});
        ASSERT_TRUE(KeychainStore::save(kManagedCredential, KeychainStore::Key::managedCloudCredential))
            << KeychainStore::lastErrorMessage().value_or(QString()).toStdString();
    }

    // Starts the app and waits until it is up: with no tray on this desktop it shows its window,
    // which comes after the shortcuts are installed. With `traceTo`, the app runs under strace,
    // which logs every file it opens, creates or renames (in all its threads) to that file.
    void start(const QString& traceTo = QString()) { start(traceTo, {}, true); }

    // Starts `voxtrel arguments…` and, when `waitForWindow`, waits until it is up.
    void start(const QString& traceTo, const QStringList& arguments, bool waitForWindow) {
        m_app.setProcessEnvironment(environment());
        QObject::connect(&m_app, &QProcess::readyReadStandardError, [this] {
            const QByteArray chunk = m_app.readAllStandardError();
            m_stderr += chunk;
            std::fwrite(chunk.constData(), 1, static_cast<size_t>(chunk.size()), stderr);
        });
        m_traced = !traceTo.isEmpty();
        if (!m_traced) {
            m_app.start(QStringLiteral(KELVO_VOXTREL_PATH), arguments);
        } else {
            m_app.start(
                QStringLiteral("strace"),
                QStringList{
                    QStringLiteral("-f"), QStringLiteral("-qq"), QStringLiteral("-o"), traceTo,
                    QStringLiteral("-e"),
                    QStringLiteral("trace=open,openat,openat2,creat,rename,renameat,renameat2,link,linkat,"
                                   "symlink,symlinkat,mknod,mknodat,truncate"),
                    QStringLiteral(KELVO_VOXTREL_PATH)} +
                    arguments);
        }
        ASSERT_TRUE(m_app.waitForStarted(5000));
        if (!waitForWindow)
            return;
        ASSERT_TRUE(waitFor(
            [] {
                return !run(QStringLiteral("xdotool"),
                            {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                             QStringLiteral("--name"), QStringLiteral("^Voxtrel$")})
                            .trimmed()
                            .isEmpty();
            },
            20000))
            << "voxtrel did not come up";
        pump(500);
    }

    // Runs another voxtrel with the same home and bus (e.g. `--toggle`) to its end; its exit code,
    // with what it printed in `output`.
    int runCommand(const QStringList& arguments, QString* output = nullptr) {
        QProcess command;
        command.setProcessEnvironment(environment());
        command.setProcessChannelMode(QProcess::MergedChannels);
        command.start(QStringLiteral(KELVO_VOXTREL_PATH), arguments);
        if (!command.waitForStarted(5000))
            return -1;
        if (!waitFor([&] { return command.state() == QProcess::NotRunning; }, 20000)) {
            command.kill();
            command.waitForFinished(2000);
            return -1;
        }
        if (output)
            *output = QString::fromUtf8(command.readAll());
        return command.exitStatus() == QProcess::NormalExit ? command.exitCode() : -1;
    }

    // The session bus the app and its commands use (a private one in the instance-control test).
    void setBusAddress(const QString& address) { m_busAddress = address; }
    // The sound server the app records from (default: the test services' one).
    void setPulseServer(const QString& address) { m_pulseServer = address; }

    QProcessEnvironment environment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), m_home.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), path(QStringLiteral(".config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), path(QStringLiteral(".local/share")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), path(QStringLiteral(".cache")));
        env.insert(QStringLiteral("XDG_STATE_HOME"), path(QStringLiteral(".local/state")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), path(QStringLiteral("runtime")));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        if (!m_busAddress.isEmpty())
            env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_busAddress);
        if (!m_pulseServer.isEmpty())
            env.insert(QStringLiteral("PULSE_SERVER"), m_pulseServer);
        return env;
    }

    void stop() {
        if (m_app.state() == QProcess::NotRunning)
            return;
        if (m_traced) {
            // strace lets its tracee run on when it is stopped itself: end the app, and strace
            // follows it out.
            const qint64 tracer = m_app.processId();
            QFile children(QStringLiteral("/proc/%1/task/%1/children").arg(tracer));
            if (children.open(QIODevice::ReadOnly)) {
                for (const QByteArray& pid : children.readAll().split(' ')) {
                    if (pid.trimmed().toInt() > 0)
                        ::kill(pid.trimmed().toInt(), SIGTERM);
                }
            }
            if (m_app.waitForFinished(5000))
                return;
        }
        m_app.terminate();
        if (!m_app.waitForFinished(5000)) {
            m_app.kill();
            m_app.waitForFinished(2000);
        }
    }

    bool running() const { return m_app.state() == QProcess::Running; }
    // The dictation shortcut in the settings file as the app last wrote it (empty when none is).
    QString storedTrigger() const {
        UserDefaults defaults(path(QStringLiteral(".config/Kelvo/defaults.json")));
        const auto trigger =
            Trigger::fromJsonBytes(defaults.dataValue(QStringLiteral("trigger")).value_or(QByteArray()));
        return trigger ? trigger->displayText() : QString();
    }
    QString errorOutput() const { return QString::fromUtf8(m_stderr); }

private:
    QTemporaryDir m_home;
    std::unique_ptr<UserDefaults> m_defaults;
    QProcess m_app;
    bool m_traced = false;
    QByteArray m_stderr;
    QString m_busAddress;
    QString m_pulseServer;
};

class VoxtrelEndToEndSystemTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("DISPLAY") || qEnvironmentVariableIsEmpty("PULSE_SERVER"))
            KELVO_SKIP_WITHOUT_SERVICE("needs the test services (DISPLAY and PULSE_SERVER)");
        for (const char* tool : {"xterm", "xdotool", "xclip", "espeak-ng", "paplay", "pactl"})
            ASSERT_FALSE(QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                << tool << " is missing (scripts/install-deps.sh)";
        ASSERT_TRUE(server.isListening());
        server.route("/v1/audio/transcriptions",
                     HttpResponse::json(200, R"({"text":"Typed by the dictation pipeline"})"));
        session.prepare(server.url(QStringLiteral("/")));
    }

    QString clipboardText() {
        return run(QStringLiteral("xclip"),
                   {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-o")});
    }

    HttpTestServer server;
    VoxtrelSession session;
    QTemporaryDir work;
};

TEST_F(VoxtrelEndToEndSystemTest, DictationLandsInTheFocusedTerminalAndTheClipboardComesBack) {
    session.start();
    ASSERT_TRUE(session.running());
    const QString received = work.filePath(QStringLiteral("received.txt"));
    TargetTerminal terminal(QStringLiteral("IFS= read -r line; printf %s \"$line\" > '%1'").arg(received));
    ASSERT_TRUE(terminal.waitUntilFocused()) << "the terminal did not get the focus";

    // Owned by xclip, which keeps serving it in the background.
    run(QStringLiteral("xclip"),
        {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-i")},
        "the user's own clipboard text");
    ASSERT_EQ(clipboardText(), QStringLiteral("the user's own clipboard text"));

    const QString speech = work.filePath(QStringLiteral("speech.wav"));
    run(QStringLiteral("espeak-ng"), {QStringLiteral("-w"), speech,
                                      QStringLiteral("This is a dictation test on the virtual microphone.")});
    ASSERT_GT(QFile(speech).size(), 10000);

    pressKeys(QStringLiteral("alt+space"));
    ASSERT_TRUE(waitFor([] { return recordingStreams() > 0; }, 5000)) << "recording did not start";
    pump(300);
    QProcess player;
    player.start(QStringLiteral("paplay"), {QStringLiteral("--device=micsink"), speech});
    ASSERT_TRUE(player.waitForStarted(5000));
    ASSERT_TRUE(waitFor([&] { return player.state() == QProcess::NotRunning; }, 20000));
    EXPECT_EQ(player.exitCode(), 0);
    pump(300);
    pressKeys(QStringLiteral("alt+space"));

    ASSERT_TRUE(waitFor([&] { return server.requestCount() > 0; }, 10000)) << "nothing was uploaded";
    ASSERT_TRUE(waitFor([&] { return !fileBytes(received).isEmpty(); }, 10000)) << "nothing arrived";
    EXPECT_EQ(QString::fromUtf8(fileBytes(received)), QStringLiteral("Typed by the dictation pipeline"));
    EXPECT_TRUE(
        waitFor([&] { return clipboardText() == QStringLiteral("the user's own clipboard text"); }, 5000))
        << "clipboard after the dictation: " << clipboardText().toStdString();

    // The upload: one WAV file of the recording, in a multipart form with the managed credential.
    ASSERT_EQ(server.requestCount(), 1);
    const auto request = server.lastRequest();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.header("Authorization"), "Bearer " + kManagedCredential.toUtf8());
    EXPECT_TRUE(request.header("Content-Type").startsWith("multipart/form-data; boundary="));
    EXPECT_TRUE(request.body.contains("filename=\"audio.wav\""));
    EXPECT_TRUE(request.body.contains("gpt-4o-transcribe"));
    const std::vector<qint16> samples = wavSamples(request.body);
    EXPECT_GE(samples.size(), 16000u) << "at least a second of audio at 16 kHz";
    int peak = 0;
    for (const qint16 sample : samples)
        peak = std::max(peak, std::abs(static_cast<int>(sample)));
    EXPECT_GT(peak, 2000) << "the speech reached the recording, not silence";
}

TEST_F(VoxtrelEndToEndSystemTest, HoldingTheShortcutRecordsUntilItIsLetGo) {
    session.start();
    ASSERT_TRUE(session.running());
    const QString received = work.filePath(QStringLiteral("received.txt"));
    TargetTerminal terminal(QStringLiteral("IFS= read -r line; printf %s \"$line\" > '%1'").arg(received));
    ASSERT_TRUE(terminal.waitUntilFocused()) << "the terminal did not get the focus";
    const QString speech = work.filePath(QStringLiteral("speech.wav"));
    run(QStringLiteral("espeak-ng"), {QStringLiteral("-w"), speech, QStringLiteral("Hold to talk works.")});
    ASSERT_GT(QFile(speech).size(), 10000);

    // Held down through the speech: auto-repeat runs meanwhile and must not stop the recording.
    run(QStringLiteral("xdotool"), {QStringLiteral("keydown"), QStringLiteral("alt+space")});
    ASSERT_TRUE(waitFor([] { return recordingStreams() > 0; }, 5000)) << "recording did not start";
    QProcess player;
    player.start(QStringLiteral("paplay"), {QStringLiteral("--device=micsink"), speech});
    ASSERT_TRUE(player.waitForStarted(5000));
    ASSERT_TRUE(waitFor([&] { return player.state() == QProcess::NotRunning; }, 20000));
    EXPECT_EQ(recordingStreams(), 1) << "the held shortcut stopped the recording early";
    pump(300);
    run(QStringLiteral("xdotool"), {QStringLiteral("keyup"), QStringLiteral("space")});
    run(QStringLiteral("xdotool"), {QStringLiteral("keyup"), QStringLiteral("alt")});

    ASSERT_TRUE(waitFor([&] { return server.requestCount() > 0; }, 10000)) << "nothing was uploaded";
    ASSERT_TRUE(waitFor([&] { return !fileBytes(received).isEmpty(); }, 10000)) << "nothing arrived";
    EXPECT_EQ(QString::fromUtf8(fileBytes(received)), QStringLiteral("Typed by the dictation pipeline"));
    EXPECT_EQ(server.requestCount(), 1);
    EXPECT_TRUE(waitFor([] { return recordingStreams() == 0; }, 5000)) << "still recording after the release";
}

// Command mode with the shortcut held through the instruction: the selection of a real window is
// read once the shortcut is let go (the copy chord never goes out with Alt still down), the
// instruction and the selection go to the language model (the test server), and its answer
// replaces the selection.
TEST_F(VoxtrelEndToEndSystemTest, HoldToTalkInCommandModeReplacesTheSelection) {
    server.route("/v1/audio/transcriptions", HttpResponse::json(200, R"({"text":"Fix the spelling."})"));
    server.route("/v1/chat/completions",
                 HttpResponse::json(200, R"({"choices":[{"message":{"role":"assistant","content":)"
                                         R"("the quick brown fox"}}]})"));
    session.prepare(server.url(QStringLiteral("/")), false, [this](Mode& mode, SettingsStore& settings) {
        mode.name = QStringLiteral("Edit by voice");
        mode.isCommand = true;
        mode.aiProvider = AIProvider::custom;
        mode.pressReturnAfterInsert = false;
        settings.setCustomEndpointURL(server.url(QStringLiteral("/v1")).toString());
    });
    session.start();
    ASSERT_TRUE(session.running());

    // A Qt text field with its text selected. Without the accessibility bridge the app has to copy
    // the selection with the copy chord.
    const QString shown = work.filePath(QStringLiteral("field.txt"));
    QProcess field;
    QProcessEnvironment fieldEnvironment = QProcessEnvironment::systemEnvironment();
    fieldEnvironment.insert(QStringLiteral("QT_ACCESSIBILITY"), QStringLiteral("0"));
    fieldEnvironment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    field.setProcessEnvironment(fieldEnvironment);
    field.start(QStringLiteral(KELVO_TEXT_FIELD_PATH),
                {kTargetTitle, QStringLiteral("teh quikc brown fox"), shown});
    ASSERT_TRUE(field.waitForStarted(5000));
    ASSERT_TRUE(waitFor([] { return activeWindowName() == kTargetTitle; }, 10000))
        << "the field did not get the focus";
    ASSERT_TRUE(waitFor([&] { return fileBytes(shown) == "teh quikc brown fox"; }, 5000));

    const QString speech = work.filePath(QStringLiteral("speech.wav"));
    // Longer than the 2 s the copy fallback would wait for the held modifiers.
    run(QStringLiteral("espeak-ng"),
        {QStringLiteral("-w"), speech,
         QStringLiteral("Please fix the spelling of every word in this short sentence, and nothing else.")});
    run(QStringLiteral("xdotool"), {QStringLiteral("keydown"), QStringLiteral("alt+space")});
    ASSERT_TRUE(waitFor([] { return recordingStreams() > 0; }, 5000)) << "recording did not start";
    QProcess player;
    player.start(QStringLiteral("paplay"), {QStringLiteral("--device=micsink"), speech});
    ASSERT_TRUE(player.waitForStarted(5000));
    ASSERT_TRUE(waitFor([&] { return player.state() == QProcess::NotRunning; }, 20000));
    run(QStringLiteral("xdotool"), {QStringLiteral("keyup"), QStringLiteral("space")});
    run(QStringLiteral("xdotool"), {QStringLiteral("keyup"), QStringLiteral("alt")});

    // The language model's answer replaces the selection.
    EXPECT_TRUE(waitFor([&] { return fileBytes(shown) == "the quick brown fox"; }, 15000))
        << "the field holds: " << fileBytes(shown).toStdString() << "\n"
        << session.errorOutput().toStdString();
    ASSERT_GE(server.requestCount(), 2);
    const auto chat = server.lastRequest();
    EXPECT_EQ(chat.path, "/v1/chat/completions");
    EXPECT_TRUE(chat.body.contains("teh quikc brown fox")) << chat.body.toStdString();
    EXPECT_TRUE(chat.body.contains("Fix the spelling.")) << chat.body.toStdString();
    field.terminate();
    field.waitForFinished(3000);
}

TEST_F(VoxtrelEndToEndSystemTest, EscPassesThroughWhileIdleAndCancelsARecording) {
    session.start();
    ASSERT_TRUE(session.running());
    // The terminal passes every byte it gets on to a file at once.
    const QString received = work.filePath(QStringLiteral("keys.txt"));
    TargetTerminal terminal(QStringLiteral("stty -icanon -echo; exec cat > '%1'").arg(received));
    ASSERT_TRUE(terminal.waitUntilFocused()) << "the terminal did not get the focus";

    ASSERT_EQ(recordingStreams(), 0) << run(QStringLiteral("pactl"),
                                            {QStringLiteral("list"), QStringLiteral("source-outputs")})
                                            .toStdString();
    pressKeys(QStringLiteral("Escape"));
    ASSERT_TRUE(waitFor([&] { return fileBytes(received) == "\x1b"; }, 5000))
        << "Esc did not reach the idle app's focused window: " << fileBytes(received).toStdString();

    pressKeys(QStringLiteral("alt+space"));
    ASSERT_TRUE(waitFor([] { return recordingStreams() > 0; }, 5000)) << "recording did not start";
    pump(500);
    pressKeys(QStringLiteral("Escape"));
    EXPECT_TRUE(waitFor([] { return recordingStreams() == 0; }, 5000))
        << "Esc did not stop the recording: "
        << run(QStringLiteral("pactl"), {QStringLiteral("list"), QStringLiteral("source-outputs")})
               .toStdString();
    // The x is the marker: once it has arrived, so has everything pressed before it.
    pressKeys(QStringLiteral("x"));
    ASSERT_TRUE(waitFor([&] { return fileBytes(received) == "\x1bx"; }, 5000))
        << "keys the window received: " << fileBytes(received).toStdString();
    pressKeys(QStringLiteral("Escape"));
    // The Esc during the recording never reached the window; the one after it did again. The
    // cancelled recording was neither uploaded nor pasted.
    EXPECT_TRUE(waitFor([&] { return fileBytes(received) == "\x1bx\x1b"; }, 5000))
        << "keys the window received: " << fileBytes(received).toStdString();
    pump(1000);
    EXPECT_EQ(server.requestCount(), 0);
    EXPECT_EQ(fileBytes(received), QByteArray("\x1bx\x1b"));
}

// The files a traced process wrote: paths opened for writing or creation, and the targets of
// renames and links, from an strace log.
QStringList writtenPaths(const QByteArray& log) {
    static const QRegularExpression open(
        QStringLiteral(R"re((?:open|openat|openat2|creat)\((?:[^,]+, )?"([^"]+)", ([A-Z_|]+))re"));
    static const QRegularExpression moved(QStringLiteral(
        R"re((?:rename|renameat|renameat2|link|linkat|symlink|symlinkat)\(.*"([^"]+)"(?:, [A-Z_|0-9]+)?\) = 0)re"));
    static const QRegularExpression made(
        QStringLiteral(R"re((?:mknod|mknodat|truncate)\((?:[^,]+, )?"([^"]+)")re"));
    QStringList paths;
    for (const QByteArray& raw : log.split('\n')) {
        const QString line = QString::fromUtf8(raw);
        if (const auto m = open.match(line); m.hasMatch()) {
            const QString flags = m.captured(2);
            if (flags.contains(QLatin1String("O_WRONLY")) || flags.contains(QLatin1String("O_RDWR")) ||
                flags.contains(QLatin1String("O_CREAT")) || line.contains(QLatin1String("creat(")))
                paths.append(m.captured(1));
        } else if (const auto r = moved.match(line); r.hasMatch()) {
            paths.append(r.captured(1));
        } else if (const auto n = made.match(line); n.hasMatch()) {
            paths.append(n.captured(1));
        }
    }
    return paths;
}

// A whole dictation recorded from the virtual microphone, watched by strace: the only files the
// app writes in its home folder (which holds its cache and config) and the temporary folder are
// the settings and the history. The recording itself stays in memory and goes out only in the
// upload.
TEST_F(VoxtrelEndToEndSystemTest, AudioNeverTouchesTheDisk) {
    if (QStandardPaths::findExecutable(QStringLiteral("strace")).isEmpty())
        KELVO_SKIP_WITHOUT_SERVICE("strace is missing (scripts/install-deps.sh)");
    QProcess probe;
    probe.start(QStringLiteral("strace"), {QStringLiteral("-qq"), QStringLiteral("-o"),
                                           QStringLiteral("/dev/null"), QStringLiteral("true")});
    if (!probe.waitForFinished(10000) || probe.exitCode() != 0)
        KELVO_SKIP_WITHOUT_SERVICE(
            "this machine does not let strace trace a process (ptrace is not permitted)");
    const QString trace = work.filePath(QStringLiteral("voxtrel.strace"));
    session.start(trace);
    ASSERT_TRUE(session.running());
    const QString received = work.filePath(QStringLiteral("received.txt"));
    TargetTerminal terminal(QStringLiteral("IFS= read -r line; printf %s \"$line\" > '%1'").arg(received));
    ASSERT_TRUE(terminal.waitUntilFocused()) << "the terminal did not get the focus";

    const QString speech = work.filePath(QStringLiteral("speech.wav"));
    run(QStringLiteral("espeak-ng"),
        {QStringLiteral("-w"), speech, QStringLiteral("Nothing of this is saved.")});
    pressKeys(QStringLiteral("alt+space"));
    ASSERT_TRUE(waitFor([] { return recordingStreams() > 0; }, 5000)) << "recording did not start";
    pump(300);
    QProcess player;
    player.start(QStringLiteral("paplay"), {QStringLiteral("--device=micsink"), speech});
    ASSERT_TRUE(player.waitForStarted(5000));
    ASSERT_TRUE(waitFor([&] { return player.state() == QProcess::NotRunning; }, 20000));
    pump(300);
    pressKeys(QStringLiteral("alt+space"));
    ASSERT_TRUE(waitFor([&] { return !fileBytes(received).isEmpty(); }, 15000)) << "nothing arrived";
    ASSERT_EQ(server.requestCount(), 1);
    EXPECT_GE(wavSamples(server.lastRequest().body).size(), 8000u) << "the recording was uploaded";
    session.stop();

    const QStringList written = writtenPaths(fileBytes(trace));
    const QString home = session.path(QString());
    const QString temp = QDir::tempPath() + QLatin1Char('/');
    const QStringList allowed = {session.path(QStringLiteral(".config/Kelvo/defaults.json")),
                                 session.path(QStringLiteral(".local/share/Kelvo/history.json"))};
    // Written by libraries, holding no audio: the single-instance socket in the runtime folder and
    // its lock file (a process id), the sound server's client cookie, and the session-bus address
    // D-Bus records when it starts a bus for a display that has none.
    const QStringList others = {session.path(QStringLiteral("runtime/com.brisklander.kelvo.socket")),
                                session.path(QStringLiteral("runtime/com.brisklander.kelvo.socket.lock")),
                                session.path(QStringLiteral(".config/pulse/cookie"))};
    const QString busAddresses = session.path(QStringLiteral(".dbus/session-bus/"));
    const auto isAllowed = [&](const QString& path) {
        // The stores write a temporary file beside their file and rename it over.
        return others.contains(path) || path.startsWith(busAddresses) ||
               std::any_of(allowed.begin(), allowed.end(), [&](const QString& file) {
                   return path == file || path.startsWith(file + QStringLiteral(".tmp-"));
               });
    };
    EXPECT_TRUE(written.contains(session.path(QStringLiteral(".local/share/Kelvo/history.json"))))
        << "the trace did not see the history being written: "
        << written.join(QLatin1Char('\n')).toStdString();
    for (const QString& path : written) {
        if (!path.startsWith(home) && !path.startsWith(temp))
            continue;
        EXPECT_TRUE(isAllowed(path)) << "the app wrote " << path.toStdString();
    }
}

// Holds a passive grab of Alt+Space on the root window, as a desktop that binds the shortcut does.
class AltSpaceGrab {
public:
    AltSpaceGrab() : m_connection(xcb_connect(nullptr, nullptr)) {}
    ~AltSpaceGrab() { xcb_disconnect(m_connection); }

    bool take() {
        if (xcb_connection_has_error(m_connection))
            return false;
        const xcb_setup_t* setup = xcb_get_setup(m_connection);
        const xcb_window_t root = xcb_setup_roots_iterator(setup).data->root;
        const auto count = static_cast<uint8_t>(setup->max_keycode - setup->min_keycode + 1);
        xcb_get_keyboard_mapping_reply_t* mapping = xcb_get_keyboard_mapping_reply(
            m_connection, xcb_get_keyboard_mapping(m_connection, setup->min_keycode, count), nullptr);
        if (!mapping)
            return false;
        const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(mapping);
        xcb_keycode_t space = 0;
        for (int i = 0; i < count * mapping->keysyms_per_keycode && space == 0; ++i) {
            if (syms[i] == 0x20)
                space = static_cast<xcb_keycode_t>(setup->min_keycode + i / mapping->keysyms_per_keycode);
        }
        std::free(mapping);
        if (space == 0)
            return false;
        xcb_generic_error_t* error =
            xcb_request_check(m_connection, xcb_grab_key_checked(m_connection, 1, root, XCB_MOD_MASK_1, space,
                                                                 XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        std::free(error);
        return error == nullptr;
    }

private:
    xcb_connection_t* m_connection;
};

TEST_F(VoxtrelEndToEndSystemTest, AShortcutHeldByTheDesktopIsReported) {
    AltSpaceGrab desktop;
    ASSERT_TRUE(desktop.take()) << "could not grab Alt+Space for the test";
    session.start();
    ASSERT_TRUE(session.running());
    EXPECT_TRUE(waitFor([&] { return session.errorOutput().contains(kShortcutConflict); }, 5000))
        << "app output: " << session.errorOutput().toStdString();
}

// An X server and openbox of the test's own whose configuration binds Alt+Space to the window menu,
// as openbox's own default configuration and most desktops do. While it lives, DISPLAY points at it.
class DesktopWithWindowMenuKey {
public:
    DesktopWithWindowMenuKey() : m_previousDisplay(qgetenv("DISPLAY")) {
        QFile rc(m_dir.filePath(QStringLiteral("rc.xml")));
        if (!rc.open(QIODevice::WriteOnly))
            return;
        rc.write(R"(<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <focus><focusNew>yes</focusNew><followMouse>no</followMouse></focus>
  <keyboard>
    <keybind key="A-space"><action name="ShowMenu"><menu>client-menu</menu></action></keybind>
  </keyboard>
  <mouse></mouse>
</openbox_config>
)");
        rc.close();
        // Xvfb picks a free display and writes its number to the pipe, then serves.
        m_xvfb.start(QStringLiteral("Xvfb"),
                     {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                      QStringLiteral("0"), QStringLiteral("1280x800x24"), QStringLiteral("-nolisten"),
                      QStringLiteral("tcp")});
        if (!m_xvfb.waitForStarted(5000) ||
            !waitFor([this] { return m_xvfb.canReadLine() || m_xvfb.state() != QProcess::Running; }, 10000))
            return;
        const QByteArray number = m_xvfb.readLine().trimmed();
        if (number.isEmpty())
            return;
        m_display = QStringLiteral(":") + QString::fromLatin1(number);
        qputenv("DISPLAY", m_display.toLatin1());
        m_openbox.start(QStringLiteral("openbox"), {QStringLiteral("--config-file"), rc.fileName()});
        // openbox holds its key bindings once it manages the screen: it then owns the WM selection.
        m_ready = m_openbox.waitForStarted(5000) &&
                  waitFor(
                      [] {
                          return run(QStringLiteral("xprop"),
                                     {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")})
                              .contains(QStringLiteral("window id"));
                      },
                      10000);
    }
    ~DesktopWithWindowMenuKey() {
        for (QProcess* process : {&m_openbox, &m_xvfb}) {
            process->terminate();
            if (!process->waitForFinished(3000)) {
                process->kill();
                process->waitForFinished(2000);
            }
        }
        qputenv("DISPLAY", m_previousDisplay);
    }
    bool ready() const { return m_ready; }

private:
    QTemporaryDir m_dir;
    QByteArray m_previousDisplay;
    QProcess m_xvfb;
    QProcess m_openbox;
    QString m_display;
    bool m_ready = false;
};

// A new user on a window manager that holds Alt+Space: the first run takes the next free
// combination, says nothing about a conflict, and a dictation from that combination reaches the
// focused xterm.
TEST_F(VoxtrelEndToEndSystemTest, FirstRunPicksAShortcutTheWindowManagerLeavesFree) {
    DesktopWithWindowMenuKey desktop;
    ASSERT_TRUE(desktop.ready()) << "could not start Xvfb and openbox for the test";
    // A new user: the guide is not done (the fixture's settings are otherwise kept).
    UserDefaults(session.path(QStringLiteral(".config/Kelvo/defaults.json")))
        .setBool(QStringLiteral("hasOnboarded"), false);
    session.start();
    ASSERT_TRUE(session.running());
    EXPECT_EQ(session.storedTrigger(), QStringLiteral("Ctrl+Alt+Space"));
    EXPECT_FALSE(session.errorOutput().contains(QStringLiteral("already used by your desktop")))
        << session.errorOutput().toStdString();

    const QString received = work.filePath(QStringLiteral("received.txt"));
    TargetTerminal terminal(QStringLiteral("IFS= read -r line; printf %s \"$line\" > '%1'").arg(received));
    ASSERT_TRUE(terminal.waitUntilFocused()) << "the terminal did not get the focus";
    const QString speech = work.filePath(QStringLiteral("speech.wav"));
    run(QStringLiteral("espeak-ng"),
        {QStringLiteral("-w"), speech, QStringLiteral("Dictation from a free shortcut.")});
    pressKeys(QStringLiteral("ctrl+alt+space"));
    ASSERT_TRUE(waitFor([] { return recordingStreams() > 0; }, 5000)) << "recording did not start";
    QProcess player;
    player.start(QStringLiteral("paplay"), {QStringLiteral("--device=micsink"), speech});
    ASSERT_TRUE(player.waitForStarted(5000));
    ASSERT_TRUE(waitFor([&] { return player.state() == QProcess::NotRunning; }, 20000));
    pressKeys(QStringLiteral("ctrl+alt+space"));
    ASSERT_TRUE(waitFor([&] { return !fileBytes(received).isEmpty(); }, 15000)) << "nothing arrived";
    EXPECT_EQ(QString::fromUtf8(fileBytes(received)), QStringLiteral("Typed by the dictation pipeline"));
    session.stop();
}

// The setup report the app writes to its log when a run of "Check my setup" ends: from its first
// line to the count of failures; empty while there is none.
QString setupReport(const QString& log) {
    const qsizetype start = log.lastIndexOf(QStringLiteral("Voxtrel setup check\n"));
    if (start < 0)
        return {};
    const qsizetype end = log.indexOf(QStringLiteral(" with warnings"), start);
    return end < 0 ? QString() : log.mid(start, end - start);
}

// The report lines of one status ("[FAIL] …").
QStringList reportLines(const QString& report, const QString& status) {
    QStringList lines;
    for (const QString& line : report.split(QLatin1Char('\n')))
        if (line.startsWith(QLatin1Char('[') + status + QLatin1Char(']')))
            lines << line;
    return lines;
}

// A PulseAudio daemon of the test's own with no microphone: one output and its monitor, which is
// not a microphone. It stands for a machine whose microphone was unplugged, without touching the
// test services' daemon.
class PulseWithoutMicrophone {
public:
    PulseWithoutMicrophone() {
        QDir(m_dir.path()).mkpath(QStringLiteral("runtime"));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.filePath(QStringLiteral("runtime")));
        env.insert(QStringLiteral("HOME"), m_dir.path());
        env.remove(QStringLiteral("PULSE_SERVER"));
        // Off every session bus: on one, it would claim org.PulseAudio1, which the test services'
        // sound server or the user's own may hold, and give up.
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        m_daemon.setProcessEnvironment(env);
        m_daemon.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_daemon.start(
            QStringLiteral("pulseaudio"),
            {QStringLiteral("-n"), QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"),
             QStringLiteral("--disallow-exit"), QStringLiteral("--use-pid-file=no"),
             QStringLiteral("--load=module-native-protocol-unix socket=%1 auth-anonymous=1").arg(socket()),
             QStringLiteral("--load=module-null-sink sink_name=speakers")});
        m_daemon.waitForStarted(5000);
        waitFor(
            [this] {
                QProcess info;
                QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
                e.insert(QStringLiteral("PULSE_SERVER"), address());
                info.setProcessEnvironment(e);
                info.start(QStringLiteral("pactl"), {QStringLiteral("info")});
                return info.waitForFinished(2000) && info.exitCode() == 0;
            },
            10000);
    }
    ~PulseWithoutMicrophone() {
        m_daemon.terminate();
        if (!m_daemon.waitForFinished(3000)) {
            m_daemon.kill();
            m_daemon.waitForFinished(2000);
        }
    }
    QString address() const { return QStringLiteral("unix:") + socket(); }

private:
    QString socket() const { return m_dir.filePath(QStringLiteral("runtime/pulse.sock")); }
    QTemporaryDir m_dir;
    QProcess m_daemon;
};

// "Check my setup" from the command line: with the virtual microphone hearing a tone, every check
// passes (the absent on-device models only warn, as no mode uses them); "Copy report" puts the
// report on the clipboard without the managed-service credential. On a sound server without a
// microphone the report names the microphone as the fault.
TEST_F(VoxtrelEndToEndSystemTest, CheckMySetupPassesAndNamesAMissingMicrophone) {
    ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("sox")).isEmpty()) << "sox is missing";
    ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("pulseaudio")).isEmpty())
        << "pulseaudio is missing";
    server.route("/v1/usage", HttpResponse::json(200, R"({"used":3,"cap":100})"));
    VoxtrelSession checked;
    checked.prepare(server.url(QStringLiteral("/")), true);
    const QString tone = work.filePath(QStringLiteral("tone.wav"));
    run(QStringLiteral("sox"),
        {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("16000"), QStringLiteral("-c"),
         QStringLiteral("1"), tone, QStringLiteral("synth"), QStringLiteral("30"), QStringLiteral("sine"),
         QStringLiteral("440"), QStringLiteral("vol"), QStringLiteral("0.3")});
    ASSERT_GT(QFile(tone).size(), 100000);
    QProcess player;
    player.start(QStringLiteral("paplay"), {QStringLiteral("--device=micsink"), tone});
    ASSERT_TRUE(player.waitForStarted(5000));

    checked.start(QString(), {QStringLiteral("--check-setup")}, false);
    ASSERT_TRUE(waitFor([&] { return !setupReport(checked.errorOutput()).isEmpty(); }, 60000))
        << "no report in the log: " << checked.errorOutput().toStdString();
    player.kill();
    player.waitForFinished(2000);
    const QString report = setupReport(checked.errorOutput());
    EXPECT_TRUE(reportLines(report, QStringLiteral("FAIL")).isEmpty()) << report.toStdString();
    for (const char* name : {"Microphone", "Shortcut", "Typing into apps", "Clipboard",
                             "Speech engine · GPT-4o transcription (cloud)"})
        EXPECT_TRUE(report.contains(QStringLiteral("[PASS] ") + QString::fromUtf8(name)))
            << name << "\n"
            << report.toStdString();
    EXPECT_EQ(reportLines(report, QStringLiteral("WARN")).size(), 2) << report.toStdString();
    EXPECT_TRUE(report.contains(QStringLiteral("Shortcut (key source): X11KeyEventSource")))
        << report.toStdString();

    // "Copy report" in the check window.
    const QString window =
        run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                        QStringLiteral("--name"), QStringLiteral("^Check my setup$")})
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts)
            .value(0);
    ASSERT_FALSE(window.isEmpty()) << "the check window is not shown";
    ASSERT_TRUE(test::waitUntilManaged(window));
    run(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QStringLiteral("--sync"), window});
    pump(300);
    pressKeys(QStringLiteral("alt+c"));
    EXPECT_TRUE(
        waitFor([&] { return clipboardText().startsWith(QStringLiteral("Voxtrel setup check")); }, 5000))
        << "clipboard: " << clipboardText().toStdString();
    EXPECT_FALSE(clipboardText().contains(kManagedCredential));
    checked.stop();

    // The same check on a sound server without a microphone.
    PulseWithoutMicrophone unplugged;
    VoxtrelSession bare;
    bare.prepare(server.url(QStringLiteral("/")), true);
    bare.setPulseServer(unplugged.address());
    bare.start(QString(), {QStringLiteral("--check-setup")}, false);
    ASSERT_TRUE(waitFor([&] { return !setupReport(bare.errorOutput()).isEmpty(); }, 60000))
        << "no report in the log: " << bare.errorOutput().toStdString();
    const QString faults =
        reportLines(setupReport(bare.errorOutput()), QStringLiteral("FAIL")).join(QLatin1Char('\n'));
    EXPECT_TRUE(faults.startsWith(QStringLiteral("[FAIL] Microphone — Couldn’t record from ")))
        << faults.toStdString();
    EXPECT_TRUE(faults.contains(QStringLiteral("No microphone was found"))) << faults.toStdString();
    EXPECT_EQ(faults.count(QStringLiteral("[FAIL]")), 1) << faults.toStdString();
}

// The command line reaches the app over a private session bus: `voxtrel --toggle` with no app
// running starts it and, once ready, a dictation; `--cancel` ends that one with nothing sent;
// `--toggle` twice records and delivers; `--cancel` with no app running says so and starts nothing.
TEST_F(VoxtrelEndToEndSystemTest, CommandLineStartsTogglesAndCancelsOverTheSessionBus) {
    test::PrivateSessionBus bus;
    ASSERT_TRUE(bus.isRunning()) << bus.error().toStdString();
    session.setBusAddress(bus.address());

    session.start(QString(), {QStringLiteral("--toggle")}, false);
    ASSERT_TRUE(waitFor([] { return recordingStreams() > 0; }, 20000))
        << "the app did not start a dictation once ready";
    EXPECT_EQ(session.runCommand({QStringLiteral("--cancel")}), 0);
    EXPECT_TRUE(waitFor([] { return recordingStreams() == 0; }, 5000)) << "the dictation was not cancelled";
    pump(1000);
    EXPECT_EQ(server.requests().size(), 0) << "a cancelled dictation sends nothing";

    const QString speech = work.filePath(QStringLiteral("speech.wav"));
    run(QStringLiteral("espeak-ng"),
        {QStringLiteral("-w"), speech, QStringLiteral("Started from the command line.")});
    EXPECT_EQ(session.runCommand({QStringLiteral("--toggle")}), 0);
    ASSERT_TRUE(waitFor([] { return recordingStreams() > 0; }, 5000)) << "the second toggle did not record";
    QProcess player;
    player.start(QStringLiteral("paplay"), {QStringLiteral("--device=micsink"), speech});
    ASSERT_TRUE(player.waitForStarted(5000));
    ASSERT_TRUE(waitFor([&] { return player.state() == QProcess::NotRunning; }, 20000));
    EXPECT_EQ(session.runCommand({QStringLiteral("--toggle")}), 0);
    EXPECT_TRUE(waitFor([&] { return server.requests().size() == 1; }, 15000))
        << "the recording was not sent";
    EXPECT_TRUE(session.running());

    session.stop();
    QString output;
    EXPECT_EQ(session.runCommand({QStringLiteral("--cancel")}, &output), 0);
    EXPECT_TRUE(output.contains(QStringLiteral("isn’t running"))) << output.toStdString();
    EXPECT_EQ(session.runCommand({QStringLiteral("--no-such-option")}, &output), 2);
    EXPECT_TRUE(output.contains(QStringLiteral("no-such-option"))) << output.toStdString();
}

} // namespace
} // namespace kelvo
