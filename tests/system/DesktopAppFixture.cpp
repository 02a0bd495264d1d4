/*
 * Runs the app under test inside a desktop session and gives the tests helpers to drive and
 * observe it. SetUp checks the session and tools, sets the fixed transcription answer and picks
 * the home; a test then calls prepareHome before startApp, because the app reads its settings at
 * launch. Dictation runs from a key press through the sound server to the in-process HTTP server,
 * and tests read the result from files the text targets write. Nearly every step polls for a
 * visible effect, such as a bus name, a recording stream, a changed picture or a new file, instead
 * of sleeping for a fixed time.
 */
#include "DesktopAppFixture.h"

#include "Models/Mode.h"
#include "Storage/KeychainStore.h"
#include "Storage/SettingsStore.h"
#include "Storage/UserDefaults.h"
#include "support/EventLoopWait.h"
#include "support/ServiceSkip.h"

#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <cstdio>

namespace kelvo::test {

namespace {

const QString kManagedCredential = QStringLiteral("desktop-managed-credential-0123456789");

} // namespace

// Counts the tab-separated lines of pactl whose third field, the client, is not "-". A line
// starting "7, 1, 42" counts, while "8, 1, -" belongs to no client, as with a stream a sound
// server module opened itself, and is left out. Empty output gives 0.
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

// Asks first, so the process can shut down in its own way, and kills it only after 5 seconds. A
// process that never started returns at once, so TearDown can call this after a skipped SetUp.
void stopProcess(QProcess& process) {
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(2000);
    }
}

// A missing or unreadable file reads as an empty string, so a wait can poll a file before it
// exists.
QString fileText(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

void DesktopAppFixture::SetUp() {
    const bool kde = session.desktop() == DesktopSession::Desktop::kde;
    if (!DesktopSession::available(session.desktop()))
        KELVO_SKIP_WITHOUT_SERVICE(
            (kde ? "needs the test services' KDE session (KELVO_KDE_*) and PULSE_SERVER"
                 : "needs the test services' GNOME session (KELVO_GNOME_*) and PULSE_SERVER"));
    ASSERT_TRUE(session.valid()) << "the desktop session's user or bus is unknown";
    for (const char* tool :
         {"setpriv", "xdotool", "xterm", "espeak-ng", "paplay", "pactl", "/usr/bin/python3"})
        ASSERT_FALSE(QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            << tool << " is missing (scripts/install-deps.sh)";
    ASSERT_TRUE(server.isListening());
    // The text goes into the JSON unescaped, so `dictated` must hold no quotes or backslashes. The
    // answer is fixed here: changing `dictated` later in a test does not change what the server
    // sends.
    server.route("/v1/audio/transcriptions",
                 HttpResponse::json(200, QStringLiteral(R"({"text":"%1"})").arg(dictated).toUtf8()));
    ASSERT_TRUE(work.isValid());
    // The text targets run in the session and create their files in this folder, so it is handed
    // over before any of them starts.
    ASSERT_TRUE(session.give(work.path()));
    // KDE: a home of the test's own. GNOME: the session's home, whose dconf database holds the
    // desktop's settings; the app's own folders in it are made afresh.
    if (kde) {
        // Held by the fixture, not by this method, so the folder outlives TearDown, which stops
        // the app that uses it.
        ownHome = std::make_unique<QTemporaryDir>();
        home = ownHome->path();
    } else {
        home = session.home();
        for (const char* sub : {".config/Kelvo", ".local/share/Kelvo", ".local/state/Kelvo", ".cache/Kelvo"})
            QDir(QDir(home).filePath(QString::fromLatin1(sub))).removeRecursively();
    }
}

// The reset matters when a failed assertion leaves prepareHome early: the keychain's environment
// would otherwise still hold a pointer to that method's local `defaults`.
void DesktopAppFixture::TearDown() {
    stopApp();
    KeychainStore::resetEnvironment();
}

QString DesktopAppFixture::appPath(const QString& sub) const {
    return QDir(home).filePath(sub);
}

void DesktopAppFixture::prepareHome(bool onboarded, bool pressReturn) {
    const QDir dir(home);
    for (const char* sub : {".config/Kelvo", ".local/share/Kelvo", ".cache", ".local/state"})
        dir.mkpath(QString::fromLatin1(sub));
    UserDefaults defaults(appPath(QStringLiteral(".config/Kelvo/defaults.json")));
    SettingsStore settings(defaults);
    Mode cloud;
    cloud.name = QStringLiteral("Cloud");
    cloud.transcriptionModel = TranscriptionModel::gpt4oTranscribe;
    cloud.aiProvider = AIProvider::none;
    cloud.autoInsert = true;
    // The terminals' shells write a line to their file only when Return ends it, so tests that
    // read those files need this set.
    cloud.pressReturnAfterInsert = pressReturn;
    settings.upsert(cloud);
    settings.selectMode(cloud.id);
    settings.setHasOnboarded(onboarded);
    settings.setRestoreClipboard(true);
    settings.setPlayFeedbackSound(false);
    defaults.setString(QStringLiteral("managedCloudBaseURL"), server.url(QStringLiteral("/")).toString());
    // Points the keychain at the app's home while the credential is saved. It takes the address of
    // the local `defaults`, so it must be reset before this method returns.
    KeychainStore::setEnvironment({appPath(QStringLiteral(".local/share/Kelvo/secrets.dat")), {}, &defaults});
    ASSERT_TRUE(KeychainStore::save(kManagedCredential, KeychainStore::Key::managedCloudCredential))
        << KeychainStore::lastErrorMessage().value_or(QString()).toStdString();
    KeychainStore::resetEnvironment();
    // The handover follows the last write, so that it also covers the files made above.
    for (const char* sub : {".config", ".local", ".cache"})
        ASSERT_TRUE(session.give(appPath(QString::fromLatin1(sub))));
    ASSERT_TRUE(session.give(home));
}

QStringList DesktopAppFixture::appEnvironment() const {
    return {QStringLiteral("HOME=") + home,
            QStringLiteral("XDG_CONFIG_HOME=") + appPath(QStringLiteral(".config")),
            QStringLiteral("XDG_DATA_HOME=") + appPath(QStringLiteral(".local/share")),
            QStringLiteral("XDG_CACHE_HOME=") + appPath(QStringLiteral(".cache")),
            QStringLiteral("XDG_STATE_HOME=") + appPath(QStringLiteral(".local/state"))};
}

bool DesktopAppFixture::appOnBus() {
    return session.bus().interface()->isServiceRegistered(QStringLiteral("com.brisklander.kelvo"));
}

// A started process is not yet ready for `--toggle`; the bus name is the sign that it is, and it
// may take up to 30 seconds.
void DesktopAppFixture::startApp(const QStringList& arguments) {
    session.prepare(app, QStringLiteral(KELVO_VOXTREL_PATH), arguments, appEnvironment());
    // The log is kept for the tests and shown as it comes.
    app.setProcessChannelMode(QProcess::ForwardedOutputChannel);
    appLog.clear();
    // Only standard output is forwarded by the channel mode, so standard error is read here,
    // stored and passed on. The handler runs while events are processed or a QProcess wait on
    // `app` runs, so appLog grows only then.
    QObject::connect(&app, &QProcess::readyReadStandardError, [this] {
        const QByteArray chunk = app.readAllStandardError();
        appLog += QString::fromUtf8(chunk);
        std::fwrite(chunk.constData(), 1, size_t(chunk.size()), stderr);
    });
    app.start();
    ASSERT_TRUE(app.waitForStarted(5000));
    ASSERT_TRUE(waitFor([&] { return appOnBus(); }, 30000)) << "voxtrel did not come up on the session bus";
}

// Waits for the name to leave the bus too, or a following startApp could take the old name for the
// new app.
void DesktopAppFixture::stopApp() {
    stopProcess(app);
    waitFor([&] { return !appOnBus(); }, 5000);
}

int DesktopAppFixture::toggle() {
    int exitCode = -1;
    session.run(QStringLiteral(KELVO_VOXTREL_PATH), {QStringLiteral("--toggle")}, appEnvironment(),
                &exitCode);
    return exitCode;
}

QString DesktopAppFixture::mainWindow() {
    QString found;
    waitFor(
        [&] {
            // The anchored pattern rules out longer titles that merely contain the name. Of
            // several matches the first is taken, and no match gives an empty string, which keeps
            // the wait going.
            found = session
                        .run(QStringLiteral("xdotool"),
                             {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                              QStringLiteral("--name"), QStringLiteral("^Voxtrel$")})
                        .split(QLatin1Char('\n'), Qt::SkipEmptyParts)
                        .value(0);
            return !found.isEmpty();
        },
        20000);
    return found;
}

// Clips to the screen, because copy() would pad the outside with blank pixels. On a 1280 pixel
// wide screen, a part 200 wide at x = 1200 comes back 80 wide.
QImage DesktopAppFixture::shot(const QRect& part, QString* error) {
    const QImage screen = session.screenshot(error);
    return screen.isNull() ? screen : screen.copy(part.intersected(screen.rect()));
}

// GNOME takes screen coordinates: a window inside at (230, 120) and a point (76, 281) give a click
// at (306, 401). On KDE xdotool takes the point relative to `window`, and `rect` is not used.
void DesktopAppFixture::click(const QString& window, const QRect& rect, const QPoint& inside) {
    if (session.desktop() == DesktopSession::Desktop::gnome) {
        ASSERT_TRUE(session.click(rect.x() + inside.x(), rect.y() + inside.y()));
        return;
    }
    // KWin: the pointer through XTest, which XWayland hands to its own windows as KWin routes them.
    int exitCode = -1;
    session.run(QStringLiteral("xdotool"),
                {QStringLiteral("mousemove"), QStringLiteral("--window"), window, QString::number(inside.x()),
                 QString::number(inside.y()), QStringLiteral("click"), QStringLiteral("1")},
                {}, &exitCode);
    ASSERT_EQ(exitCode, 0);
}

// The picture must be taken before the click to have something to compare with. The wait ends at
// the first difference, which may come before the page is fully drawn; saveScreenshot does its own
// settling.
void DesktopAppFixture::openPage(const QString& window, const QRect& rect, const QPoint& sidebarItem) {
    QString error;
    const QImage before = shot(rect, &error);
    ASSERT_FALSE(before.isNull()) << error.toStdString();
    click(window, rect, sidebarItem);
    ASSERT_TRUE(waitFor([&] { return shot(rect) != before; }, 10000)) << "the page did not change";
}

void DesktopAppFixture::saveScreenshot(const QString& name, const QRect& part) {
    // The window has settled once two pictures in a row agree and show more than a flat fill.
    QImage picture;
    QString error;
    const bool settled = waitFor(
        [&] {
            const QImage now = shot(part, &error);
            if (now.isNull())
                return false;
            QSet<QRgb> colours;
            // Every seventh pixel each way is enough to tell content from a flat fill: a window of
            // 820 × 560 gives 118 × 80 = 9440 samples, which must show more than 20 colours.
            for (int y = 0; y < now.height(); y += 7)
                for (int x = 0; x < now.width(); x += 7)
                    colours.insert(now.pixel(x, y));
            // The first round compares with a null picture, so settling takes at least two. A
            // failed screenshot returns earlier and leaves the last good picture in place.
            const bool same = now == picture && colours.size() > 20;
            picture = now;
            return same;
        },
        15000);
    ASSERT_FALSE(picture.isNull()) << error.toStdString();
    const QString dir = QStringLiteral(KELVO_SCREENSHOT_DIR);
    ASSERT_TRUE(QDir().mkpath(dir));
    const QString path = QDir(dir).filePath(name + QStringLiteral(".png"));
    ASSERT_TRUE(picture.save(path)) << path.toStdString();
    // Checked after saving, so a picture that never settled is still on disk to look at when the
    // test fails.
    EXPECT_TRUE(settled) << path.toStdString() << " is empty or still changing";
}

// The appearance of `file` is the sign that the field is open, so the path must not exist
// beforehand or the wait ends at once.
void DesktopAppFixture::startTextField(QProcess& process, const QString& title, const QString& file,
                                       bool wayland) {
    session.prepare(
        process, QStringLiteral("/usr/bin/python3"), {QStringLiteral(KELVO_TEXT_TARGET_PATH), title, file},
        {QStringLiteral("HOME=") + work.path(),
         QStringLiteral("GDK_BACKEND=") + (wayland ? QStringLiteral("wayland") : QStringLiteral("x11"))});
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start();
    ASSERT_TRUE(process.waitForStarted(5000));
    ASSERT_TRUE(waitFor([&] { return QFile::exists(file); }, 15000)) << "the text field did not open";
}

// The shell empties or creates the file before its loop, which is what the wait below looks for.
// `IFS=` and `-r` keep leading blanks and backslashes as typed. The path stands in single quotes
// inside the script, so it must contain none.
void DesktopAppFixture::startXterm(QProcess& process, const QString& title, const QString& file) {
    session.prepare(
        process, QStringLiteral("xterm"),
        {QStringLiteral("-title"), title, QStringLiteral("-e"), QStringLiteral("sh"), QStringLiteral("-c"),
         QStringLiteral(
             "stty -echo; : > '%1'; while IFS= read -r line; do printf '%s\\n' \"$line\" >> '%1'; done")
             .arg(file)},
        {QStringLiteral("HOME=") + work.path()});
    process.start();
    ASSERT_TRUE(process.waitForStarted(5000));
    ASSERT_TRUE(waitFor([&] { return QFile::exists(file); }, 15000)) << "xterm did not start its shell";
}

// The file is made once per test, as `work` belongs to the fixture. The first call decides what is
// spoken; later calls return the same file whatever `words` says.
QString DesktopAppFixture::speechFile(const QString& words) {
    const QString speech = QDir(work.path()).filePath(QStringLiteral("speech.wav"));
    if (!QFile::exists(speech))
        QProcess::execute(QStringLiteral("espeak-ng"), {QStringLiteral("-w"), speech, words});
    return speech;
}

void DesktopAppFixture::dictate(const std::function<void()>& press, const QString& speech) {
    const int before = server.requestCount();
    press();
    // Playing starts only once a stream records, or the first words would be lost. This relies on
    // no other client recording when `press` is called.
    ASSERT_TRUE(waitFor([] { return recordingStreams() > 0; }, 10000)) << "recording did not start";
    EXPECT_EQ(QProcess::execute(QStringLiteral("paplay"), {QStringLiteral("--device=micsink"), speech}), 0);
    press();
    ASSERT_TRUE(waitFor([&] { return server.requestCount() > before; }, 15000)) << "nothing was uploaded";
    // The next dictation takes any recording stream for its own, so this one must be gone before
    // returning.
    ASSERT_TRUE(waitFor([] { return recordingStreams() == 0; }, 10000)) << "the recording did not stop";
}

} // namespace kelvo::test
