// Start-up, window steering, per-app rules, spoken languages, known terms and the recording half
// of word training.
#include "AppStateFixture.h"

#include <gmock/gmock.h>

using namespace std::chrono_literals;

namespace kelvo::test {
namespace {

class Startup : public AppStateFixture {};

TEST_F(Startup, monitorStartsOnlyOnceInputControlIsGranted) {
    // The function given to build() sets up the fakes first, so the problem already exists when
    // the controller starts.
    build([this] { probe->inputProblem = QStringLiteral("XTEST missing"); });
    EXPECT_FALSE(state->triggerMonitor().isActive());
    // Loading the model does not wait for input control.
    EXPECT_TRUE(state->modelReady());

    // The pane is set by hand so that the later move to home can only come from the restart that
    // succeeds.
    state->setMainPane(SidebarPane::permissions);
    state->restartHotkeyIfNeeded();
    EXPECT_FALSE(state->triggerMonitor().isActive());
    EXPECT_EQ(state->mainPane(), SidebarPane::permissions);

    probe->inputProblem.clear();
    state->restartHotkeyIfNeeded();
    EXPECT_TRUE(state->triggerMonitor().isActive());
    EXPECT_EQ(state->mainPane(), SidebarPane::home);
    // Restarting a monitor that already runs must not install the key source a second time.
    const int installs = keySource->installCount;
    state->restartHotkeyIfNeeded();
    EXPECT_EQ(keySource->installCount, installs);
}

TEST_F(Startup, failedModelLoadIsReportedAndRetried) {
    build([this] { parakeet->loadResult = TextResult::failure(QStringLiteral("Download failed")); });
    EXPECT_FALSE(state->modelReady());
    EXPECT_EQ(state->modelError(), QStringLiteral("Download failed"));

    parakeet->loadResult = TextResult::success(QString());
    state->loadModel();
    EXPECT_TRUE(state->modelReady());
    EXPECT_EQ(state->modelError(), std::nullopt);
    // The model is ready by now, so this call does nothing: the two loads are the failed one at
    // start-up and the retry.
    state->loadModel();
    EXPECT_EQ(parakeet->loads, 2);
}

// "Import model file…": the chosen file goes to the engine; success loads the engine from it, a refusal
// becomes the engine's error. Cancelling the dialog changes nothing.
TEST_F(Startup, anImportedModelFileIsLoadedOrItsRefusalShown) {
    build([this] { parakeet->loadResult = TextResult::failure(QStringLiteral("Airgap is on")); });
    ASSERT_EQ(state->modelError(), QStringLiteral("Airgap is on"));

    // Without a path the picker is asked, and its choice is still unset, which stands for a
    // cancelled dialog.
    state->importModelFile(TranscriptionModel::parakeetV3); // dialog cancelled
    EXPECT_EQ(picker->askedForModel, 1);
    EXPECT_TRUE(parakeet->imports.empty());

    parakeet->importResult = TextResult::failure(QStringLiteral("notes.bin can’t be used"));
    picker->modelChoice = QStringLiteral("/media/usb/notes.bin");
    state->importModelFile(TranscriptionModel::parakeetV3);
    EXPECT_EQ(parakeet->imports, std::vector<QString>{QStringLiteral("/media/usb/notes.bin")});
    EXPECT_EQ(state->modelError(), QStringLiteral("notes.bin can’t be used"));
    // The one load is the failed attempt at start-up; a refused file never gets as far as loading.
    EXPECT_EQ(parakeet->loads, 1);

    parakeet->importResult = TextResult::success(QString());
    parakeet->loadResult = TextResult::success(QString());
    // A path passed in takes the place of the dialog. Import and load both succeed now, which
    // brings the count to two and makes the model ready.
    state->importModelFile(TranscriptionModel::parakeetV3, QStringLiteral("/media/usb/parakeet.bin"));
    EXPECT_EQ(parakeet->loads, 2);
    EXPECT_TRUE(state->modelReady());

    // Whisper keeps its own error and loading flag, apart from modelError(). The flag has to drop
    // again after a refusal, or the model would look as if it were loading for good.
    whisper->importResult = TextResult::failure(QStringLiteral("not Whisper large-v3-turbo"));
    state->importModelFile(TranscriptionModel::whisperLargeV3Turbo, QStringLiteral("/tmp/w.bin"));
    EXPECT_EQ(state->whisperError(), QStringLiteral("not Whisper large-v3-turbo"));
    EXPECT_FALSE(state->whisperLoading());
    whisper->importResult = TextResult::success(QString());
    whisper->loadResults.push(TextResult::success(QString()));
    state->importModelFile(TranscriptionModel::whisperLargeV3Turbo, QStringLiteral("/tmp/w.bin"));
    EXPECT_EQ(whisper->loads, 1);
    EXPECT_TRUE(state->whisperReady());
}

// The tick rises with each request even if the pane stays the same, so a second request can be
// told from the first.
TEST_F(Startup, openWindowAlwaysTicksAndShowsPermissionsWhenOneIsMissing) {
    state->requestOpenWindow();
    EXPECT_EQ(state->openWindowTick(), 1);
    EXPECT_EQ(state->mainPane(), SidebarPane::home);

    probe->microphone = MicrophoneStatus::denied;
    // The changed probe is seen only after refresh().
    state->permissions().refresh();
    state->requestOpenWindow();
    EXPECT_EQ(state->openWindowTick(), 2);
    EXPECT_EQ(state->mainPane(), SidebarPane::permissions);
}

// The callbacks are called directly, which tests their wiring to the controller without any key
// events or timing.
TEST_F(Startup, triggerCallbacksDriveTheDictation) {
    TriggerMonitor& monitor = state->triggerMonitor();
    EXPECT_FALSE(monitor.isBusy());
    EXPECT_FALSE(keySource->currentGrabs().escape);
    monitor.onToggle();
    EXPECT_EQ(state->phase(), DictationPhase::recording());
    EXPECT_TRUE(monitor.isBusy());
    // Esc is taken from other apps only while the dictation runs.
    EXPECT_TRUE(keySource->currentGrabs().escape);
    monitor.onCancel();
    EXPECT_EQ(state->phase(), DictationPhase::idle());
    EXPECT_FALSE(keySource->currentGrabs().escape);
    monitor.onCycleMode();
    EXPECT_EQ(settings().selectedModeID(), Mode::polishedID());
}

TEST_F(Startup, heldShortcutRecordsUntilReleasedAndTheBehaviourSettingReachesTheMonitor) {
    TriggerMonitor& monitor = state->triggerMonitor();
    ASSERT_TRUE(monitor.isActive());
    qint64 now = 0;
    // The monitor reads its time from this variable, so the test decides how long a key was held
    // without waiting.
    monitor.clock = [&now] { return now; };
    EXPECT_EQ(monitor.behaviour(), ShortcutBehaviour::both);
    const KeyEvent press{KeyEventType::keyDown, 49, TriggerModifiers::optionFlag, {}};
    const KeyEvent release{KeyEventType::keyUp, 49, TriggerModifiers::optionFlag, {}};
    EXPECT_TRUE(keySource->deliver(press));
    EXPECT_EQ(state->phase(), DictationPhase::recording());
    now = 700;
    // A second key-down without a key-up in between must not count as a new press, or it would end
    // the recording as a toggle does.
    keySource->deliver(press); // auto-repeat
    EXPECT_EQ(state->phase(), DictationPhase::recording());
    now = 1500;
    // Released 1500 after the press, the shortcut counts as held and the recording stops. A
    // release after 100, as in the next test, leaves it running.
    EXPECT_TRUE(keySource->deliver(release));
    EXPECT_FALSE(state->phase().isRecording());
    settle();

    settings().setShortcutBehaviour(ShortcutBehaviour::toggle);
    // The new setting reaches the running monitor without a restart.
    EXPECT_EQ(monitor.behaviour(), ShortcutBehaviour::toggle);
}

// Hold-to-talk in a command mode: the selection is read once the shortcut is let go, so the copy
// chord never goes out with the shortcut's keys still down; a quick press of the toggle reads it
// at its release, while the user speaks.
TEST_F(Startup, aCommandDictationReadsTheSelectionOnceTheShortcutIsLetGo) {
    TriggerMonitor& monitor = state->triggerMonitor();
    ASSERT_TRUE(monitor.isActive());
    qint64 now = 0;
    monitor.clock = [&now] { return now; };
    select(Mode::commandID());
    selection->answer = std::nullopt; // no accessibility answer: the copy chord it is
    // Plays the part of the app in front: the copy chord puts its selected text on the pasteboard,
    // where the controller looks for it.
    keys->onPost = [this](FakeKeyInjector::Key key) {
        if (key == FakeKeyInjector::Key::Copy)
            pasteboard->setText(QStringLiteral("teh quick fox"));
    };
    cleanup->commandAnswers.push(TextResult::success(QStringLiteral("the quick fox")));
    const KeyEvent press{KeyEventType::keyDown, 49, TriggerModifiers::optionFlag, {}};
    const KeyEvent release{KeyEventType::keyUp, 49, TriggerModifiers::optionFlag, {}};
    // Counts only copy chords, as other keys may be posted too. The count runs on through the
    // whole test: 0 while held, 1 after the first release, 2 after the toggle's release.
    const auto copies = [this] {
        return std::count_if(keys->posts().begin(), keys->posts().end(),
                             [](const auto& post) { return post.key == FakeKeyInjector::Key::Copy; });
    };

    parakeet->answers.push(TextResult::success(QStringLiteral("fix the typo")));
    keySource->deliver(press);
    ASSERT_EQ(state->phase(), DictationPhase::recording());
    speak();
    now = 1500;
    keySource->deliver(press); // auto-repeat while the user speaks
    // Pending work gets its chance to run here, so a count of zero means that the read is really
    // held back and not merely late.
    settle();
    EXPECT_EQ(copies(), 0) << "the copy chord went out while the shortcut was held";
    now = 3000;
    // This release both ends the recording and allows the selection to be read, and the command
    // call needs the results of both.
    keySource->deliver(release);
    settle();
    EXPECT_EQ(copies(), 1);
    ASSERT_EQ(cleanup->commandCalls.size(), 1u);
    EXPECT_EQ(cleanup->commandCalls.front().selection, QStringLiteral("teh quick fox"));
    EXPECT_EQ(state->phase(), DictationPhase::idle());

    // Toggle: a short press starts, its release reads the selection while the user speaks.
    cleanup->commandAnswers.push(TextResult::success(QStringLiteral("done")));
    parakeet->answers.push(TextResult::success(QStringLiteral("shorter")));
    now = 10000;
    keySource->deliver(press);
    settle();
    EXPECT_EQ(copies(), 1);
    // Only 100 after the press, so the release does not stop the recording; it just frees the keys
    // for the copy chord.
    now = 10100;
    keySource->deliver(release);
    settle();
    EXPECT_EQ(copies(), 2);
    EXPECT_EQ(state->phase(), DictationPhase::recording());
    speak();
    now = 12000;
    // The second press ends the toggled dictation. The selection read at the first release must
    // still be the one that reaches the command call.
    keySource->deliver(press);
    keySource->deliver(release);
    settle();
    ASSERT_EQ(cleanup->commandCalls.size(), 2u);
    EXPECT_EQ(cleanup->commandCalls.back().selection, QStringLiteral("teh quick fox"));
}

TEST_F(Startup, levelsReachTheMeterAndFallToRestAtStop) {
    state->startDictation();
    audio->push(std::vector<float>(1600, 0.5f));
    // The event loop is pumped before each reading so that a queued level update has been
    // delivered; the same holds after the stop, where the meter must be at exactly zero.
    QCoreApplication::processEvents();
    EXPECT_GT(state->audioLevel(), 0.0f);
    state->stopDictation();
    QCoreApplication::processEvents();
    EXPECT_EQ(state->audioLevel(), 0.0f);
}

// ---- per-app rules ---------------------------------------------------------------------------

class Rules : public AppStateFixture {
protected:
    const RunningApplication mail{QStringLiteral("org.gnome.Evolution"), QStringLiteral("Evolution")};
    const RunningApplication editor{QStringLiteral("org.gnome.TextEditor"), QStringLiteral("Text Editor")};
};

TEST_F(Rules, activationSelectsTheRuleModeOnlyWhileIdle) {
    select(Mode::polishedID());
    // A new rule takes the mode selected at that moment, here the polished one.
    state->addAppRule(mail.bundleID, mail.name);
    // Rules are keyed by the application's ID, so another name for the same ID adds nothing.
    state->addAppRule(mail.bundleID, QStringLiteral("Other name"));
    ASSERT_EQ(settings().appModeRules().size(), 1u);
    EXPECT_EQ(settings().appModeRules().front().modeID, Mode::polishedID());
    // Selecting a different mode makes it visible whether the rule acts.
    select(Mode::asSpokenID());

    // A dictation keeps the mode it began with: switching to an app that has a rule must not
    // change the selection while recording.
    state->startDictation();
    workspace->activate(mail);
    EXPECT_EQ(settings().selectedModeID(), Mode::asSpokenID());
    state->cancelDictation();

    workspace->activate(mail);
    EXPECT_EQ(settings().selectedModeID(), Mode::polishedID());
    // An app without a rule leaves the selection alone; it does not bring back the mode used
    // before.
    workspace->activate(editor);
    EXPECT_EQ(settings().selectedModeID(), Mode::polishedID());
}

TEST_F(Rules, caseDifferencesAndDeletedModesDoNothing) {
    state->addAppRule(mail.bundleID, mail.name);
    const QUuid ruleID = settings().appModeRules().front().id;
    const QUuid gone = QUuid::createUuid();
    // The rule stores an ID that belongs to no mode. Activating the app then changes nothing
    // instead of selecting a mode that does not exist.
    state->setRuleMode(ruleID, gone);
    EXPECT_EQ(settings().appModeRules().front().modeID, gone);
    workspace->activate(mail);
    EXPECT_EQ(settings().selectedModeID(), Mode::asSpokenID());

    state->setRuleMode(ruleID, Mode::commandID());
    // The rule's mode exists this time, so only the lower-case "e" in the ID can keep it from
    // matching: IDs are compared exactly.
    workspace->activate(RunningApplication{QStringLiteral("org.gnome.evolution"), mail.name});
    EXPECT_EQ(settings().selectedModeID(), Mode::asSpokenID());

    state->removeAppRule(ruleID);
    EXPECT_TRUE(settings().appModeRules().empty());
}

// An app without a name is listed under its ID. Sorting ignores case, since a plain comparison
// would put "Terminal" ahead of "com.slack.Slack" and "firefox".
TEST_F(Rules, runningAppsSkipThisAppAndSortByName) {
    workspace->setRunningApplications({
        RunningApplication{QStringLiteral("org.mozilla.firefox"), QStringLiteral("firefox")},
        RunningApplication{AppState::ownApplicationID(), QStringLiteral("Voxtrel")},
        RunningApplication{QStringLiteral("com.slack.Slack"), QString()},
        RunningApplication{QStringLiteral("org.gnome.Terminal"), QStringLiteral("Terminal")},
    });
    const auto apps = state->runningRegularApps();
    QStringList names;
    for (const auto& app : apps)
        names << app.name;
    EXPECT_EQ(names, QStringList({QStringLiteral("com.slack.Slack"), QStringLiteral("firefox"),
                                  QStringLiteral("Terminal")}));
}

// Switching a language on appends it and switching it off removes it. The order matters because
// the first language is the primary one, which the trainer passes to the engine as its hint.
TEST_F(Rules, spokenLanguagesToggleInOrder) {
    state->toggleSpokenLanguage(QStringLiteral("en"));
    state->toggleSpokenLanguage(QStringLiteral("ru"));
    EXPECT_EQ(settings().spokenLanguages(), QStringList({QStringLiteral("en"), QStringLiteral("ru")}));
    state->toggleSpokenLanguage(QStringLiteral("en"));
    EXPECT_EQ(settings().spokenLanguages(), QStringList{QStringLiteral("ru")});
}

// Targets are compared without case and the first spelling wins, so "kubernetes" adds nothing to
// "Kubernetes". The empty target is left out, and the rest keep the order of the replacements.
TEST_F(Rules, knownTermsAreDistinctNonEmptyTargets) {
    const auto fix = [](const char* from, const char* to) {
        return WordReplacement{QUuid::createUuid(), QString::fromUtf8(from), QString::fromUtf8(to)};
    };
    settings().setWordReplacements(
        {fix("cube", "Kubernetes"), fix("kube", "kubernetes"), fix("x", ""), fix("postgres", "PostgreSQL")});
    EXPECT_EQ(state->knownTerms(), QStringList({QStringLiteral("Kubernetes"), QStringLiteral("PostgreSQL")}));
}

// ---- word training ---------------------------------------------------------------------------

class Training : public AppStateFixture {};

TEST_F(Training, capturesOneUtteranceWithThePrimaryLanguage) {
    settings().setSpokenLanguages({QStringLiteral("et"), QStringLiteral("en")});
    select(Mode::polishedID()); // the trainer always uses the on-device engine
    ASSERT_TRUE(state->trainerStartRecording());
    EXPECT_TRUE(state->isTrainingRecording());
    // Only one training recording can run at a time; the second start is refused and the first
    // goes on.
    EXPECT_FALSE(state->trainerStartRecording());
    speak();
    parakeet->answers.push(TextResult::success(QStringLiteral("kelvin")));

    auto heard = state->trainerStopAndCapture();
    // waitFor() runs the event loop until the coroutine has finished, so the capture can complete
    // on this thread.
    EXPECT_EQ(QCoro::waitFor(heard), QStringLiteral("kelvin"));
    EXPECT_FALSE(state->isTrainingRecording());
    ASSERT_FALSE(parakeet->calls.empty());
    // The hint is "et", the first of the two spoken languages.
    EXPECT_EQ(parakeet->calls.back().hint, QStringLiteral("et"));
    // Stopping when nothing is being recorded gives an empty string.
    EXPECT_EQ(QCoro::waitFor(state->trainerStopAndCapture()), QString());
}

TEST_F(Training, failuresGiveEmptyTextAndCancelDiscards) {
    ASSERT_TRUE(state->trainerStartRecording());
    EXPECT_EQ(QCoro::waitFor(state->trainerStopAndCapture()), QString()); // nothing recorded
    // With no samples the engine is not asked at all.
    EXPECT_TRUE(parakeet->calls.empty());

    ASSERT_TRUE(state->trainerStartRecording());
    speak();
    state->trainerCancel();
    EXPECT_FALSE(state->isTrainingRecording());
    // Cancelling also empties the recorder, so the discarded speech cannot end up in a later
    // capture.
    EXPECT_EQ(state->recorder().sampleCount(), 0u);

    audio->failNextStart(QStringLiteral("Device busy"));
    // A microphone that fails to start is reported twice over: by the false result and by the
    // reason in lastError().
    EXPECT_FALSE(state->trainerStartRecording());
    EXPECT_EQ(state->lastError(), QStringLiteral("Device busy"));
}

// Of the four attempts only the first is kept. "KELVOH" repeats it in capitals, "table" is a real
// word that would then be replaced wherever it is said, and "voxtrel" differs from its target only
// by case.
TEST_F(Training, learnedFixesSkipRealWordsAndDuplicates) {
    spellChecker->addKnownWord(QStringLiteral("table"));
    state->learnReplacement(QStringLiteral(" kelvoh "), QStringLiteral("Voxtrel"));
    state->learnReplacement(QStringLiteral("KELVOH"), QStringLiteral("Voxtrel"));
    state->learnReplacement(QStringLiteral("table"), QStringLiteral("Voxtrel"));
    state->learnReplacement(QStringLiteral("voxtrel"), QStringLiteral("Voxtrel"));
    ASSERT_EQ(settings().wordReplacements().size(), 1u);
    EXPECT_EQ(settings().wordReplacements().front().from, QStringLiteral("kelvoh"));

    // Dictionary terms share the list with learned fixes, so the size grows from one to two.
    // Spaces and line ends are trimmed, and the lower-case repeat is not added.
    state->addDictionaryTerm(QStringLiteral(" Kubernetes\n"));
    state->addDictionaryTerm(QStringLiteral("kubernetes"));
    ASSERT_EQ(settings().wordReplacements().size(), 2u);
    ASSERT_FALSE(settings().wordReplacements().empty());
    EXPECT_EQ(settings().wordReplacements().back().to, QStringLiteral("Kubernetes"));
}

} // namespace
} // namespace kelvo::test
