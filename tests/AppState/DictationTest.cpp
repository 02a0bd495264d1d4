// Scenarios of the dictation controller: refusals, recording, the pipeline and its failure paths,
// delivery, cancel, cycling, notices, undo and a lost recording.
#include "AppStateFixture.h"

#include <gmock/gmock.h>

using namespace std::chrono_literals;
using ::testing::ElementsAre;

namespace kelvo::test {
namespace {

// Adds nothing to the fixture: it names the suite and is the common base of the parameterized
// suites and the speech-server suite below. Tests drive `state` through its public calls, steer
// the fakes and read back what reached them. A closed gate holds a fake's answer back, so a test
// can look at the phase in between; a pushed answer is used once, while a `fallback` answers
// whatever the queue does not.
class Dictation : public AppStateFixture {};

// ---- refusals --------------------------------------------------------------------------------

struct RefusalCase {
    // Becomes the test's name suffix through the lambda at the end of the table, so it has to be
    // unique there and made of characters GoogleTest accepts in a test name.
    const char* name;
    // Runs on the test's own fixture before the start is tried. The lambdas in the table are not
    // members of the fixture, so what they touch through the reference has to be public there.
    std::function<void(Dictation&)> arrange;
    QString message;
    std::optional<SidebarPane> page; // nothing: the page stays as it was
};

// GoogleTest finds this overload by the argument's type when it prints a parameter. Without it a
// failing row would be shown as the raw bytes of the struct.
void PrintTo(const RefusalCase& c, std::ostream* os) {
    *os << c.name;
}

// WithParamInterface is mixed in instead of deriving from TestWithParam, because the fixture
// already brings the testing::Test base and a second one would be ambiguous.
class Refusals : public Dictation, public ::testing::WithParamInterface<RefusalCase> {};

// A refusal has to come before the microphone is touched: no start reaches the audio fake and no
// feedback sound is played, only the one beep. Because the phase stays idle and not error, there
// is nothing to acknowledge before the next try.
TEST_P(Refusals, refuseWithMessagePageAndBeepAndStayIdle) {
    const RefusalCase& c = GetParam();
    c.arrange(*this);
    // Set after arranging and just before the start, so any later change of page comes from the
    // refusal. No row names history as its target, which makes it a clear marker for "the page
    // stayed as it was".
    state->setMainPane(SidebarPane::history);
    state->startDictation();

    EXPECT_EQ(state->phase(), DictationPhase::idle());
    EXPECT_EQ(state->lastError(), c.message);
    EXPECT_EQ(state->mainPane(), c.page.value_or(SidebarPane::history));
    EXPECT_EQ(sounds->beeps, 1);
    EXPECT_TRUE(sounds->played.empty());
    EXPECT_EQ(audio->startCount(), 0);
}

const QString kWhisperWait =
    QStringLiteral("Downloading the 100+ language model (one time). Try again once it’s ready.");

// A row should leave one reason to refuse, or pin which of two reasons is reported. When adding
// one, satisfy the other checks first (key, provider, address), or a different message may answer
// before the one under test.
INSTANTIATE_TEST_SUITE_P(
    Table, Refusals,
    ::testing::Values(
        RefusalCase{"parakeetNotLoaded",
                    [](Dictation& t) { t.build([&t] { t.parakeet->loadGate.close(); }); },
                    QStringLiteral("The speech model is still downloading (~600 MB). Try again in a moment."),
                    std::nullopt},
        RefusalCase{"whisperNotReady",
                    [](Dictation& t) {
                        // The added mode becomes the selected one, so the start below uses it.
                        // Adding it does not load the model; the load begins with the start, which
                        // is why closing the gate afterwards is early enough.
                        t.addMode(
                            [](Mode& m) { m.transcriptionModel = TranscriptionModel::whisperLargeV3Turbo; });
                        t.whisper->loadGate.close();
                    },
                    kWhisperWait, SidebarPane::settings},
        RefusalCase{"cloudInAirgap",
                    [](Dictation& t) {
                        // With a key in place, a missing credential cannot be the reason for the
                        // refusal, which leaves only Airgap mode.
                        t.access->openAI = QStringLiteral("sk-openai");
                        t.addMode(
                            [](Mode& m) { m.transcriptionModel = TranscriptionModel::gpt4oTranscribe; });
                        t.settings().setAirgapMode(true);
                    },
                    QStringLiteral("GPT-4o transcription is cloud-based — turn off Airgap mode to use it."),
                    SidebarPane::settings},
        RefusalCase{"cloudWithoutCredential",
                    [](Dictation& t) {
                        // The same mode as in the row above, but without a key and without Airgap
                        // mode. The refusal now leads to the keys page instead of the settings.
                        t.addMode(
                            [](Mode& m) { m.transcriptionModel = TranscriptionModel::gpt4oTranscribe; });
                    },
                    QStringLiteral("Add your OpenAI key under API Keys to use GPT-4o transcription."),
                    SidebarPane::keys},
        RefusalCase{
            "commandInAirgapComesBeforeMissingProvider",
            [](Dictation& t) {
                // This mode has two problems at once: no provider is chosen and Airgap mode is on.
                // The expected message is the Airgap one, which fixes the order of the two checks;
                // commandWithoutProvider below has the same mode with Airgap mode off and gets the
                // other message.
                t.addMode([](Mode& m) {
                    m.name = QStringLiteral("Edit");
                    m.isCommand = true;
                });
                t.settings().setAirgapMode(true);
            },
            QStringLiteral("“Edit” needs AI to edit your selection — turn off Airgap mode to use it."),
            SidebarPane::settings},
        RefusalCase{
            "customEndpointUnusable",
            [](Dictation& t) {
                // The mode itself is complete; only the address behind its provider is cleared.
                // The mode's name is set because the message quotes it.
                t.addMode([](Mode& m) {
                    m.name = QStringLiteral("Local");
                    m.aiProvider = AIProvider::custom;
                });
                t.settings().setCustomEndpointURL(QString());
            },
            QStringLiteral("Set a valid custom AI endpoint URL to use “Local” (API Keys → Custom endpoint)."),
            SidebarPane::keys},
        RefusalCase{"commandWithoutProvider",
                    [](Dictation& t) {
                        t.addMode([](Mode& m) {
                            m.name = QStringLiteral("Edit");
                            m.isCommand = true;
                        });
                    },
                    QStringLiteral(
                        "“Edit” is a Command mode but has no AI provider — pick a provider in its settings."),
                    SidebarPane::modes},
        RefusalCase{"speechServerWithoutAddress",
                    [](Dictation& t) {
                        // No server address is set here, unlike in the two rows that follow, so
                        // the check for a missing address is the one that answers.
                        t.addMode([](Mode& m) {
                            m.name = QStringLiteral("Team");
                            m.speechServer = true;
                        });
                    },
                    QStringLiteral("Set your speech server’s address under API Keys to use “Team”."),
                    SidebarPane::keys},
        RefusalCase{
            "speechServerOverPlainHttpToTheInternet",
            [](Dictation& t) {
                // The address belongs to a block reserved for documentation, so it counts as a
                // public one and not as a local network. The message quotes the host alone,
                // without the port.
                t.settings().setSpeechServerURL(QStringLiteral("http://203.0.113.7:8000"));
                t.addMode([](Mode& m) { m.speechServer = true; });
            },
            QStringLiteral("Use https:// for the speech server at “203.0.113.7”. Plain http is only "
                           "used for this computer or a local-network address typed as numbers (such as "
                           "192.168.1.20), where nothing crosses the internet unencrypted."),
            SidebarPane::keys},
        RefusalCase{"speechServerOnTheNetworkInAirgap",
                    [](Dictation& t) {
                        // A local-network address passes the plain http rule of the row above, so
                        // what remains is that Airgap mode forbids another computer. A server on
                        // this computer is still allowed, as
                        // airgapStillAllowsAServerOnThisComputer shows.
                        t.settings().setSpeechServerURL(QStringLiteral("http://192.168.1.20:8000"));
                        t.addMode([](Mode& m) {
                            m.name = QStringLiteral("Team");
                            m.speechServer = true;
                        });
                        t.settings().setAirgapMode(true);
                    },
                    QStringLiteral("“Team” uses a speech server on another computer — turn off Airgap mode "
                                   "to use it."),
                    SidebarPane::settings},
        RefusalCase{
            "providerKeyMissing",
            [](Dictation& t) {
                // Takes away the key that other tests rely on when they use Polished. The key is
                // needed only after transcription, yet its absence is reported before recording,
                // so no speech is lost to it.
                t.access->anthropic.reset();
                t.select(Mode::polishedID());
            },
            QStringLiteral("Add your Anthropic (Claude) key to use “Polished”, or switch to a non-AI mode."),
            SidebarPane::keys}),
    [](const auto& info) { return std::string(info.param.name); });

// The second start arrives while the first load is still held at the gate. It must be refused with
// its own beep but must not begin another load, hence one load and two beeps.
TEST_F(Dictation, whisperModeStartsOneLoadAndRefusesUntilReady) {
    addMode([](Mode& m) { m.transcriptionModel = TranscriptionModel::whisperLargeV3Turbo; });
    whisper->loadGate.close();

    state->startDictation();
    state->startDictation();
    EXPECT_EQ(whisper->loads, 1);
    EXPECT_TRUE(state->whisperLoading());
    EXPECT_EQ(sounds->beeps, 2);

    // The engine reports progress through a callback. Events are processed before the value is
    // read, so that a report queued to the event loop has arrived.
    whisper->progress(0.5);
    QCoreApplication::processEvents();
    EXPECT_DOUBLE_EQ(state->whisperProgress(), 0.5);

    whisper->loadGate.open();
    EXPECT_TRUE(state->whisperReady());
    EXPECT_FALSE(state->whisperLoading());

    // With the model ready, the same call that was refused twice now records. The answer is queued
    // before the stop because the fake replies as soon as it is asked.
    whisper->answers.push(TextResult::success(QStringLiteral("tere")));
    state->startDictation();
    EXPECT_EQ(state->phase(), DictationPhase::recording());
    state->stopDictation();
    // The fake notes one hint per transcription, so a size of one also shows that the two refused
    // starts never reached the engine.
    EXPECT_EQ(whisper->hints.size(), 1u);
    EXPECT_EQ(state->phase(), DictationPhase::idle());
}

// Esc during a Whisper transcription cancels the engine's work on the clip (so the next dictation
// does not wait behind it), and the "fast mode for short dictations" setting reaches the engine.
TEST_F(Dictation, cancellingStopsTheWhisperTranscriptionAndFastModeReachesTheEngine) {
    addMode([](Mode& m) { m.transcriptionModel = TranscriptionModel::whisperLargeV3Turbo; });
    state->loadWhisper();
    ASSERT_TRUE(state->whisperReady());
    whisper->answers.fallback = TextResult::success(QStringLiteral("hello"));
    // Both values run on the same state. The second pass shows that the setting is read anew for a
    // dictation and that the cancelled first pass left nothing behind that blocks the next.
    for (bool fast : {true, false}) {
        settings().setWhisperFastShortClips(fast);
        whisper->gate.close();
        state->startDictation();
        speak();
        state->stopDictation();
        ASSERT_FALSE(whisper->cancels.empty());
        // The newest entry is taken because the second pass has the first one's token in the list
        // as well. Holding the shared pointer keeps the token readable after the dictation has let
        // go of it.
        const CancellationToken::Ptr token = whisper->cancels.back();
        ASSERT_TRUE(token);
        EXPECT_FALSE(token->isCancelled());
        EXPECT_EQ(whisper->shortContexts.back(), fast);
        state->cancelDictation();
        EXPECT_TRUE(token->isCancelled());
        EXPECT_EQ(state->phase(), DictationPhase::idle());
        // Opening the gate lets the held answer out after the cancel. The phase must not move, so
        // the late result is ignored and not delivered.
        whisper->gate.open();
        EXPECT_EQ(state->phase(), DictationPhase::idle());
    }
}

TEST_F(Dictation, failedWhisperLoadKeepsErrorAndNextCallRetries) {
    // Only the first load gets this failure. The queue is empty after that, so the retry succeeds
    // by the fake's default.
    whisper->loadResults.push(TextResult::failure(QStringLiteral("disk full")));
    state->loadWhisper();
    EXPECT_EQ(state->whisperError(), QStringLiteral("disk full"));
    EXPECT_FALSE(state->whisperLoading());
    EXPECT_FALSE(state->whisperReady());

    // The retry clears the old error as well as loading the model. The third call finds the model
    // ready and does nothing, so the count stays at 2.
    state->loadWhisper();
    EXPECT_EQ(whisper->loads, 2);
    EXPECT_EQ(state->whisperError(), std::nullopt);
    EXPECT_TRUE(state->whisperReady());
    state->loadWhisper();
    EXPECT_EQ(whisper->loads, 2);
}

TEST_F(Dictation, withoutMicrophoneAccessNothingStartsAndNoMessage) {
    probe->microphone = MicrophoneStatus::denied;
    // Changing the probe alone is not enough; the refresh makes the permissions read it again
    // before the start.
    state->permissions().refresh();
    state->startDictation();
    EXPECT_EQ(state->phase(), DictationPhase::idle());
    EXPECT_EQ(state->lastError(), std::nullopt);
    // This differs from the refusals in the table: there is neither a beep nor a message, because
    // the user is led to the system's sound settings.
    EXPECT_EQ(sounds->beeps, 0);
    EXPECT_FALSE(launcher->opened.empty()); // the sound settings were offered instead
}

TEST_F(Dictation, startFromErrorClearsItAndTrainingBlocksStart) {
    // Fails one start only, so the later starts in this test find a working device again.
    audio->failNextStart(QStringLiteral("No input device"));
    state->startDictation();
    EXPECT_EQ(state->phase(), DictationPhase::error(QStringLiteral("No input device")));
    EXPECT_EQ(state->lastError(), QStringLiteral("No input device"));

    // An error still on show does not hold up word training; only a running dictation does.
    ASSERT_TRUE(state->trainerStartRecording());
    // Ends the training recording first, because a dictation does not start while one runs. The
    // second half of the test shows that: there the start leaves the phase at idle.
    state->trainerCancel();
    state->startDictation();
    EXPECT_EQ(state->phase(), DictationPhase::recording());
    EXPECT_EQ(state->lastError(), std::nullopt);
    state->cancelDictation();

    ASSERT_TRUE(state->trainerStartRecording());
    state->startDictation();
    EXPECT_EQ(state->phase(), DictationPhase::idle());
    state->trainerCancel();
}

// ---- delivery -------------------------------------------------------------------------------

TEST_F(Dictation, asSpokenDeliversTidiedTextWithHistoryCountersPasteAndSounds) {
    dictate(QStringLiteral("um so this is a test"));
    EXPECT_EQ(state->phase(), DictationPhase::idle());
    // The phase is idle again as soon as the text is handed over, while the paste still runs on
    // timers. Clipboard, paste and insertion checks therefore come after settling.
    settle();

    ASSERT_EQ(state->history().records().size(), 1u);
    const TranscriptRecord& record = state->history().records().front();
    EXPECT_EQ(record.modeName, QStringLiteral("As spoken"));
    EXPECT_EQ(record.raw, QStringLiteral("um so this is a test"));
    ASSERT_TRUE(record.cleaned);
    EXPECT_EQ(pasteboard->text(), record.cleaned);
    EXPECT_EQ(pastes(), 1);
    EXPECT_EQ(settings().lifetimeDictations(), 1);
    // Words are counted in the tidied text, not in the raw transcript, so fillers that tidying
    // removes do not count. Splitting skips empty parts, so double spaces add nothing.
    EXPECT_EQ(settings().lifetimeWords(), record.cleaned->split(u' ', Qt::SkipEmptyParts).size());
    EXPECT_EQ(state->lastInsertion(), *record.cleaned);
    // ElementsAre fixes both number and order, so an additional or missing sound fails too.
    EXPECT_THAT(sounds->played,
                ElementsAre(std::pair{FeedbackSound::pop, 0.5}, std::pair{FeedbackSound::pop, 0.75}));
    EXPECT_TRUE(cleanup->processCalls.empty());
}

// The setting silences the sounds in `played`, but a refusal's beep goes a separate way and
// ignores it. Otherwise a user with sounds off would get no audible sign that nothing is being
// recorded.
TEST_F(Dictation, soundsFollowTheSettingButRefusalsAlwaysBeep) {
    settings().setPlayFeedbackSound(false);
    dictate(QStringLiteral("hello"));
    EXPECT_TRUE(sounds->played.empty());
    select(Mode::polishedID());
    access->anthropic.reset();
    state->startDictation();
    EXPECT_EQ(sounds->beeps, 1);
}

// Hearing nothing is not an error. The number of clipboard writes is checked rather than its text,
// because writing an empty text would look the same as leaving the clipboard alone.
TEST_F(Dictation, emptyTranscriptEndsSilently) {
    dictate(QString());
    EXPECT_EQ(state->phase(), DictationPhase::idle());
    EXPECT_TRUE(state->history().records().empty());
    EXPECT_EQ(settings().lifetimeDictations(), 0);
    EXPECT_EQ(pasteboard->writeCount(), 0);
}

TEST_F(Dictation, transcriptionFailureEndsInErrorWithSound) {
    parakeet->answers.push(TextResult::failure(QStringLiteral("The speech model isn't loaded yet.")));
    state->startDictation();
    state->stopDictation();
    EXPECT_EQ(state->phase(), DictationPhase::error(QStringLiteral("The speech model isn't loaded yet.")));
    EXPECT_EQ(state->lastError(), QStringLiteral("The speech model isn't loaded yet."));
    ASSERT_FALSE(sounds->played.empty());
    EXPECT_EQ(sounds->played.back(), std::pair(FeedbackSound::tink, 0.6));
    // The trigger monitor is busy while a dictation is in progress. It has to be released on the
    // failure path too, or the shortcuts would go on behaving as if one were still running.
    EXPECT_FALSE(state->triggerMonitor().isBusy());
}

// Undo works by sending backspaces for the remembered insertion. Text that was only copied is not
// remembered, so "scratch that" finds nothing and must not delete what the user typed.
TEST_F(Dictation, withoutAutoInsertTheTextIsOnlyCopiedAndCannotBeUndone) {
    addMode([](Mode& m) { m.autoInsert = false; });
    dictate(QStringLiteral("keep this"));
    settle();
    EXPECT_EQ(pasteboard->text(), QStringLiteral("Keep this"));
    EXPECT_EQ(pastes(), 0);
    EXPECT_EQ(state->lastError(), std::nullopt);
    EXPECT_TRUE(state->lastInsertion().isEmpty());

    dictate(QStringLiteral("scratch that"));
    settle();
    EXPECT_EQ(backspaces(), 0);
}

// Missing input control does not refuse the dictation, in contrast to a denied microphone. The
// text still goes to the clipboard and the history, and the message tells the user why it was not
// typed.
TEST_F(Dictation, withoutInputControlTheTextIsCopiedWithAHint) {
    probe->inputProblem = QStringLiteral("No X display");
    state->permissions().refresh();
    dictate(QStringLiteral("hello"));
    settle();
    EXPECT_EQ(pastes(), 0);
    EXPECT_EQ(state->lastError(),
              QStringLiteral("Copied to clipboard — grant Accessibility to type into apps."));
    EXPECT_EQ(state->history().records().size(), 1u);
}

// Settings that act far from where they are set, through the real state, paste timeline and history
// file: "Restore clipboard" off leaves the dictation on the clipboard, and "Keep history" off keeps
// dictations and files out of the history, in memory and on disk.
TEST_F(Dictation, restoreClipboardAndKeepHistoryReachWhereTheyAct) {
    const struct {
        const char* name;
        bool restoreClipboard;
        bool keepHistory;
        QString clipboardAfter;
        // Either 2 or 0: one entry for the dictation and one for the transcribed file, so a file
        // that bypassed the setting would show as 1.
        std::size_t records; // a dictation and a file
    } cases[] = {
        {"both on", true, true, QStringLiteral("the user's clipboard"), 2},
        {"restore clipboard off", false, true, QStringLiteral("Hello there"), 2},
        {"keep history off", true, false, QStringLiteral("the user's clipboard"), 0},
    };
    // The passes share one state, so history, settings and clipboard are set again at the top of
    // each pass. Without that, records of the first case would be counted in the second.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        state->history().clear();
        settings().setRestoreClipboard(c.restoreClipboard);
        settings().setKeepHistory(c.keepHistory);
        pasteboard->setText(QStringLiteral("the user's clipboard"));
        dictate(QStringLiteral("hello there"));
        settle();
        ASSERT_GT(pastes(), 0);
        EXPECT_EQ(pasteboard->text(), c.clipboardAfter);
        parakeet->answers.push(TextResult::success(QStringLiteral("from the file")));
        state->transcribeFile(QStringLiteral("/tmp/notes.m4a"));
        settle();
        ASSERT_TRUE(state->fileTranscriptResult());
        EXPECT_EQ(state->history().records().size(), c.records);
        // Opens a second history on the same file, so the count comes from disk and not from the
        // list in memory. The cap is the one the application uses, so reading back does not trim
        // differently.
        EXPECT_EQ(TranscriptHistory(state->history().filePath(), AppState::historyCap).records().size(),
                  c.records);
    }
}

// Restoring the clipboard is normally due after a paste, as the test above shows. When the
// keystroke fails, the clipboard holds the only pasted-ready copy, so the restore has to be
// skipped even though the setting is on.
TEST_F(Dictation, aPasteThatCannotBeDeliveredKeepsTheTextOnTheClipboardAndSaysSo) {
    settings().setRestoreClipboard(true);
    pasteboard->setText(QStringLiteral("the user's clipboard"));
    keys->failure = QStringLiteral("Your desktop didn’t allow Voxtrel to type into apps.");
    dictate(QStringLiteral("hello there"));
    settle();
    EXPECT_EQ(pasteboard->text(), QStringLiteral("Hello there")) << "never restored over the only copy";
    // The phase carries the short text, while the last error adds the injector's own reason after
    // it. Both have to be kept in step when the wording changes.
    EXPECT_EQ(state->phase(),
              DictationPhase::error(QStringLiteral("Couldn’t paste — the text is on the clipboard")));
    EXPECT_EQ(state->lastError(),
              QStringLiteral("Couldn’t paste — the text is on the clipboard. Your desktop "
                             "didn’t allow Voxtrel to type into apps."));
    EXPECT_TRUE(state->lastInsertion().isEmpty()) << "nothing was typed, so there is nothing to undo";
    EXPECT_EQ(sounds->played.back(), std::pair(FeedbackSound::tink, 0.6));
}

TEST_F(Dictation, pressReturnModeSendsReturnAndForgetsTheInsertion) {
    addMode([](Mode& m) { m.pressReturnAfterInsert = true; });
    dictate(QStringLiteral("ship it"));
    settle();
    // Two posts are expected, first the paste and then Return. Since the insertion is forgotten
    // afterwards, a following undo has nothing to delete.
    ASSERT_EQ(keys->posts().size(), 2u);
    ASSERT_FALSE(keys->posts().empty());
    EXPECT_EQ(keys->posts().back().key, FakeKeyInjector::Key::Return);
    EXPECT_TRUE(state->lastInsertion().isEmpty());
}

// ---- AI step ---------------------------------------------------------------------------------

TEST_F(Dictation, polishedSendsTidiedTextWithContextAndDeliversTheAnswer) {
    // Replacements run before the AI step: "deploy to kuber netes" is sent as "deploy to
    // Kubernetes". The replacement's target is also passed on as a known term, so the model is
    // told the spelling. The lower-case start is left to the model, whereas the modes without AI
    // capitalize it, as "keep this" becoming "Keep this" shows.
    settings().setSpokenLanguages({QStringLiteral("en"), QStringLiteral("et")});
    settings().setWordReplacements(
        {WordReplacement{QUuid::createUuid(), QStringLiteral("kuber netes"), QStringLiteral("Kubernetes")}});
    select(Mode::polishedID());
    cleanup->gate.close();
    dictate(QStringLiteral("deploy to kuber netes"));
    EXPECT_EQ(state->phase(), DictationPhase::cleaning());

    // The request is already waiting at the gate, so the answer has to be queued before the gate
    // opens.
    cleanup->processAnswers.push(TextResult::success(QStringLiteral("Deploy to Kubernetes.")));
    cleanup->gate.open();
    EXPECT_EQ(state->phase(), DictationPhase::idle());
    ASSERT_EQ(cleanup->processCalls.size(), 1u);
    const auto& call = cleanup->processCalls.front();
    EXPECT_EQ(call.transcript, QStringLiteral("deploy to Kubernetes"));
    EXPECT_EQ(call.spokenLanguages, QStringList({QStringLiteral("en"), QStringLiteral("et")}));
    EXPECT_EQ(call.appBundleID, QStringLiteral("org.gnome.TextEditor"));
    EXPECT_EQ(call.knownTerms, QStringList{QStringLiteral("Kubernetes")});
    settle();
    EXPECT_EQ(pasteboard->text(), QStringLiteral("Deploy to Kubernetes."));
    EXPECT_EQ(state->history().records().front().cleaned, QStringLiteral("Deploy to Kubernetes."));
}

// Polished is not refused in Airgap mode, unlike a Command mode, because it still has something
// useful to deliver without AI. The snippet is expanded on the device: "my address" becomes "1
// Main St", and the rest stays as it was heard.
TEST_F(Dictation, airgapPolishedDeliversOnDeviceResultWithoutRequest) {
    settings().setAirgapMode(true);
    settings().setSnippets(
        {Snippet{QUuid::createUuid(), QStringLiteral("my address"), QStringLiteral("1 Main St")}});
    select(Mode::polishedID());
    dictate(QStringLiteral("send it to my address"));
    settle();
    EXPECT_TRUE(cleanup->processCalls.empty());
    EXPECT_EQ(pasteboard->text(), QStringLiteral("send it to 1 Main St"));
    EXPECT_EQ(state->lastError(), std::nullopt);
    EXPECT_EQ(state->phase(), DictationPhase::idle());
}

// A failed AI step must not cost the user the dictation. The phase returns to idle and not to
// error, and the failure is told only through the last error, with the provider's text at its end.
TEST_F(Dictation, failedCleanupDeliversTidiedTextAndSaysSo) {
    select(Mode::polishedID());
    cleanup->processAnswers.push(
        TextResult::failure(QStringLiteral("Provider returned HTTP 500: oops"), 500));
    dictate(QStringLiteral("plain words"));
    settle();
    EXPECT_EQ(state->phase(), DictationPhase::idle());
    EXPECT_EQ(
        state->lastError(),
        QStringLiteral("AI cleanup failed, inserted text without it. Provider returned HTTP 500: oops"));
    EXPECT_EQ(pasteboard->text(), QStringLiteral("plain words"));
    ASSERT_EQ(state->history().records().size(), 1u);
    EXPECT_EQ(state->history().records().front().cleaned, std::nullopt); // tidying changed nothing
}

// ---- command mode ----------------------------------------------------------------------------

TEST_F(Dictation, commandModeEditsTheSelection) {
    // Here the spoken words are the instruction and the highlighted text is the material. The
    // answer is pasted in place of the selection but not remembered as an insertion, so undo does
    // not apply to it.
    select(Mode::commandID());
    selection->answer = QStringLiteral("teh quick fox");
    cleanup->commandAnswers.push(TextResult::success(QStringLiteral("the quick fox")));
    dictate(QStringLiteral("fix the typo"));
    settle();
    ASSERT_EQ(cleanup->commandCalls.size(), 1u);
    EXPECT_EQ(cleanup->commandCalls.front().instruction, QStringLiteral("fix the typo"));
    EXPECT_EQ(cleanup->commandCalls.front().selection, QStringLiteral("teh quick fox"));
    EXPECT_EQ(pasteboard->text(), QStringLiteral("the quick fox"));
    EXPECT_EQ(state->phase(), DictationPhase::idle());
    EXPECT_FALSE(state->livePreviewActive());
    EXPECT_TRUE(state->lastInsertion().isEmpty());
    EXPECT_EQ(state->history().records().front().cleaned, QStringLiteral("the quick fox"));
}

TEST_F(Dictation, commandModeWithoutSelectionEndsInError) {
    select(Mode::commandID());
    // The answer is not empty, but it consists of white space only, which has to count as no
    // selection. The model is then not asked and nothing enters the history.
    selection->answer = QStringLiteral("  \n");
    dictate(QStringLiteral("make it shorter"));
    settle();
    EXPECT_EQ(state->phase(),
              DictationPhase::error(QStringLiteral("Select text first, then run Command mode")));
    EXPECT_TRUE(state->lastError()->startsWith(QStringLiteral("Command mode edits highlighted text")));
    EXPECT_TRUE(cleanup->commandCalls.empty());
    EXPECT_TRUE(state->history().records().empty());
}

TEST_F(Dictation, failedCommandEndsInErrorWithSound) {
    select(Mode::commandID());
    selection->answer = QStringLiteral("text");
    cleanup->commandAnswers.push(TextResult::failure(QStringLiteral("Network error: timed out")));
    dictate(QStringLiteral("translate this"));
    // There is no tidied text to fall back to, since the transcript is an instruction. A failed
    // command therefore ends in error, where a failed cleanup goes on to deliver.
    EXPECT_EQ(state->phase(), DictationPhase::error(QStringLiteral("Network error: timed out")));
    ASSERT_FALSE(sounds->played.empty());
    EXPECT_EQ(sounds->played.back(), std::pair(FeedbackSound::tink, 0.6));
}

// ---- voice commands and undo -----------------------------------------------------------------

TEST_F(Dictation, newLineAloneInsertsALineFeedWithNotice) {
    // The command is recognized despite the capital letter and the full stop, but only when it is
    // the whole utterance: "new line of code" further down is ordinary text and gets a history
    // record.
    dictate(QStringLiteral("New line."));
    // Read before settling, because settling moves the clock past the notice's lifetime.
    EXPECT_EQ(state->modeFlash(), QStringLiteral("New line"));
    settle();
    EXPECT_EQ(pasteboard->text(), QStringLiteral("\n"));
    EXPECT_EQ(pastes(), 1);
    EXPECT_TRUE(state->history().records().empty());
    EXPECT_EQ(settings().lifetimeDictations(), 0);
    EXPECT_EQ(state->modeFlash(), std::nullopt); // the notice is gone after 1.1 s

    dictate(QStringLiteral("new line of code"));
    settle();
    EXPECT_EQ(state->history().records().size(), 1u);
}

TEST_F(Dictation, scratchThatUndoesWithinTheWindowOnly) {
    dictate(QStringLiteral("wrong words"));
    settle();
    // Taken before the undo, which empties the insertion. The text is plain ASCII, so its size
    // equals the number of backspaces needed.
    const int inserted = static_cast<int>(state->lastInsertion().size());
    // After 100 s the insertion can still be undone; the second half waits 121 s and finds the
    // window closed. The remembered insertion is gone in both cases, so a repeated "scratch that"
    // cannot delete twice.
    clock->advance(100s);
    dictate(QStringLiteral("Scratch that!"));
    settle();
    EXPECT_EQ(backspaces(), inserted);
    EXPECT_EQ(state->modeFlash(), std::nullopt);
    EXPECT_TRUE(state->lastInsertion().isEmpty());

    dictate(QStringLiteral("more words"));
    settle();
    clock->advance(121s);
    dictate(QStringLiteral("scratch that"));
    settle();
    // The count covers the whole test, so an unchanged total means that the second "scratch that"
    // sent no key.
    EXPECT_EQ(backspaces(), inserted); // nothing more deleted
    EXPECT_TRUE(state->lastInsertion().isEmpty());
}

TEST_F(Dictation, undoCountsUserPerceivedCharacters) {
    dictate(QStringLiteral("café 👍🏽"));
    settle();
    const QString inserted = state->lastInsertion();
    state->undoLastDictation();
    settle();
    EXPECT_LT(backspaces(), inserted.size());
    // The emoji takes two UTF-16 units and its skin tone two more, but one backspace removes them
    // together. Four units become one key press, hence the size less 3; counting units would
    // delete three characters of the user's own text.
    EXPECT_EQ(backspaces(), inserted.size() - 3); // the emoji with its skin tone is one character
    EXPECT_EQ(state->modeFlash(), std::nullopt);
}

// ---- cancel ----------------------------------------------------------------------------------

TEST_F(Dictation, shortcutWhileTranscribingDoesNothingAndCancelDropsTheLateResult) {
    // With the gate closed the transcription stays open, which gives time for a second start and
    // then a cancel. The start must neither restart nor stop anything.
    parakeet->gate.close();
    parakeet->answers.push(TextResult::success(QStringLiteral("too late")));
    state->startDictation();
    speak();
    state->stopDictation();
    EXPECT_EQ(state->phase(), DictationPhase::transcribing());
    EXPECT_TRUE(state->triggerMonitor().isBusy());

    state->startDictation();
    EXPECT_EQ(state->phase(), DictationPhase::transcribing());

    state->cancelDictation();
    EXPECT_EQ(state->phase(), DictationPhase::idle());
    // The transcript arrives only now, after the cancel. It must leave no trace in the phase, the
    // history, the clipboard or the keyboard.
    parakeet->gate.open();
    settle();
    EXPECT_EQ(state->phase(), DictationPhase::idle());
    EXPECT_TRUE(state->history().records().empty());
    EXPECT_EQ(pastes(), 0);
    EXPECT_EQ(pasteboard->writeCount(), 0);
}

TEST_F(Dictation, cancelWhileRecordingStopsTheMicrophoneAndDiscardsAudio) {
    state->startDictation();
    speak();
    state->cancelDictation();
    EXPECT_FALSE(state->recorder().isRecording());
    // The samples are dropped as well as the device stopped, so a cancelled recording cannot turn
    // up in the next clip, and no transcription is asked for.
    EXPECT_EQ(state->recorder().sampleCount(), 0u);
    EXPECT_EQ(state->phase(), DictationPhase::idle());
    EXPECT_TRUE(parakeet->calls.empty());
}

// ---- modes -----------------------------------------------------------------------------------

TEST_F(Dictation, cyclingDuringRecordingAffectsOnlyTheNextDictation) {
    // The mode is fixed when recording starts. Cycling in between changes the selection, but this
    // dictation still runs without AI and is filed under "As spoken".
    state->startDictation();
    state->cycleMode();
    EXPECT_EQ(settings().selectedModeID(), Mode::polishedID());
    EXPECT_EQ(state->modeFlash(), QStringLiteral("Polished"));
    ASSERT_FALSE(sounds->played.empty());
    EXPECT_EQ(sounds->played.back(), std::pair(FeedbackSound::tink, 0.4));
    parakeet->answers.push(TextResult::success(QStringLiteral("hello")));
    speak();
    state->stopDictation();
    EXPECT_TRUE(cleanup->processCalls.empty()); // still "As spoken"
    EXPECT_EQ(state->history().records().front().modeName, QStringLiteral("As spoken"));

    // The cycle is As spoken, Polished, Command and back. It stood at Polished, so two more steps
    // reach the start again.
    state->cycleMode();
    state->cycleMode();
    EXPECT_EQ(settings().selectedModeID(), Mode::asSpokenID()); // wrapped around
}

// A notice lasts 1.1 s. The first is set at 0 and would end at 1100 ms; the second is set at 1000
// ms. At 1200 ms it must still show, so the first timer must not clear it, and at 2100 ms its own
// time is over.
TEST_F(Dictation, aNewNoticeOutlivesTheTimerOfTheOldOne) {
    state->cycleMode();
    clock->advance(1000ms);
    state->cycleMode();
    clock->advance(200ms);
    EXPECT_EQ(state->modeFlash(), QStringLiteral("Command"));
    clock->advance(900ms);
    EXPECT_EQ(state->modeFlash(), std::nullopt);
}

// ---- engines ---------------------------------------------------------------------------------

TEST_F(Dictation, languageLockHearsAgainInThePrimaryLanguage) {
    // English is the only spoken language, so an answer in Cyrillic cannot be right. The same
    // 16000 samples are sent again, this time with "en" as the hint, and only the second answer is
    // kept.
    settings().setSpokenLanguages({QStringLiteral("en")});
    parakeet->answers.push(TextResult::success(QStringLiteral("Привет")));
    parakeet->answers.push(TextResult::success(QStringLiteral("pre fet")));
    state->startDictation();
    speak();
    state->stopDictation();
    ASSERT_EQ(parakeet->calls.size(), 2u);
    EXPECT_EQ(parakeet->calls[0].hint, std::nullopt);
    EXPECT_EQ(parakeet->calls[1].hint, QStringLiteral("en"));
    EXPECT_EQ(parakeet->calls[1].sampleCount, 16000u);
    EXPECT_EQ(state->history().records().front().raw, QStringLiteral("pre fet"));
}

TEST_F(Dictation, managedAllowanceUsedUpFallsBackToParakeet) {
    access->managedBase = QUrl(QStringLiteral("https://cloud.example/api"));
    access->credential = QStringLiteral("acct-1");
    addMode([](Mode& m) {
        m.transcriptionModel = TranscriptionModel::gpt4oTranscribe;
        m.languageHint = QStringLiteral("et");
    });
    // Status 402 from the managed service means that the allowance is used up, and the code falls
    // back instead of failing. The mode's language hint goes along to the on-device engine, and
    // the dictation still ends at idle with a notice.
    cloud->answers.push(TextResult::failure(QStringLiteral("Provider returned HTTP 402: limit"), 402));
    parakeet->answers.push(TextResult::success(QStringLiteral("tere hommikust")));
    state->startDictation();
    speak();
    state->stopDictation();
    settle();
    ASSERT_EQ(cloud->calls.size(), 1u);
    EXPECT_EQ(cloud->calls[0].endpoint,
              QUrl(QStringLiteral("https://cloud.example/api/v1/audio/transcriptions")));
    EXPECT_EQ(cloud->calls[0].credential, QStringLiteral("acct-1"));
    EXPECT_EQ(state->lastError(),
              QStringLiteral("Monthly cloud limit reached — using on-device transcription for now."));
    ASSERT_EQ(parakeet->calls.size(), 1u);
    EXPECT_EQ(parakeet->calls[0].hint, QStringLiteral("et"));
    EXPECT_EQ(state->history().records().front().raw, QStringLiteral("tere hommikust"));
    EXPECT_EQ(state->phase(), DictationPhase::idle());
}

TEST_F(Dictation, openAIKeyIsUsedWithoutManagedServiceAndOtherErrorsAreShown) {
    access->openAI = QStringLiteral("sk-openai");
    addMode([](Mode& m) { m.transcriptionModel = TranscriptionModel::gpt4oTranscribe; });
    // The same status as in the test above, but with the user's own key it is an ordinary provider
    // error, so it is shown and no other engine is tried.
    cloud->answers.push(TextResult::failure(QStringLiteral("Provider returned HTTP 402: no"), 402));
    state->startDictation();
    state->stopDictation();
    ASSERT_EQ(cloud->calls.size(), 1u);
    EXPECT_EQ(cloud->calls[0].credential, QStringLiteral("sk-openai"));
    EXPECT_TRUE(parakeet->calls.empty()); // no fallback with the user's own key
    EXPECT_EQ(state->phase(), DictationPhase::error(QStringLiteral("Provider returned HTTP 402: no")));
}

// ---- the user's own speech server ------------------------------------------------------------

class SpeechServerDictation : public Dictation {
protected:
    // Selects a mode that asks the speech server first and names the on-device engine to use if it
    // cannot be reached. The address ends in "/v1/" on purpose: the expected endpoint has that
    // part once, so it must not be added a second time.
    Mode serverMode(TranscriptionModel fallback = TranscriptionModel::parakeetV3) {
        settings().setSpeechServerURL(QStringLiteral("http://192.168.1.20:8000/v1/"));
        settings().setSpeechServerModel(QStringLiteral("large-v3"));
        return addMode([fallback](Mode& m) {
            m.transcriptionModel = fallback;
            m.speechServer = true;
            m.languageHint = QStringLiteral("et");
        });
    }
    // Takes no transcript, unlike dictate(), so a test queues the answer at the engine it expects
    // to be asked. It settles at the end, so delivery is finished when it returns.
    void dictateOnce() {
        state->startDictation();
        speak();
        state->stopDictation();
        settle();
    }
};

TEST_F(SpeechServerDictation, theServerHearsTheClipAndThisComputerStaysIdle) {
    // With the on-device model held back, a normal Parakeet mode would be refused, so reaching the
    // server proves that the check is skipped for it. Live transcription and the full pop-up are
    // switched on so that the empty live list below means something.
    build([this] {
        parakeet->live = true;
        parakeet->loadGate.close(); // the on-device model is not needed to start
    });
    settings().setHudStyle(HUDStyle::full);
    access->serverKey = QStringLiteral("team-key");
    serverMode();
    // The second value tells whether the server could not be reached. It is what separates a
    // fallback from an error shown to the user: true for a refused connection or an unknown host,
    // false for a success or an HTTP answer.
    server->answers.push_back({TextResult::success(QStringLiteral("tere hommikust")), false});
    dictateOnce();

    ASSERT_EQ(server->calls.size(), 1u);
    EXPECT_EQ(server->calls[0].endpoint,
              QUrl(QStringLiteral("http://192.168.1.20:8000/v1/audio/transcriptions")));
    EXPECT_EQ(server->calls[0].model, QStringLiteral("large-v3"));
    EXPECT_EQ(server->calls[0].apiKey, QStringLiteral("team-key"));
    EXPECT_EQ(server->calls[0].hint, QStringLiteral("et"));
    EXPECT_EQ(server->calls[0].sampleCount, 16000u);
    EXPECT_TRUE(parakeet->calls.empty());
    EXPECT_TRUE(parakeet->liveRecords.empty()); // no live encoding, no preview
    EXPECT_EQ(state->phase(), DictationPhase::idle());
    ASSERT_EQ(state->history().records().size(), 1u);
    EXPECT_EQ(state->history().records().front().raw, QStringLiteral("tere hommikust"));
    EXPECT_FALSE(state->lastError().has_value());
}

TEST_F(SpeechServerDictation, anUnreachableServerFallsBackToTheModesOnDeviceEngineWithANotice) {
    // The fallback engine has to be ready beforehand, because the failure arrives after the
    // recording is made. The test fallbackWithoutAReadyModelSaysBoth covers the other case.
    state->loadWhisper();
    settle();
    ASSERT_TRUE(state->whisperReady());
    serverMode(TranscriptionModel::whisperLargeV3Turbo);
    server->answers.push_back(
        {TextResult::failure(QStringLiteral("Network error: Connection refused")), true});
    whisper->answers.push(TextResult::success(QStringLiteral("heard here")));
    dictateOnce();

    ASSERT_EQ(server->calls.size(), 1u);
    ASSERT_EQ(whisper->hints.size(), 1u);
    EXPECT_EQ(whisper->hints[0], QStringLiteral("et"));
    EXPECT_EQ(state->lastError(), QStringLiteral("Couldn’t reach your speech server — using on-device "
                                                 "transcription for now. Network error: Connection refused"));
    EXPECT_EQ(state->phase(), DictationPhase::idle());
    ASSERT_EQ(state->history().records().size(), 1u);
    EXPECT_EQ(state->history().records().front().raw, QStringLiteral("heard here"));
}

// A server that answers with a refusal was reached, so falling back would hide a wrong key from
// the user. The dictation ends in error, and the on-device engine is not asked.
TEST_F(SpeechServerDictation, aRefusedRequestIsShownNotHidden) {
    serverMode();
    server->answers.push_back(
        {TextResult::failure(QStringLiteral("Provider returned HTTP 401: bad key"), 401), false});
    dictateOnce();
    EXPECT_TRUE(parakeet->calls.empty());
    EXPECT_EQ(state->phase(), DictationPhase::error(QStringLiteral("Provider returned HTTP 401: bad key")));
    EXPECT_TRUE(state->history().records().empty());
}

TEST_F(SpeechServerDictation, fallbackWithoutAReadyModelSaysBoth) {
    // The start is allowed although the model is not loaded, since the server is asked first. Only
    // when the server fails does the missing model matter, and the message then has to name both
    // problems.
    build([this] { parakeet->loadGate.close(); });
    serverMode();
    server->answers.push_back({TextResult::failure(QStringLiteral("Network error: Host not found")), true});
    dictateOnce();
    EXPECT_TRUE(parakeet->calls.empty());
    EXPECT_EQ(state->phase(), DictationPhase::error(QStringLiteral(
                                  "Couldn’t reach your speech server, and the on-device speech model isn’t "
                                  "ready yet. Network error: Host not found")));
}

TEST_F(SpeechServerDictation, airgapStillAllowsAServerOnThisComputer) {
    settings().setAirgapMode(true);
    serverMode();
    // Replaces the network address that serverMode() has set, which Airgap mode would refuse. This
    // address has no "/v1" part, and the endpoint gets it added; together with the "/v1/" form
    // above, both spellings lead to the same path.
    settings().setSpeechServerURL(QStringLiteral("http://localhost:8000"));
    server->answers.push_back({TextResult::success(QStringLiteral("local")), false});
    dictateOnce();
    ASSERT_EQ(server->calls.size(), 1u);
    EXPECT_EQ(server->calls[0].endpoint,
              QUrl(QStringLiteral("http://localhost:8000/v1/audio/transcriptions")));
    ASSERT_EQ(state->history().records().size(), 1u);
    EXPECT_EQ(state->history().records().front().raw, QStringLiteral("local"));
}

// ---- live preview ----------------------------------------------------------------------------

struct PreviewCase {
    const char* name;
    HUDStyle style;
    TranscriptionModel engine;
    bool command;
    // Stands for two checks at once: whether the preview is reported as active, and whether
    // Parakeet is really asked while recording.
    bool expected;
};

void PrintTo(const PreviewCase& c, std::ostream* os) {
    *os << c.name;
}

class LivePreviewChoice : public Dictation, public ::testing::WithParamInterface<PreviewCase> {};

// The engines get what they need beforehand, a key for the cloud and a loaded Whisper model.
// Otherwise the start would be refused and a row expecting no preview would pass for the wrong
// reason.
TEST_P(LivePreviewChoice, onlyFullStyleParakeetAndNotCommand) {
    const PreviewCase& c = GetParam();
    access->openAI = QStringLiteral("sk");
    whisper->loadGate.open();
    state->loadWhisper();
    settings().setHudStyle(c.style);
    addMode([&](Mode& m) {
        m.transcriptionModel = c.engine;
        m.isCommand = c.command;
        // A Command mode without a provider is refused at the start, so the command row needs one
        // to get as far as recording.
        m.aiProvider = c.command ? AIProvider::anthropic : AIProvider::none;
    });
    state->startDictation();
    EXPECT_EQ(state->livePreviewActive(), c.expected);
    // More than the one second of audio a preview needs, and the clock then runs long enough for a
    // pass. The recording is not stopped, so a call to Parakeet can only come from the preview.
    speak(32000);
    clock->advance(1s);
    EXPECT_EQ(!parakeet->calls.empty(), c.expected);
}

// The first row is the one combination with a preview. The others change a single value of it, so
// a failing row points to the condition that broke.
INSTANTIATE_TEST_SUITE_P(
    Table, LivePreviewChoice,
    ::testing::Values(
        PreviewCase{"fullParakeet", HUDStyle::full, TranscriptionModel::parakeetV3, false, true},
        PreviewCase{"compact", HUDStyle::compact, TranscriptionModel::parakeetV3, false, false},
        PreviewCase{"whisper", HUDStyle::full, TranscriptionModel::whisperLargeV3Turbo, false, false},
        PreviewCase{"cloud", HUDStyle::full, TranscriptionModel::gpt4oTranscribe, false, false},
        PreviewCase{"command", HUDStyle::full, TranscriptionModel::parakeetV3, true, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Dictation, livePreviewShowsExactlyFixedTextOfTheLastTwelveSeconds) {
    settings().setHudStyle(HUDStyle::full);
    settings().setWordReplacements(
        {WordReplacement{QUuid::createUuid(), QStringLiteral("kelvo"), QStringLiteral("Voxtrel")}});
    // The fallback answers any number of passes, which suits a preview whose number of passes the
    // test does not fix.
    parakeet->answers.fallback = TextResult::success(QStringLiteral("hello kelvo"));
    state->startDictation();
    speak(8000);
    clock->advance(200ms);
    EXPECT_TRUE(parakeet->calls.empty()); // under one second of audio
    // Together with the first 8000 samples this makes 8000 + 14 × 16000 = 232000, more than the
    // preview window holds. The next pass must therefore get exactly the window and not the whole
    // recording.
    for (int i = 0; i < 14; ++i)
        speak();
    clock->advance(200ms);
    ASSERT_FALSE(parakeet->calls.empty());
    ASSERT_FALSE(parakeet->calls.empty());
    EXPECT_EQ(parakeet->calls.back().sampleCount, AppState::livePreviewWindow);
    EXPECT_EQ(state->partialText(), QStringLiteral("hello Voxtrel"));

    const auto passes = parakeet->calls.size();
    // The preview ends with the stop and its text is cleared. Letting the clock run on shows that
    // no timer is left: only one call is added, the final transcription.
    state->stopDictation();
    EXPECT_EQ(state->partialText(), QString());
    EXPECT_FALSE(state->livePreviewActive());
    clock->advance(1s);
    EXPECT_EQ(parakeet->calls.size(), passes + 1); // only the final transcription
}

// The engine's work on a clip stops when its result is no longer wanted: a live preview still
// running when the dictation stops (the final transcription waits behind it on the engine's
// worker), and the final transcription when the dictation is cancelled.
TEST_F(Dictation, stoppingCancelsARunningPreviewAndCancellingCancelsTheFinalTranscription) {
    settings().setHudStyle(HUDStyle::full);
    parakeet->answers.fallback = TextResult::success(QStringLiteral("hello"));
    // Keeps the preview pass unfinished, so it is still running when the dictation stops.
    parakeet->gate.close();
    state->startDictation();
    for (int i = 0; i < 3; ++i)
        speak();
    clock->advance(200ms);
    ASSERT_EQ(parakeet->calls.size(), 1u);
    const CancellationToken::Ptr preview = parakeet->calls[0].cancel;
    ASSERT_TRUE(preview);
    EXPECT_FALSE(preview->isCancelled());

    state->stopDictation();
    EXPECT_TRUE(preview->isCancelled());
    ASSERT_EQ(parakeet->calls.size(), 2u);
    // The final transcription has a token of its own. Sharing the preview's would cancel it
    // together with the preview at the stop.
    const CancellationToken::Ptr final = parakeet->calls[1].cancel;
    ASSERT_TRUE(final);
    EXPECT_FALSE(final->isCancelled());

    state->cancelDictation();
    EXPECT_TRUE(final->isCancelled());
    EXPECT_EQ(state->phase(), DictationPhase::idle());
    // Now both held answers come out, the preview's and the final one. Neither may change the
    // phase after the cancel.
    parakeet->gate.open();
    EXPECT_EQ(state->phase(), DictationPhase::idle());
}

// ---- Parakeet transcribing while the user speaks ---------------------------------------------

// The recording reaches the live transcription as it is made; the preview asks it for the last
// twelve seconds instead of transcribing them again; the stop hands over only the samples it has
// not seen and delivers its text, with no whole-clip transcription.
TEST_F(Dictation, liveParakeetGetsTheRecordingAsItComesAndOnlyTheRestAtTheStop) {
    parakeet->live = true;
    // Called for the live sessions as they are made, so the answers are in place before the first
    // samples arrive. Replacing it later affects only sessions that start afterwards.
    parakeet->prepareLive = [](FakeLiveSession& s) {
        s.previews.fallback = TextResult::success(QStringLiteral("hello kelvo"));
        s.finished.push(TextResult::success(QStringLiteral("hello kelvo, how are you")));
    };
    settings().setHudStyle(HUDStyle::full);
    settings().setWordReplacements(
        {WordReplacement{QUuid::createUuid(), QStringLiteral("kelvo"), QStringLiteral("Voxtrel")}});
    state->startDictation();
    ASSERT_EQ(parakeet->liveRecords.size(), 1u);
    const auto live = parakeet->liveRecords[0];
    EXPECT_EQ(live->hint, std::nullopt);
    speak(8000);
    clock->advance(200ms);
    // The samples are passed on by a timer and counted as a running total: 8000 after the first
    // step, 8000 + 24000 = 32000 after the second.
    EXPECT_EQ(live->received, 8000u);
    EXPECT_TRUE(live->previewWindows.empty()); // under one second of audio
    speak(24000);
    clock->advance(200ms);
    EXPECT_EQ(live->received, 32000u);
    // The session is asked for the full window although only 32000 samples have come. It holds the
    // recording itself, so the length is an upper limit here and not a count of samples handed
    // over.
    EXPECT_THAT(live->previewWindows, ElementsAre(AppState::livePreviewWindow));
    EXPECT_EQ(state->partialText(), QStringLiteral("hello Voxtrel"));

    // The clock does not move after these samples, so they have not been passed on yet. The stop
    // has to hand over exactly these 4000; fewer would cut off the end of the sentence, and more
    // would repeat a part.
    speak(4000);
    state->stopDictation();
    EXPECT_EQ(live->finishRest, 4000u);
    EXPECT_TRUE(parakeet->calls.empty());
    ASSERT_FALSE(state->history().records().empty());
    // The raw text keeps "kelvo" as it was heard, while the preview above already shows the
    // replacement. Replacements belong to tidying and must not reach the raw record.
    EXPECT_EQ(state->history().records().front().raw, QStringLiteral("hello kelvo, how are you"));
    EXPECT_EQ(state->phase(), DictationPhase::idle());
    EXPECT_TRUE(live->dropped);

    // Without the full pop-up nothing is previewed, but the recording is still encoded as it comes.
    settings().setHudStyle(HUDStyle::compact);
    state->startDictation();
    ASSERT_EQ(parakeet->liveRecords.size(), 2u);
    speak(32000);
    clock->advance(400ms);
    EXPECT_EQ(parakeet->liveRecords[1]->received, 32000u);
    EXPECT_TRUE(parakeet->liveRecords[1]->previewWindows.empty());
}

// The language lock hears the kept recording again with the primary language instead of
// transcribing it again; a mode's own hint goes to the live transcription from the start.
TEST_F(Dictation, liveParakeetLanguageLockDecodesTheRecordingAgain) {
    parakeet->live = true;
    parakeet->prepareLive = [](FakeLiveSession& s) {
        s.finished.push(TextResult::success(QStringLiteral("Привет")));
        s.again.push(TextResult::success(QStringLiteral("pre fet")));
    };
    settings().setSpokenLanguages({QStringLiteral("en")});
    state->startDictation();
    speak();
    state->stopDictation();
    const auto live = parakeet->liveRecords.at(0);
    // No time passes between speaking and stopping, so nothing was passed on before and the stop
    // hands over all 16000 samples.
    EXPECT_EQ(live->finishRest, 16000u);
    EXPECT_THAT(live->againHints, ElementsAre(std::optional<QString>(QStringLiteral("en"))));
    EXPECT_TRUE(parakeet->calls.empty());
    EXPECT_EQ(state->history().records().front().raw, QStringLiteral("pre fet"));

    // With a hint of its own the mode needs no second hearing; the session gets "de" as soon as
    // recording starts.
    addMode([](Mode& m) { m.languageHint = QStringLiteral("de"); });
    state->startDictation();
    EXPECT_EQ(parakeet->liveRecords.at(1)->hint, QStringLiteral("de"));
}

// A live transcription that failed leaves the whole recording to be transcribed in one go; a
// cancelled one is dropped with its work.
TEST_F(Dictation, liveParakeetFailureFallsBackToTheWholeClipAndCancelDropsIt) {
    parakeet->live = true;
    parakeet->prepareLive = [](FakeLiveSession& s) {
        s.finished.push(TextResult::failure(QStringLiteral("Transcription failed: out of memory")));
    };
    parakeet->answers.push(TextResult::success(QStringLiteral("heard whole")));
    state->startDictation();
    speak();
    clock->advance(200ms);
    // The first 16000 samples have already gone to the live session, these have not. The
    // whole-clip call must still get 32000, so the recorder has to keep what it has passed on.
    speak();
    state->stopDictation();
    ASSERT_EQ(parakeet->calls.size(), 1u);
    EXPECT_EQ(parakeet->calls[0].sampleCount, 32000u);
    EXPECT_EQ(state->history().records().front().raw, QStringLiteral("heard whole"));

    // From here on new sessions hold back their answer, so the cancel comes while the final text
    // is awaited. It has to reach the token given to that one call.
    parakeet->prepareLive = [](FakeLiveSession& s) { s.gate.close(); };
    state->startDictation();
    speak();
    state->stopDictation();
    const auto stopped = parakeet->liveRecords.at(1);
    ASSERT_EQ(stopped->cancels.size(), 1u);
    state->cancelDictation();
    EXPECT_TRUE(stopped->cancels[0]->isCancelled());
    EXPECT_EQ(state->phase(), DictationPhase::idle());

    // This third session is cancelled while still recording. It is dropped without being finished,
    // so its `finishRest` stays unset, and the one whole-clip call counted at the end is that of
    // the first part.
    state->startDictation();
    speak();
    clock->advance(200ms);
    state->cancelDictation();
    EXPECT_TRUE(parakeet->liveRecords.at(2)->dropped);
    EXPECT_FALSE(parakeet->liveRecords.at(2)->finishRest);
    EXPECT_EQ(parakeet->calls.size(), 1u);
}

// ---- lost recording --------------------------------------------------------------------------

TEST_F(Dictation, deviceLossEndsTheRecordingWithAnError) {
    parakeet->live = true;
    settings().setHudStyle(HUDStyle::full);
    state->startDictation();
    speak();
    audio->simulateDeviceLost();
    // The loss is reported through the event loop, so the events are processed before the phase is
    // read.
    QCoreApplication::processEvents();
    const QString message = QStringLiteral("Audio device changed — recording stopped. Please dictate again.");
    EXPECT_EQ(state->phase(), DictationPhase::error(message));
    EXPECT_EQ(state->lastError(), message);
    EXPECT_FALSE(state->livePreviewActive());
    EXPECT_EQ(state->recorder().sampleCount(), 0u);
    // The live session has to go as well, or it would keep its work for a recording that no longer
    // exists.
    for (const auto& live : parakeet->liveRecords)
        EXPECT_TRUE(live->dropped);
    ASSERT_FALSE(sounds->played.empty());
    EXPECT_EQ(sounds->played.back(), std::pair(FeedbackSound::tink, 0.5));
    EXPECT_FALSE(state->triggerMonitor().isBusy());

    // Clears the phase and the message together. The next test uses leaveErrorPhase(), which ends
    // the phase but keeps the message.
    state->acknowledgeError();
    EXPECT_EQ(state->phase(), DictationPhase::idle());
    EXPECT_EQ(state->lastError(), std::nullopt);
}

TEST_F(Dictation, anUnseenErrorLeavesItsPhaseButStaysUntilTheNextDictationOrADismissal) {
    const QString message = QStringLiteral("Audio device changed — recording stopped. Please dictate again.");
    // Brings about one device loss and lets its phase run out. The ASSERT inside returns from the
    // lambda only, so the test goes on after a failure there.
    const auto failOnce = [&] {
        state->startDictation();
        speak();
        audio->simulateDeviceLost();
        QCoreApplication::processEvents();
        ASSERT_EQ(state->phase(), DictationPhase::error(message));
        // The pop-up is off: its timer ends the phase, the message stays for Home and the tray.
        state->leaveErrorPhase();
        EXPECT_EQ(state->phase(), DictationPhase::idle());
        EXPECT_EQ(state->lastError(), message);
    };
    settings().setHudStyle(HUDStyle::off);
    failOnce();
    // The first of the two ways in which the message goes: dismissed by the user. The second run
    // below leaves it standing and starts a new dictation instead.
    state->clearLastError();
    EXPECT_EQ(state->lastError(), std::nullopt);

    failOnce();
    state->startDictation();
    EXPECT_EQ(state->phase(), DictationPhase::recording());
    EXPECT_EQ(state->lastError(), std::nullopt);
}

} // namespace
} // namespace kelvo::test

namespace kelvo::test {
namespace {

// However a recording was started, it ends by itself at the maximum length: 30 s of warning in the
// pop-up, then it stops and what was said is transcribed and delivered, not lost.
TEST_F(Dictation, aRecordingStopsByItselfAtTheMaximumLengthAfterAWarning) {
    using namespace std::chrono_literals;
    EXPECT_EQ(settings().maxRecordingMinutes(), 10);
    // The limit is 2 minutes, so 120 s. The warning is due 30 s before, at 90 s, and the stop at
    // 120 s; the clock steps below stop at 89, 90 and 120 s.
    settings().setMaxRecordingMinutes(2);

    // A recording stopped early leaves nothing behind that could stop the next one.
    state->startDictation();
    // Half of the limit passes before the first recording is stopped. If its timers lived on, the
    // warning would show some 30 s into the second recording, well before the check at 89 s.
    clock->advance(60s);
    state->stopDictation();
    settle();
    // Queued only now, so the first recording cannot use it up.
    parakeet->answers.push(TextResult::success(QStringLiteral("a long thought")));
    state->startDictation();
    // One short piece of speech is enough, since the limit goes by the clock and not by the number
    // of samples recorded.
    speak();
    clock->advance(89s);
    EXPECT_FALSE(state->recordingEndsSoon()) << "the first recording's limit is not this one's";
    EXPECT_TRUE(state->phase().isRecording());
    clock->advance(1s);
    EXPECT_TRUE(state->recordingEndsSoon());
    EXPECT_TRUE(state->phase().isRecording());
    clock->advance(30s);
    EXPECT_FALSE(state->phase().isRecording());
    EXPECT_FALSE(state->recordingEndsSoon());
    settle();
    ASSERT_FALSE(state->history().records().empty());
    EXPECT_EQ(state->history().records().front().raw, QStringLiteral("a long thought"));
    // The automatic stop takes the normal path of transcription and delivery. The message about
    // the limit is a notice beside the delivered text and does not replace it.
    EXPECT_EQ(pasteboard->text(), state->history().records().front().cleaned);
    ASSERT_TRUE(state->lastError().has_value());
    // The message has to name the limit that was set, not the default of 10 minutes.
    EXPECT_TRUE(state->lastError()->contains(QStringLiteral("2 minutes")))
        << state->lastError()->toStdString();
}

} // namespace
} // namespace kelvo::test
