// The "Check my setup" window over a real application state with a fake microphone, key injector
// and clipboard: a line per check with its fix button, Copy report without the keys, closing the
// window mid-run, and readable lines in the light and the dark palette.
#include "UI/Onboarding/SetupCheckWindow.h"

#include "AppStateFixture.h"
#include "DarkPalette.h"
#include "PaletteChecks.h"
#include "SetupCheck/SetupCheckRunner.h"
#include "UI/Onboarding/SetupCheckRow.h"
#include "UI/Onboarding/TypingTestWindow.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>

namespace kelvo::test {
namespace {

class SetupCheckWindowTest : public AppStateFixture {
protected:
    void SetUp() override {
        AppStateFixture::SetUp();
        access->anthropic = QStringLiteral("sk-ant-window-test-0123456789");
        SetupCheckConfig config;
        config.network = &network;
        // Nothing listens there: the provider line fails at once, with its fix.
        config.anthropicModels = QUrl(QStringLiteral("http://127.0.0.1:9/v1/models"));
        config.focusTimeout = std::chrono::milliseconds(1500);
        SetupEnvironment environment;
        environment.appVersion = QStringLiteral("9.9.9");
        window = std::make_unique<SetupCheckWindow>(
            *state, config, environment, [this](SetupCheckFix::Action action) { fixes << action; });
        // A paste reaches the test window's field, as the real keystroke would.
        keys->onPost = [this](FakeKeyInjector::Key key) {
            QLineEdit* field = window->typingWindow().field();
            if (key == FakeKeyInjector::Key::Paste && field->hasFocus())
                field->insert(pasteboard->text().value_or(QString()));
        };
        window->show();
    }
    void TearDown() override {
        window.reset();
        QApplication::setPalette(QApplication::style()->standardPalette());
    }

    void runToEnd() {
        bool fed = false;
        window->runChecks();
        QElapsedTimer timer;
        timer.start();
        while (window->runner().isRunning() && timer.elapsed() < 20000) {
            if (!fed && audio->isCapturing())
                fed = audio->push(std::vector<float>(16000, 0.2f));
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            clock->advance(std::chrono::milliseconds(50));
        }
        ASSERT_FALSE(window->runner().isRunning());
    }

    SetupCheckRow* row(const QString& name) const {
        for (SetupCheckRow* r : window->rows())
            if (r->result().name == name)
                return r;
        return nullptr;
    }

    QNetworkAccessManager network;
    std::unique_ptr<SetupCheckWindow> window;
    QList<SetupCheckFix::Action> fixes;
};

TEST_F(SetupCheckWindowTest, ShowsEachLineWithItsFixAndCopiesAReportWithoutKeys) {
    audio->failNextStart(QStringLiteral("No microphone was found."));
    runToEnd();
    ASSERT_EQ(window->rows().size(), window->runner().results().size());
    SetupCheckRow* microphone = row(QStringLiteral("Microphone"));
    ASSERT_NE(microphone, nullptr);
    EXPECT_EQ(microphone->result().status, SetupCheckStatus::failed);
    ASSERT_TRUE(microphone->fixButton()->isVisibleTo(window.get()));
    EXPECT_EQ(microphone->fixButton()->text(), QStringLiteral("Sound Settings…"));
    microphone->fixButton()->click();
    EXPECT_EQ(fixes, QList<SetupCheckFix::Action>{SetupCheckFix::Action::openSoundSettings});
    // Lines that passed offer no fix.
    SetupCheckRow* clipboard = row(QStringLiteral("Clipboard"));
    ASSERT_NE(clipboard, nullptr);
    EXPECT_EQ(clipboard->result().status, SetupCheckStatus::passed)
        << clipboard->result().detail.toStdString();
    EXPECT_FALSE(clipboard->fixButton()->isVisibleTo(window.get()));
    EXPECT_EQ(row(QStringLiteral("Typing into apps"))->result().status, SetupCheckStatus::passed)
        << row(QStringLiteral("Typing into apps"))->result().detail.toStdString();

    ASSERT_TRUE(window->copyButton()->isEnabled());
    window->copyButton()->click();
    const QString report = QGuiApplication::clipboard()->text();
    EXPECT_TRUE(report.startsWith(QStringLiteral("Voxtrel setup check\nVoxtrel: 9.9.9")))
        << report.toStdString();
    EXPECT_TRUE(report.contains(QStringLiteral("[FAIL] AI provider · Anthropic"))) << report.toStdString();
    EXPECT_FALSE(report.contains(QStringLiteral("sk-ant-window-test-0123456789")));
}

TEST_F(SetupCheckWindowTest, ClosingTheWindowStopsTheRunAndFreesTheMicrophone) {
    window->runChecks();
    ASSERT_TRUE(audio->isCapturing());
    SetupCheckRow* microphone = row(QStringLiteral("Microphone"));
    ASSERT_NE(microphone, nullptr);
    audio->push(std::vector<float>(1600, 0.5f));
    QCoreApplication::processEvents();
    EXPECT_TRUE(microphone->meter()->isVisibleTo(window.get()));
    window->close();
    clock->advance(std::chrono::milliseconds(200));
    QCoreApplication::processEvents();
    EXPECT_FALSE(window->runner().isRunning());
    EXPECT_FALSE(audio->isCapturing());
    EXPECT_FALSE(state->isCheckRecording());
    EXPECT_EQ(microphone->result().status, SetupCheckStatus::skipped);
}

TEST_F(SetupCheckWindowTest, ServerAndDeviceTextIsShownAsTextNeverAsMarkup) {
    // A provider's HTML error page, quoted in a line's detail, must neither render nor load files.
    const QString page = QStringLiteral("<html><b>502</b><img src=\"file:///etc/hostname\"></html>");
    ASSERT_FALSE(window->rows().isEmpty());
    SetupCheckResult hostile = window->rows().first()->result();
    hostile.name = QStringLiteral("Speech engine · <i>server</i>");
    hostile.status = SetupCheckStatus::failed;
    hostile.detail = QStringLiteral("The server answered 502: ") + page;
    window->rows().first()->setResult(hostile);
    int quoted = 0;
    for (QLabel* label : window->findChildren<QLabel*>()) {
        if (!label->text().contains(QStringLiteral("<img")) && !label->text().contains(QStringLiteral("<i>")))
            continue;
        ++quoted;
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
    }
    EXPECT_EQ(quoted, 2);
}

TEST_F(SetupCheckWindowTest, LinesStayReadableInTheLightAndTheDarkPalette) {
    runToEnd();
    for (const bool dark : {false, true}) {
        PaletteChecks::switchTo(dark ? darkPalette() : QApplication::style()->standardPalette());
        EXPECT_EQ(PaletteChecks::unreadable(*window), std::string()) << (dark ? "dark" : "light");
        const QString folder = qEnvironmentVariable("KELVO_SCREENSHOT_DIR");
        if (!folder.isEmpty())
            window->grab().save(QDir(folder).filePath(dark ? QStringLiteral("setup-check-dark.png")
                                                           : QStringLiteral("setup-check.png")));
    }
}

} // namespace
} // namespace kelvo::test
