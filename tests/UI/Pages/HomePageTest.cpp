// The Home page over a real application state with fake services: faces following permissions and
// the model, file drops, the file card's highlight and its transcript.
#include "UI/Pages/HomePage.h"

#include "AppStateFixture.h"
#include "DarkPalette.h"
#include "ManualTimers.h"
#include "PaletteChecks.h"
#include "UI/Widgets/Card.h"
#include "UI/Widgets/StatusLine.h"
#include "UI/Widgets/TriggerKeycap.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QUrl>

#include <algorithm>

namespace kelvo::test {
namespace {

// Adds a HomePage and hand-driven timers to the inherited state. Most tests act on the page or on
// a fake service, use a gate to hold work at a chosen stage, and then read what the page shows.
class HomePageTest : public AppStateFixture {
protected:
    // The page gets its timers from the factory, so timed effects end when a test fires them and
    // not after a real delay.
    HomePage& openPage() {
        page = std::make_unique<HomePage>(*state, timers.factory());
        page->resize(700, 1200);
        page->show();
        return *page;
    }

    // Builds the data of a file drop from local paths, in the given order. It returns a pointer
    // because QMimeData is a QObject and cannot be copied.
    static std::unique_ptr<QMimeData> urls(const QStringList& paths) {
        auto data = std::make_unique<QMimeData>();
        QList<QUrl> list;
        for (const QString& path : paths)
            list << QUrl::fromLocalFile(path);
        data->setUrls(list);
        return data;
    }

    // Declared before the page so that it is destroyed after it.
    ManualTimers timers;
    std::unique_ptr<HomePage> page;
};

// The page has two faces: the ready, try-it and file cards when all is set up, and the checklist
// when something is missing. Exactly one of them may show, in both directions of the change.
TEST_F(HomePageTest, FacesFollowPermissionsAndTheModel) {
    HomePage& home = openPage();
    EXPECT_TRUE(home.isSetUp());
    EXPECT_TRUE(home.readyCard()->isVisible());
    EXPECT_TRUE(home.tryCard()->isVisible());
    EXPECT_TRUE(home.fileCard()->isVisible());
    EXPECT_FALSE(home.checklistCard()->isVisible());
    EXPECT_FALSE(home.modelBanner()->isVisible());
    EXPECT_FALSE(home.lastProblemLine()->isVisible());
    EXPECT_EQ(home.modelDetail(), QStringLiteral("Parakeet V3 ready"));

    probe->microphone = MicrophoneStatus::denied;
    // Changing the probe alone has no effect; refresh() makes the permissions read it again and
    // the page follow.
    state->permissions().refresh();
    EXPECT_FALSE(home.isSetUp());
    EXPECT_FALSE(home.readyCard()->isVisible());
    EXPECT_FALSE(home.fileCard()->isVisible());
    EXPECT_TRUE(home.checklistCard()->isVisible());
    // Collects the state of the rows that are shown, so the comparison checks their number and
    // order along with each done mark.
    QList<bool> done;
    for (QWidget* row : home.checklistCard()->findChildren<QWidget*>(QStringLiteral("checklistRow")))
        if (row->isVisibleTo(&home))
            done << row->property("done").toBool();
    EXPECT_EQ(done, (QList<bool>{false, true, false, false}));

    probe->microphone = MicrophoneStatus::authorized;
    state->permissions().refresh();
    EXPECT_TRUE(home.readyCard()->isVisible());
    EXPECT_FALSE(home.checklistCard()->isVisible());
}

// The ready card's "esc cancel" only where Esc reaches the app; elsewhere it names what cancels.
TEST_F(HomePageTest, TheCancelHintFollowsTheDesktop) {
    for (const bool escapeReaches : {true, false}) {
        build([&] { keySource->escapeReaches = escapeReaches; });
        HomePage& home = openPage();
        auto* cancel = home.readyCard()->findChild<QLabel*>(QStringLiteral("cancelText"));
        ASSERT_NE(cancel, nullptr);
        EXPECT_EQ(cancel->text(),
                  escapeReaches
                      ? QStringLiteral("cancel")
                      : QStringLiteral("“Cancel dictation” in the tray or voxtrel --cancel cancels"));
        const auto keycaps = home.readyCard()->findChildren<Keycap*>();
        const bool escShown = std::any_of(keycaps.begin(), keycaps.end(), [&](Keycap* k) {
            return k->isVisibleTo(&home) && !qobject_cast<TriggerKeycap*>(k);
        });
        EXPECT_EQ(escShown, escapeReaches);
        page.reset();
    }
}

// A problem the pop-up may not have shown stays on the page until the user dismisses it.
TEST_F(HomePageTest, TheLastProblemStaysUntilDismissed) {
    HomePage& home = openPage();
    settings().setAirgapMode(true);
    Mode polished;
    for (const Mode& m : Mode::builtins())
        if (m.id == Mode::polishedID())
            polished = m;
    TranscriptRecord record;
    record.modeName = QStringLiteral("As spoken");
    record.raw = QStringLiteral("hi");
    state->reprocess(record, polished); // an AI mode with airgap on: refused with a message
    ASSERT_TRUE(state->lastError().has_value());
    EXPECT_TRUE(home.lastProblemLine()->isVisible());
    EXPECT_EQ(home.lastProblemLine()->text(), *state->lastError());
    ASSERT_TRUE(home.dismissProblemButton()->isVisible());
    home.dismissProblemButton()->click();
    EXPECT_EQ(state->lastError(), std::nullopt);
    EXPECT_FALSE(home.lastProblemLine()->isVisible());
    EXPECT_FALSE(home.dismissProblemButton()->isVisible());
}

// The checklist's model row offers Retry and "Import model file…" once the model could not be set up.
TEST_F(HomePageTest, AFailedModelCanBeImportedFromTheChecklist) {
    // The model has to fail while the state is built, so the page opens with the checklist already
    // showing the failure.
    build([this] { parakeet->loadResult = TextResult::failure(QStringLiteral("Airgap is on")); });
    HomePage& home = openPage();
    ASSERT_TRUE(home.checklistCard()->isVisible());
    EXPECT_EQ(home.modelDetail(), QStringLiteral("Download failed: Airgap is on"));
    // Several buttons may carry this object name, so the one that is visible within the page is
    // taken.
    QPushButton* importButton = nullptr;
    for (auto* button : home.checklistCard()->findChildren<QPushButton*>(QStringLiteral("importModel")))
        if (button->isVisibleTo(&home))
            importButton = button;
    ASSERT_NE(importButton, nullptr);
    picker->modelChoice = QStringLiteral("/media/usb/parakeet.bin");
    // Has to be changed before the click, because the import leads to a new load that asks for
    // this result.
    parakeet->loadResult = TextResult::success(QString());
    importButton->click();
    settle();
    EXPECT_EQ(parakeet->imports, std::vector<QString>{QStringLiteral("/media/usb/parakeet.bin")});
    EXPECT_TRUE(home.isSetUp());
    EXPECT_FALSE(home.checklistCard()->isVisible());
}

TEST_F(HomePageTest, DropsTakeTheFirstFileAndAreRefusedWhileBusy) {
    HomePage& home = openPage();
    EXPECT_FALSE(home.dropFiles(QMimeData()));
    // Data with text but no file URLs has to be refused just like empty data.
    QMimeData text;
    text.setText(QStringLiteral("not a file"));
    EXPECT_FALSE(home.dropFiles(text));

    // Holds the first file in the decoder, so the busy state lasts long enough to be checked.
    decoder->gate.close();
    EXPECT_TRUE(home.dropFiles(*urls({QStringLiteral("/tmp/a.m4a"), QStringLiteral("/tmp/b.wav")})));
    // Two files were dropped, but only the first reached the decoder; the second is ignored and
    // not queued.
    EXPECT_EQ(decoder->paths, QStringList{QStringLiteral("/tmp/a.m4a")});
    EXPECT_TRUE(home.fileProgressLabel()->isVisible());
    EXPECT_EQ(home.fileProgressLabel()->text(), QStringLiteral("Transcribing a.m4a…"));
    EXPECT_FALSE(home.chooseButton()->isEnabled());
    EXPECT_FALSE(home.dropFiles(*urls({QStringLiteral("/tmp/c.wav")}))); // one file at a time
    // Queued before the gate opens, since the transcription follows the decoding at once and needs
    // its answer ready.
    parakeet->answers.push(TextResult::success(QStringLiteral("hello from the file")));
    decoder->gate.open();
    EXPECT_FALSE(home.fileProgressLabel()->isVisible());
    EXPECT_TRUE(home.chooseButton()->isEnabled());

    state->startDictation();
    EXPECT_FALSE(home.dropFiles(*urls({QStringLiteral("/tmp/c.wav")}))); // not during a dictation
    // Still the one path from the first drop, so neither refused file got as far as the decoder.
    EXPECT_EQ(decoder->paths.size(), 1);
}

TEST_F(HomePageTest, TranscriptIsCopiedAndDismissed) {
    HomePage& home = openPage();
    parakeet->answers.push(TextResult::success(QStringLiteral("hello from the file")));
    ASSERT_TRUE(home.dropFiles(*urls({QStringLiteral("/tmp/a.m4a")})));
    ASSERT_TRUE(home.transcriptLabel()->isVisible());
    EXPECT_EQ(home.transcriptLabel()->text(), state->fileTranscriptResult());
    // Emptied first, so the text found afterwards can only come from the copy button.
    QApplication::clipboard()->clear();
    home.copyButton()->click();
    EXPECT_EQ(QApplication::clipboard()->text(), state->fileTranscriptResult());
    home.dismissButton()->click();
    // Both values are optionals; dismissing has to reset the name together with the text.
    EXPECT_FALSE(state->fileTranscriptResult());
    EXPECT_FALSE(state->fileTranscriptName());
    EXPECT_FALSE(home.transcriptLabel()->isVisible());
}

// An error quoting a server's answer (often a web page) is shown as the text it is, never as markup.
TEST_F(HomePageTest, AnErrorQuotingAWebPageIsShownLiterally) {
    // Opened before the failure, so the page has to pick up the error while it is showing.
    openPage();
    const QString message = QStringLiteral("Provider returned HTTP 502: <h1>Bad gateway</h1><img src=x>");
    parakeet->answers.push(TextResult::failure(message));
    state->startDictation();
    speak();
    state->stopDictation();
    settle();
    // Makes sure the state holds the message unchanged, so that a label not found below points at
    // the page.
    ASSERT_EQ(state->lastError(), message);
    QLabel* shown = nullptr;
    // The label is found by its exact text; a message that had been altered or escaped on the way
    // would not match.
    for (QLabel* label : page->findChildren<QLabel*>())
        if (label->text() == message)
            shown = label;
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(shown->isVisible());
    EXPECT_EQ(shown->textFormat(), Qt::PlainText);
}

TEST_F(HomePageTest, ARunningFileCanBeCancelledFromTheCard) {
    HomePage& home = openPage();
    parakeet->gate.close();
    ASSERT_TRUE(home.dropFiles(*urls({QStringLiteral("/tmp/a.m4a")})));
    ASSERT_TRUE(home.cancelFileButton()->isVisible());
    home.cancelFileButton()->click();
    EXPECT_FALSE(state->fileTranscribing());
    EXPECT_FALSE(home.cancelFileButton()->isVisible());
    EXPECT_TRUE(home.chooseButton()->isEnabled());
    parakeet->gate.open();
    EXPECT_FALSE(state->fileTranscriptResult());
    // The card says so, with the file's name, until the next file.
    EXPECT_TRUE(home.fileCancelledLine()->isVisible());
    EXPECT_EQ(home.fileCancelledLine()->text(), QStringLiteral("Cancelled · a.m4a"));
    EXPECT_FALSE(home.fileErrorLine()->isVisible());
    parakeet->answers.push(TextResult::success(QStringLiteral("next file")));
    ASSERT_TRUE(home.dropFiles(*urls({QStringLiteral("/tmp/b.m4a")})));
    settle();
    EXPECT_FALSE(home.fileCancelledLine()->isVisible());
}

// Transcripts and file names are the user's: markup in them is shown as typed, never rendered.
TEST_F(HomePageTest, SpokenTextAndFileNamesStayPlainText) {
    // Dictated before the page is opened, so the text must come from what the state already holds.
    dictate(QStringLiteral("compare <b>a</b> and c"));
    settle();
    HomePage& home = openPage();
    const QList<QLabel*> recent = home.findChildren<QLabel*>(QStringLiteral("recent"));
    ASSERT_EQ(recent.size(), 1);
    EXPECT_TRUE(recent[0]->text().contains(QStringLiteral("<b>a</b>"))) << qPrintable(recent[0]->text());
    EXPECT_EQ(recent[0]->textFormat(), Qt::PlainText);

    // Held so that the progress label with the file's name can be read before the transcript
    // replaces it.
    decoder->gate.close();
    ASSERT_TRUE(home.dropFiles(*urls({QStringLiteral("/tmp/<b>notes.m4a")})));
    EXPECT_EQ(home.fileProgressLabel()->text(), QStringLiteral("Transcribing <b>notes.m4a…"));
    EXPECT_EQ(home.fileProgressLabel()->textFormat(), Qt::PlainText);
    parakeet->answers.push(TextResult::success(QStringLiteral("<h1>big</h1> <img src=x>")));
    decoder->gate.open();
    ASSERT_TRUE(home.transcriptLabel()->isVisible());
    EXPECT_EQ(home.transcriptLabel()->textFormat(), Qt::PlainText);
}

// Each request raises a counter in the state. The page plays the highlight when the counter rises,
// and again when it is shown with a counter above zero.
TEST_F(HomePageTest, HighlightPlaysOnEveryRequestAndWhenThePageReturns) {
    HomePage& home = openPage();
    EXPECT_FALSE(home.shimmerOn()); // a counter of zero plays nothing
    state->requestFileCardHighlight();
    EXPECT_TRUE(home.shimmerOn());
    // Runs the timers that end the highlight. Without this the next check could not tell a replay
    // from the first one still running.
    timers.fireAll();
    EXPECT_FALSE(home.shimmerOn());
    state->requestFileCardHighlight();
    EXPECT_TRUE(home.shimmerOn());
    timers.fireAll();

    home.hide();
    home.show();
    EXPECT_TRUE(home.shimmerOn()); // shown again with the counter above zero
}

// Minimising and restoring the window is not leaving the page: the try-it text stays and the
// highlight does not replay.
TEST_F(HomePageTest, MinimiseAndRestoreKeepThePageAsItWas) {
    HomePage& home = openPage();
    state->requestFileCardHighlight();
    // Ends the first highlight, so that a shimmer seen after restoring could only be a replay.
    timers.fireAll();
    auto* tryText = home.findChild<QPlainTextEdit*>();
    ASSERT_NE(tryText, nullptr);
    tryText->setPlainText(QStringLiteral("testing one two"));

    // The page has no parent here and is a window of its own, so it can be minimised directly.
    home.showMinimized();
    home.showNormal();
    EXPECT_EQ(tryText->toPlainText(), QStringLiteral("testing one two"));
    EXPECT_FALSE(home.shimmerOn());

    home.hide(); // leaving the page (navigation, close, hide to tray) starts afresh
    home.show();
    EXPECT_TRUE(tryText->toPlainText().isEmpty());
}

// The desktop switches between light and dark while the app runs: captions, tinted icons and the
// logo follow, and every label stays readable.
TEST_F(HomePageTest, ALightDarkSwitchIsFollowed) {
    // Starts from the style's own light palette, so the result does not depend on how the desktop
    // running the test is set.
    const QPalette light = QApplication::style()->standardPalette();
    PaletteChecks::switchTo(light);
    probe->microphone = MicrophoneStatus::denied; // the checklist too
    state->permissions().refresh();
    HomePage& home = openPage();
    // Lets pending palette and layout events finish before the baseline is taken.
    QCoreApplication::processEvents();
    // The check returns a description of what is unreadable, so comparing it with an empty text
    // prints the offenders on failure.
    ASSERT_EQ(PaletteChecks::unreadable(home), "");
    auto* logo = home.findChild<QLabel*>(QStringLiteral("logo"));
    ASSERT_NE(logo, nullptr);
    // Kept as an image, because images compare by their pixels; the logo must differ in the dark
    // and match again at the end.
    const QImage lightLogo = logo->pixmap().toImage();

    PaletteChecks::switchTo(darkPalette());
    EXPECT_EQ(PaletteChecks::unreadable(home), "");
    EXPECT_NE(logo->pixmap().toImage(), lightLogo);

    // Brings back the cards that were hidden during the switch to dark. They must have taken on
    // the new colours too, even though they were not showing at the time.
    probe->microphone = MicrophoneStatus::authorized;
    state->permissions().refresh();
    EXPECT_EQ(PaletteChecks::unreadable(home), "");

    PaletteChecks::switchTo(light);
    EXPECT_EQ(PaletteChecks::unreadable(home), "");
    // Switching back has to give the very same pixels, so a logo tinted again on top of its last
    // tint would fail.
    EXPECT_EQ(logo->pixmap().toImage(), lightLogo);
}

} // namespace
} // namespace kelvo::test
