// The "Teach a word" sheet over a real application state with a fake microphone and a fake
// on-device recogniser: the capture flow, one capture at a time, the notes, the summary, saving on
// Done and the clean-up on Cancel or when the sheet goes away.
#include "UI/Onboarding/TrainWordSheet.h"

#include "AppStateFixture.h"
#include "UI/Onboarding/AppStateWordTrainer.h"
#include "UI/Pages/DictionaryPage.h"

#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

namespace kelvo::test {
namespace {

// Drives the training sheet by method calls, clicks and key events, and checks its texts, the
// recording state and the stored replacements. The usual round is to speak, queue the recogniser's
// answer and ask for the next step; the sheet then notes what was heard and starts recording
// again. With the recogniser's gate open the answer is handled before the call returns, so checks
// follow directly. Closing the gate holds a capture in progress, which lets a test press keys,
// close or delete the sheet before the answer arrives. Fixes reach the settings only through Done,
// so leaving any other way must keep the stored list unchanged.
const QString nadia = QStringLiteral("Nadia");
const QString addedNadja = QStringLiteral("Heard “nadja” — added.");
const QString idleStatus = QStringLiteral("Press Enter for the next one — no clicking needed.");
const QString recordingFailed = QStringLiteral("Couldn't start recording — check Microphone permission.");
const QString unusable = QStringLiteral("Couldn’t use that one — moving on.");

// Flattens each replacement into one string, such as "nadja->Nadia", so a single comparison checks
// both sides of every entry as well as the order of the list.
QStringList froms(const std::vector<WordReplacement>& list) {
    QStringList result;
    for (const WordReplacement& entry : list)
        result << entry.from + QStringLiteral("->") + entry.to;
    return result;
}

// Holds one trainer for the whole test, while sheets come and go on top of it. Loops that need a
// fresh sheet per case delete the old one and open another on the same trainer.
class TrainWordSheetTest : public AppStateFixture {
protected:
    void SetUp() override {
        AppStateFixture::SetUp();
        trainer = std::make_unique<AppStateWordTrainer>(*state);
    }
    // The sheet was built on the trainer, so it has to go first. A test may already have lost its
    // sheet to a parent window or to the dialog's own deletion; the pointer is then null and the
    // delete does nothing.
    void TearDown() override {
        delete sheet.data();
        trainer.reset();
    }

    // Creates a sheet without a parent and leaves it owned by the fixture, which deletes it in
    // TearDown. Only the word is filled in; training has not started when this returns.
    TrainWordSheet& open(const QString& word = nadia) {
        sheet = new TrainWordSheet(*trainer);
        sheet->show();
        sheet->setWord(word);
        return *sheet;
    }

    // Starts training and answers every step with the given transcripts (speaking one second each).
    TrainWordSheet& train(const QStringList& heard, const QString& word = nadia) {
        // Training starts recording at once, so the first capture() can speak straight away. Fewer
        // than eight answers leave the sheet recording the next step; eight bring it to the
        // summary.
        open(word).startTraining();
        for (const QString& text : heard)
            capture(text);
        return *sheet;
    }

    // The order matters: the audio must arrive while the step is recording, and the answer must be
    // queued before nextStep() hands that audio to the recogniser. With the gate closed the sheet
    // is still busy when this returns.
    void capture(const QString& heard) {
        speak();
        parakeet->answers.push(TextResult::success(heard));
        sheet->nextStep();
    }

    // The user presses Return in the sheet.
    void pressReturn() { QTest::keyClick(sheet.data(), Qt::Key_Return); }

    std::unique_ptr<AppStateWordTrainer> trainer;
    // A QPointer because the sheet can be deleted by something other than the fixture, such as its
    // parent window or the dictionary page. It then turns null instead of dangling.
    QPointer<TrainWordSheet> sheet;
};

TEST_F(TrainWordSheetTest, EachCaptureIsTranscribedNotedAndTheNextStepRecordsAtOnce) {
    TrainWordSheet& s = open();
    EXPECT_FALSE(s.doneButton()->isVisible());
    s.startTraining();
    EXPECT_TRUE(state->isTrainingRecording());
    EXPECT_FALSE(s.wordField()->isEnabled());
    EXPECT_EQ(s.progressText(), QStringLiteral("Read this sentence aloud — 1 of 8"));
    EXPECT_EQ(s.promptText(), QStringLiteral("I really like Nadia a lot."));
    EXPECT_EQ(s.indicatorText(), QStringLiteral("Recording…"));
    EXPECT_EQ(s.statusText(), idleStatus);
    EXPECT_TRUE(s.doneButton()->isVisible());
    EXPECT_FALSE(s.doneButton()->isEnabled()); // nothing collected yet

    // Closed before nextStep(), so the answer is held back and the state during processing can be
    // checked.
    parakeet->gate.close();
    speak();
    parakeet->answers.push(TextResult::success(QStringLiteral("I really like Nadja a lot.")));
    s.nextStep();
    // While the recogniser works: the microphone is off and Next waits.
    EXPECT_TRUE(s.busy());
    EXPECT_FALSE(state->isTrainingRecording());
    EXPECT_EQ(s.indicatorText(), QStringLiteral("Processing…"));
    EXPECT_FALSE(s.nextButton()->isEnabled());
    ASSERT_EQ(parakeet->calls.size(), 1u);
    // The one second of speech gives 16000 samples, that is 16 kHz audio; a different count would
    // mean that sound was lost or added on the way to the recogniser.
    EXPECT_EQ(parakeet->calls[0].sampleCount, 16000u);

    // Opening the gate delivers the held answer within this call, so the sheet has already moved
    // on when the next line runs.
    parakeet->gate.open();
    EXPECT_FALSE(s.busy());
    EXPECT_EQ(s.step(), 1);
    EXPECT_EQ(s.captured(), QStringList{QStringLiteral("nadja")});
    EXPECT_TRUE(state->isTrainingRecording()); // re-recording without a click
    EXPECT_EQ(s.indicatorText(), QStringLiteral("Recording…"));
    EXPECT_EQ(s.progressText(), QStringLiteral("Read this sentence aloud — 2 of 8"));
    EXPECT_EQ(s.promptText(), QStringLiteral("We all use Nadia every day."));
    // The note about the capture stays up while the next step records.
    EXPECT_EQ(s.statusText(), addedNadja);
    EXPECT_TRUE(s.doneButton()->isEnabled());
    EXPECT_TRUE(settings().wordReplacements().empty()); // nothing saved before Done
}

TEST_F(TrainWordSheetTest, WordStepsAndTheLastStepsButton) {
    // Five empty answers use up the five sentence steps without collecting anything, which leaves
    // the sheet on the first of the three steps that ask for the word alone.
    TrainWordSheet& s = train({QString(), QString(), QString(), QString(), QString()});
    EXPECT_EQ(s.progressText(), QStringLiteral("Now say just the word — 6 of 8"));
    EXPECT_EQ(s.promptText(), nadia);
    EXPECT_EQ(s.nextButton()->text(), QStringLiteral("Next"));
    capture(QStringLiteral("Nadja."));
    EXPECT_EQ(s.progressText(), QStringLiteral("Say the word again — 7 of 8"));
    // The full stop and the capital are dropped here too, so "Nadja." spoken alone yields the same
    // form as "Nadja" inside a sentence.
    EXPECT_EQ(s.captured(), QStringList{QStringLiteral("nadja")});
    capture(QStringLiteral("Nadia"));
    EXPECT_EQ(s.progressText(), QStringLiteral("Once more, just the word — 8 of 8"));
    // Two of the three word steps are answered, so the button now belongs to the eighth and last
    // step and leads to the summary.
    EXPECT_EQ(s.nextButton()->text(), QStringLiteral("Finish"));
    EXPECT_EQ(s.statusText(), QStringLiteral("Heard it correctly."));
}

TEST_F(TrainWordSheetTest, TwoQuickReturnsStartOneCapture) {
    TrainWordSheet& s = open();
    pressReturn(); // in the word field: starts training
    ASSERT_TRUE(s.started());
    clock->advance(std::chrono::milliseconds(400)); // on the app's clock: no real time passes

    // While the recogniser is still working.
    parakeet->gate.close();
    speak();
    parakeet->answers.push(TextResult::success(QStringLiteral("I really like Nadja a lot.")));
    pressReturn();
    pressReturn();
    EXPECT_EQ(parakeet->calls.size(), 1u);
    parakeet->gate.open();
    EXPECT_EQ(s.step(), 1);
    EXPECT_EQ(parakeet->calls.size(), 1u);

    // And when the capture comes back at once: the second press is a bounce of the first.
    clock->advance(std::chrono::milliseconds(400));
    speak();
    parakeet->answers.push(TextResult::success(QStringLiteral("We all use Natia every day.")));
    pressReturn();
    pressReturn();
    EXPECT_EQ(s.step(), 2);
    EXPECT_EQ(s.captured(), (QStringList{QStringLiteral("nadja"), QStringLiteral("natia")}));
    EXPECT_TRUE(state->isTrainingRecording());
}

TEST_F(TrainWordSheetTest, NotesForWhatWasHeard) {
    // Makes "nadir" an ordinary word to the fake checker. Saving it as a misheard form would
    // replace it whenever the user really says it.
    spellChecker->addKnownWord(QStringLiteral("nadir"));
    struct Case {
        const char* heard;
        QString note;
        QStringList captured;
    };
    const Case cases[] = {
        {"I really like Nadia a lot.", QStringLiteral("Heard it correctly."), {}},
        {"I really like nod ya a lot.", unusable, {}},
        {"really like nadja a lot", unusable, {}},
        {"", unusable, {}},
        {"I really like a lot.", QStringLiteral("Heard it correctly."), {}},
        {"I really like nadir a lot.",
         QStringLiteral("Heard a real word (“nadir”) — skipped so you can still say it."),
         {}},
        {"I really like Nadja a lot!", addedNadja, {QStringLiteral("nadja")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.heard);
        // Each case needs a sheet at step 0 with nothing collected. In the first round the pointer
        // is null and this does nothing.
        delete sheet.data();
        TrainWordSheet& s = train({QString::fromUtf8(c.heard)});
        EXPECT_EQ(s.note(), c.note);
        EXPECT_EQ(s.statusText(), c.note);
        EXPECT_EQ(s.captured(), c.captured);
        // The sheet moves on whatever was heard; a bad capture is not repeated.
        EXPECT_EQ(s.step(), 1);
    }
}

TEST_F(TrainWordSheetTest, RecordingThatCannotStartIsNotedAndTheStepIsStillUsable) {
    probe->microphone = MicrophoneStatus::denied;
    // The state works from the permissions as last refreshed, so changing the probe alone would
    // not reach the sheet.
    state->permissions().refresh();
    TrainWordSheet& s = open();
    s.startTraining();
    EXPECT_FALSE(state->isTrainingRecording());
    EXPECT_EQ(s.statusText(), recordingFailed);
    EXPECT_EQ(s.indicatorText(), QString()); // no "Recording…" without a recording
    s.nextStep();
    EXPECT_EQ(s.step(), 1);
    EXPECT_TRUE(parakeet->calls.empty()); // nothing recorded, nothing transcribed
    // The next step tries again and fails again.
    EXPECT_EQ(s.statusText(), recordingFailed);

    // Granted again: the following step records.
    probe->microphone = MicrophoneStatus::authorized;
    state->permissions().refresh();
    s.nextStep();
    EXPECT_TRUE(state->isTrainingRecording());
    // The note is about the step just left, which had no recording to use. It is visible now
    // because the new recording started; while starting fails, the microphone message takes its
    // place.
    EXPECT_EQ(s.statusText(), unusable);
}

// A running dictation already uses the microphone, so training must not take it over. The sheet
// shows the same message as for a missing permission.
TEST_F(TrainWordSheetTest, RecordingRefusedWhileADictationRuns) {
    state->startDictation();
    ASSERT_TRUE(state->phase().isRecording());
    TrainWordSheet& s = open();
    s.startTraining();
    EXPECT_FALSE(state->isTrainingRecording());
    EXPECT_EQ(s.statusText(), recordingFailed);
}

// A failed dictation leaves the error phase until its reset; training is not held up by it.
TEST_F(TrainWordSheetTest, RecordingStartsWhileAFailedDictationIsStillShown) {
    // Queued before the dictation starts, so this failure is what its transcription receives and
    // the state ends in the error phase.
    parakeet->answers.push(TextResult::failure(QStringLiteral("engine broke")));
    state->startDictation();
    speak();
    state->stopDictation();
    settle();
    ASSERT_TRUE(state->phase().isError());
    TrainWordSheet& s = open();
    s.startTraining();
    EXPECT_TRUE(state->isTrainingRecording());
    EXPECT_EQ(s.statusText(), idleStatus);
}

// Eight answers contain "nadja" three times and "natia" twice, besides two empty ones and one
// correct one. Each form is listed once, in the order first heard, which makes two fixes.
TEST_F(TrainWordSheetTest, SummaryListsTheFixesAndStopsTheMicrophone) {
    TrainWordSheet& s =
        train({QStringLiteral("I really like Nadja a lot."), QStringLiteral("We all use Natia every day."),
               QStringLiteral("I think nadja is very good."), QString(), QString(), QStringLiteral("Nadja"),
               QStringLiteral("Nadia"), QStringLiteral("Natia.")});
    EXPECT_TRUE(s.finished());
    EXPECT_FALSE(state->isTrainingRecording());
    EXPECT_EQ(s.summaryLines(),
              (QStringList{QStringLiteral("Tap Done to save 2 fixes:"), QStringLiteral("“nadja”  →  Nadia"),
                           QStringLiteral("“natia”  →  Nadia")}));
    EXPECT_TRUE(s.doneButton()->isEnabled());
    s.nextStep(); // past the end: nothing happens
    EXPECT_EQ(parakeet->calls.size(), 8u);
}

TEST_F(TrainWordSheetTest, SummaryTitleForOneFixAndForNone) {
    // The same sentence answers all eight steps although only the first one prompts it. That is
    // enough here, because none of the other steps collects a form from it.
    const QStringList correct(8, QStringLiteral("I really like Nadia a lot."));
    // The word is entered with blanks and a tab around it, and the summary must quote it trimmed.
    EXPECT_EQ(train(correct, QStringLiteral("  Nadia\t")).summaryLines(),
              QStringList{QStringLiteral("Voxtrel already hears “Nadia” correctly — no fixes to save.")});
    EXPECT_FALSE(sheet->doneButton()->isEnabled());
    delete sheet.data();

    QStringList one = correct;
    // Only the first answer differs, which gives exactly one fix and so the singular title.
    one[0] = QStringLiteral("I really like Nadja a lot.");
    EXPECT_EQ(train(one).summaryLines(),
              (QStringList{QStringLiteral("Tap Done to save 1 fix:"), QStringLiteral("“nadja”  →  Nadia")}));
}

TEST_F(TrainWordSheetTest, DoneSavesEachCollectedFixUnlessItsFormIsKnown) {
    // The stored form differs from the captured "natia" in case and points to another word. The
    // comparison ignores case, so the user's entry stays as it is and no second fix for the same
    // form is added.
    WordReplacement known;
    known.from = QStringLiteral("NATIA");
    known.to = QStringLiteral("Natalia");
    settings().setWordReplacements({known});
    QPointer<TrainWordSheet> s =
        &train({QStringLiteral("I really like Nadja a lot."), QStringLiteral("We all use Natia every day.")},
               QStringLiteral(" Nadia "));
    ASSERT_TRUE(state->isTrainingRecording());
    // Two of eight steps are answered and the third is recording. Done has to stop that recording,
    // save the new form with the trimmed word as its target, and close the sheet.
    s->done(); // before the last step: what was collected so far
    EXPECT_FALSE(state->isTrainingRecording());
    EXPECT_EQ(froms(settings().wordReplacements()),
              (QStringList{QStringLiteral("NATIA->Natalia"), QStringLiteral("nadja->Nadia")}));
    EXPECT_TRUE(s->isHidden());
    EXPECT_EQ(s->result(), QDialog::Accepted);
}

TEST_F(TrainWordSheetTest, CancelMidRecordingStopsItAndSavesNothing) {
    // Every way out that bypasses Done. A plain accept() is among them because an accepted result
    // alone must not save anything.
    const std::pair<const char*, std::function<void(TrainWordSheet&)>> ways[] = {
        {"Cancel", [](TrainWordSheet& s) { s.cancelButton()->click(); }},
        {"Escape", [](TrainWordSheet& s) { QTest::keyClick(&s, Qt::Key_Escape); }},
        {"window closed", [](TrainWordSheet& s) { s.close(); }},
        {"accepted without Done", [](TrainWordSheet& s) { s.accept(); }},
    };
    for (const auto& [name, closeSheet] : ways) {
        SCOPED_TRACE(name);
        delete sheet.data();
        TrainWordSheet& s = train({QStringLiteral("I really like Nadja a lot.")});
        ASSERT_TRUE(state->isTrainingRecording());
        // Puts unfinished audio into the running recording, so leaving has something to throw away
        // besides the form already collected.
        speak();
        closeSheet(s);
        EXPECT_FALSE(state->isTrainingRecording());
        EXPECT_TRUE(s.isHidden());
        EXPECT_TRUE(s.dismissed());
        EXPECT_TRUE(settings().wordReplacements().empty());
    }
}

TEST_F(TrainWordSheetTest, ReturnOnTheSummarySaves) {
    // One usable answer and seven empty ones reach the summary with a single fix to save.
    QStringList heard(8, QString());
    heard[0] = QStringLiteral("I really like Nadja a lot.");
    TrainWordSheet& s = train(heard);
    ASSERT_TRUE(s.finished());
    pressReturn();
    EXPECT_EQ(froms(settings().wordReplacements()), QStringList{QStringLiteral("nadja->Nadia")});
    EXPECT_EQ(s.result(), QDialog::Accepted);
}

// A result may arrive after the user has left, or after the sheet is gone. In both cases it must
// not add a form, advance the step or switch the microphone back on.
TEST_F(TrainWordSheetTest, ClosingDuringACaptureIgnoresItsResult) {
    TrainWordSheet& s = open();
    s.startTraining();
    parakeet->gate.close();
    capture(QStringLiteral("I really like Nadja a lot."));
    ASSERT_TRUE(s.busy());
    QTest::keyClick(&s, Qt::Key_Escape);
    EXPECT_TRUE(s.dismissed());
    parakeet->gate.open();
    // The late answer still ends the busy state, but its content is dropped: the step stays at 0
    // and nothing is collected.
    EXPECT_FALSE(s.busy());
    EXPECT_EQ(s.step(), 0);
    EXPECT_TRUE(s.captured().isEmpty());
    EXPECT_FALSE(state->isTrainingRecording()); // not restarted for a next step
    EXPECT_TRUE(settings().wordReplacements().empty());

    // The sheet deleted while the recogniser works: the capture returns to nothing.
    QPointer<TrainWordSheet> other = &open();
    other->startTraining();
    parakeet->gate.close();
    capture(QStringLiteral("I really like Nadja a lot."));
    // Deleted before the gate opens, so the answer comes back when the sheet that asked for it no
    // longer exists.
    delete other.data();
    parakeet->gate.open();
    EXPECT_FALSE(state->isTrainingRecording());
}

TEST_F(TrainWordSheetTest, HiddenWithItsWindowItStopsRecordingAndCloses) {
    QWidget window;
    window.show();
    sheet = new TrainWordSheet(*trainer, &window);
    sheet->setWindowModality(Qt::WindowModal);
    // This is QDialog::open(), which shows the dialog without blocking; the fixture's open() is
    // not used because the sheet needs a parent window here.
    sheet->open();
    sheet->setWord(nadia);
    sheet->startTraining();
    bool finished = false;
    QObject::connect(sheet.data(), &QDialog::finished, [&finished] { finished = true; });
    ASSERT_TRUE(state->isTrainingRecording());
    // Recording has to stop during this call, while the dialog may finish in a later turn of the
    // event loop; that is why the test waits for the signal before it reads the result.
    window.hide();
    EXPECT_FALSE(state->isTrainingRecording());
    EXPECT_TRUE(QTest::qWaitFor([&] { return finished; }));
    EXPECT_EQ(sheet->result(), QDialog::Rejected);
}

// Minimising the window (and the sheet with it) is not leaving: training and its captures go on.
TEST_F(TrainWordSheetTest, MinimisedWithItsWindowItKeepsTraining) {
    QWidget window;
    window.show();
    sheet = new TrainWordSheet(*trainer, &window);
    sheet->setWindowModality(Qt::WindowModal);
    sheet->open();
    sheet->setWord(nadia);
    sheet->startTraining();
    capture(QStringLiteral("I really like Nadja a lot."));
    ASSERT_EQ(sheet->captured(), QStringList{QStringLiteral("nadja")});

    window.showMinimized();
    sheet->showMinimized();
    // Lets the window state changes be delivered while both windows are minimised, before they are
    // restored.
    QCoreApplication::processEvents();
    sheet->showNormal();
    window.showNormal();
    QCoreApplication::processEvents();
    EXPECT_FALSE(sheet->dismissed());
    EXPECT_TRUE(state->isTrainingRecording());
    EXPECT_EQ(sheet->captured(), QStringList{QStringLiteral("nadja")});
    EXPECT_TRUE(sheet->isVisible());
}

TEST_F(TrainWordSheetTest, StartNeedsAWord) {
    // Blanks and a tab count as no word, so neither the button nor Return may start training.
    TrainWordSheet& s = open(QStringLiteral(" \t "));
    EXPECT_FALSE(s.startButton()->isEnabled());
    pressReturn();
    EXPECT_FALSE(s.started());
    EXPECT_FALSE(state->isTrainingRecording());
    QTest::keyClicks(s.wordField(), QStringLiteral("Kelvo"));
    EXPECT_TRUE(s.startButton()->isEnabled());
    s.startButton()->click();
    EXPECT_TRUE(s.started());
    EXPECT_FALSE(s.startButton()->isVisible());
    // The blanks entered at first are still around the typed text, and the prompt uses the trimmed
    // word.
    EXPECT_EQ(s.promptText(), QStringLiteral("I really like Kelvo a lot."));
}

TEST_F(TrainWordSheetTest, WithoutASpellCheckerTrainingDoesNotStart) {
    // Stands in for a system without a dictionary: everything else comes from the real trainer,
    // only the checker is null.
    class NoSpellChecker : public AppStateWordTrainer {
    public:
        using AppStateWordTrainer::AppStateWordTrainer;
        const SpellChecker* spellChecker() const override { return nullptr; }
    };
    NoSpellChecker noChecker(*state);
    // Declared after its trainer, so it is destroyed before it.
    TrainWordSheet s(noChecker);
    s.setWord(nadia);
    s.startTraining();
    EXPECT_FALSE(s.started());
    EXPECT_FALSE(state->isTrainingRecording());
    // The message must name the package to install, so the user can solve the problem.
    EXPECT_TRUE(s.startProblemText().contains(QStringLiteral("hunspell-en-us")));
}

TEST_F(TrainWordSheetTest, DictionaryPageOpensTheSheetAndShowsWhatItSaved) {
    DictionaryPage page(settings());
    // The page asks for a dialog with itself as parent; the fixture's pointer keeps track of the
    // same sheet so that the test can operate it.
    page.setTrainerFactory([this](QWidget* parent) -> QDialog* {
        sheet = new TrainWordSheet(*trainer, parent);
        return sheet;
    });
    page.show();
    ASSERT_TRUE(page.teachButton()->isEnabled());
    page.teachButton()->click();
    ASSERT_TRUE(page.showTrainer());
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(sheet->isVisible());
    sheet->setWord(nadia);
    sheet->startTraining();
    capture(QStringLiteral("I really like Nadja a lot."));
    sheet->doneButton()->click();
    // The page clears its flag as soon as the sheet closes, while the deletion itself waits for
    // the event loop.
    EXPECT_FALSE(page.showTrainer());
    EXPECT_TRUE(QTest::qWaitFor([this] { return sheet.isNull(); })); // deleted once closed
    EXPECT_EQ(froms(settings().wordReplacements()), QStringList{QStringLiteral("nadja->Nadia")});
    page.setExpanded(nadia, true);
    EXPECT_TRUE(page.isExpanded(nadia));
}

} // namespace
} // namespace kelvo::test
