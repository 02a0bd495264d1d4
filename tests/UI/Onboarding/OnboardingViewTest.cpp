// The first-run guide over an application state built on fakes: moving through the steps, ending
// it, the permission rows, the shortcut recorder and the name for the dictionary.
#include "UI/Onboarding/OnboardingView.h"

#include "AppStateFixture.h"
#include "LayoutChecks.h"
#include "Permissions/fakes/FakeSettingsLauncher.h"
#include "Storage/UserDefaults.h"
#include "UI/Onboarding/ShortcutStep.h"
#include "UI/Onboarding/StepDots.h"
#include "UI/Pages/CapabilityList.h"
#include "UI/Pages/SetupRow.h"
#include "UI/Popup/HUDChooser.h"
#include "UI/Widgets/Keycap.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

namespace kelvo {
namespace {

// Holds one guide at a time over the application state of the base fixture. The view is built on
// `*state`, so the tests call build() only while no view is open.
class OnboardingViewTest : public test::AppStateFixture {
protected:
    // Opening again replaces the previous view, so references and child pointers taken from the
    // earlier one are dead afterwards. The view is shown because isVisible() is false for every
    // child of a hidden window.
    OnboardingView& open(const QString& accountName = QStringLiteral("Ada Lovelace")) {
        view = std::make_unique<OnboardingView>(*state, ShortcutRecorder::KeySource{},
                                                [accountName] { return accountName; });
        view->resize(900, 640);
        view->show();
        return *view;
    }

    // Clicks through the real Continue button, so each step on the way has to let it pass. It only
    // moves forward: when the guide is already at or past the step, nothing happens. A step beyond
    // the last one would loop forever.
    void goTo(int step) {
        while (view->step() < step)
            view->continueButton()->click();
    }

    int wordCount() const { return static_cast<int>(state->settings().wordReplacements().size()); }

    std::unique_ptr<OnboardingView> view;
};

TEST_F(OnboardingViewTest, FooterMovesThroughSixStepsWithTheDotsFollowing) {
    OnboardingView& v = open();
    EXPECT_EQ(v.dots()->count(), 6);
    struct Footer {
        bool back, skip, next, start;
    };
    // Reads all four buttons at once, so each step is compared as a whole and a button that
    // wrongly stays visible is caught too.
    auto footer = [&] {
        return Footer{v.backButton()->isVisible(), v.skipButton()->isVisible(),
                      v.continueButton()->isVisible(), v.startButton()->isVisible()};
    };
    auto expectFooter = [&](Footer want) {
        const Footer got = footer();
        EXPECT_EQ(got.back, want.back) << "step " << v.step();
        EXPECT_EQ(got.skip, want.skip) << "step " << v.step();
        EXPECT_EQ(got.next, want.next) << "step " << v.step();
        EXPECT_EQ(got.start, want.start) << "step " << v.step();
    };

    EXPECT_EQ(v.step(), 0);
    // The first step has nothing to go back to, so Back is hidden while Skip and Continue show.
    expectFooter({false, true, true, false});
    for (int step = 1; step <= OnboardingView::lastStep; ++step) {
        v.continueButton()->click();
        EXPECT_EQ(v.step(), step);
        EXPECT_EQ(v.dots()->current(), step);
        EXPECT_TRUE(v.stepPage(step)->isVisible());
        EXPECT_EQ(v.dots()->count(), 6);
    }
    // On the last step Start takes the place of both Continue and Skip.
    expectFooter({true, false, false, true});
    v.backButton()->click();
    EXPECT_EQ(v.step(), 4);
    EXPECT_EQ(v.dots()->current(), 4);
    expectFooter({true, true, true, false});
    // Four clicks from step 4 lead back to step 0, where the footer has to look as it did at the
    // start.
    for (int i = 0; i < 4; ++i)
        v.backButton()->click();
    EXPECT_EQ(v.step(), 0);
    expectFooter({false, true, true, false});
    // Walking to the last step and back does not count as finishing; only Skip or Start sets the
    // flag.
    EXPECT_FALSE(state->settings().hasOnboarded());
}

TEST_F(OnboardingViewTest, ReturnPressesContinueAndOnTheLastStepStartDictating) {
    OnboardingView& v = open();
    // QApplication::focusWidget() is null unless a window of the application is active, so the
    // focus checks below depend on this.
    QApplication::setActiveWindow(&v);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&v));
    EXPECT_EQ(QApplication::focusWidget(), v.continueButton());
    // The key goes to the name field rather than to the focused button, so the guide has to react
    // to Return pressed inside one of its children.
    QTest::keyClick(v.nameField(), Qt::Key_Return);
    EXPECT_EQ(v.step(), 1);
    goTo(OnboardingView::lastStep);
    EXPECT_EQ(QApplication::focusWidget(), v.startButton());
    QSignalSpy finished(&v, &OnboardingView::finished);
    // The keypad's Enter is a different key code from Return and has to work as well. It is sent
    // to the view itself this time.
    QTest::keyClick(&v, Qt::Key_Enter);
    EXPECT_EQ(finished.count(), 1);
    EXPECT_TRUE(state->settings().hasOnboarded());
}

TEST_F(OnboardingViewTest, SkipOnTheFirstStepEndsTheGuideAndStartsTheShortcutMonitor) {
    // Input control is missing at launch, so the monitor does not run yet.
    build([this] { probe->inputProblem = QStringLiteral("No X display."); });
    ASSERT_FALSE(state->triggerMonitor().isActive());
    OnboardingView& v = open();
    QSignalSpy finished(&v, &OnboardingView::finished);
    // The fake reports no change here, so the monitor can only start because ending the guide
    // tries it again.
    probe->inputProblem.clear();
    v.skipButton()->click();
    EXPECT_EQ(finished.count(), 1);
    EXPECT_TRUE(state->settings().hasOnboarded());
    EXPECT_TRUE(state->triggerMonitor().isActive());
}

TEST_F(OnboardingViewTest, StartDictatingPersistsThatTheGuideIsDone) {
    OnboardingView& v = open();
    goTo(OnboardingView::lastStep);
    v.startButton()->click();
    EXPECT_TRUE(state->settings().hasOnboarded());
    // A later launch reads the flag back from the settings file.
    UserDefaults reread(defaults->filePath());
    // Comparing with an optional also fails when the key is missing, not just when it is stored as
    // false.
    EXPECT_EQ(reread.boolValue(QStringLiteral("hasOnboarded")), std::optional<bool>(true));
}

TEST_F(OnboardingViewTest, NameFieldStartsWithTheAccountNameAndTheCaptionFollowsIt) {
    const struct {
        QString account;
        bool canAdd;
        QString caption;
    } cases[] = {
        {QStringLiteral("Ada Lovelace"), true,
         QStringLiteral("This keeps “Ada Lovelace” correctly capitalized in every transcript.")},
        {QString(), false,
         QStringLiteral("This keeps “your name” correctly capitalized in every transcript.")},
        {QStringLiteral(" \t "), false,
         QStringLiteral("This keeps “ \t ” correctly capitalized in every transcript.")},
        {QStringLiteral("<b>Bo</b>"), true,
         QStringLiteral("This keeps “<b>Bo</b>” correctly capitalized in every transcript.")},
    };
    // The button depends on the trimmed name but the caption shows the text as typed: blanks and a
    // tab disable the button and still appear between the quotes, while an empty field falls back
    // to “your name”.
    for (const auto& c : cases) {
        OnboardingView& v = open(c.account);
        goTo(4);
        EXPECT_EQ(v.nameField()->text(), c.account);
        EXPECT_EQ(v.addNameButton()->isEnabled(), c.canAdd) << c.account.toStdString();
        EXPECT_EQ(v.nameCaption()->text(), c.caption);
        // Plain text keeps a name like “<b>Bo</b>” from being shown as bold markup.
        EXPECT_EQ(v.nameCaption()->textFormat(), Qt::PlainText);
    }
    OnboardingView& v = open(QString());
    // The events go straight to the field, so it need not be on the visible step; the button and
    // the caption follow each edit.
    QTest::keyClicks(v.nameField(), QStringLiteral("Grace"));
    EXPECT_TRUE(v.addNameButton()->isEnabled());
    EXPECT_EQ(v.nameCaption()->text(),
              QStringLiteral("This keeps “Grace” correctly capitalized in every transcript."));
}

TEST_F(OnboardingViewTest, AddToDictionaryAddsTheNameOnceAndStaysDone) {
    OnboardingView& v = open(QStringLiteral("Ada Lovelace"));
    goTo(4);
    // Counted first so that the test does not depend on what the dictionary starts with.
    const int before = wordCount();
    v.addNameButton()->click();
    EXPECT_EQ(wordCount(), before + 1);
    EXPECT_EQ(state->settings().wordReplacements().back().to, QStringLiteral("Ada Lovelace"));
    EXPECT_TRUE(v.addedName());
    EXPECT_EQ(v.addNameButton()->text(), QStringLiteral("Added ✓"));
    EXPECT_FALSE(v.addNameButton()->isEnabled());
    // Editing the name afterwards does not offer the button again.
    v.nameField()->setText(QStringLiteral("Ada King"));
    EXPECT_FALSE(v.addNameButton()->isEnabled());
    // click() on a disabled button does nothing, so the count stays at one more than before.
    v.addNameButton()->click();
    EXPECT_EQ(wordCount(), before + 1);

    // A name the dictionary already holds (in another case) adds nothing but still shows done.
    OnboardingView& again = open(QStringLiteral("ada lovelace"));
    // The new view has not added anything yet, so its button can be clicked. `v` points to the
    // view that was just replaced and must not be used from here on.
    goTo(4);
    again.addNameButton()->click();
    EXPECT_EQ(wordCount(), before + 1);
    EXPECT_EQ(again.addNameButton()->text(), QStringLiteral("Added ✓"));
}

TEST_F(OnboardingViewTest, RecordingAShortcutSuspendsTheMonitorAndTheLastStepShowsIt) {
    OnboardingView& v = open();
    goTo(2);
    ShortcutRecorder* recorder = v.shortcutRecorder();
    // The recorder starts out showing the stored shortcut.
    EXPECT_EQ(recorder->displayText(), state->settings().trigger().displayText());
    recorder->click();
    ASSERT_TRUE(recorder->listening());
    // While the recorder listens, the monitor has to be held back, or pressing the current
    // shortcut would start a dictation instead of being recorded.
    EXPECT_TRUE(state->triggerMonitor().isSuspended());

    const quint64 flags = TriggerModifiers::controlFlag | TriggerModifiers::shiftFlag;
    // The view was opened with an empty key source, so the test hands the key event to the
    // recorder itself. One accepted combination ends listening, lifts the suspension and is
    // written to the settings.
    EXPECT_TRUE(recorder->handle(KeyEvent{KeyEventType::keyDown, 2, flags, QStringLiteral("d")}));
    EXPECT_FALSE(recorder->listening());
    EXPECT_FALSE(state->triggerMonitor().isSuspended());
    EXPECT_EQ(state->settings().trigger().displayText(), QStringLiteral("Ctrl+Shift+D"));
    // The running monitor has to take over the new shortcut too, or the old one would keep working
    // until the next launch.
    EXPECT_EQ(state->triggerMonitor().trigger(), state->settings().trigger());

    // Leaving the step while listening lets go of the monitor.
    recorder->click();
    ASSERT_TRUE(state->triggerMonitor().isSuspended());
    // Back is pressed with the recorder still listening, and nothing else would end the recording
    // once its step is hidden.
    v.backButton()->click();
    EXPECT_FALSE(recorder->listening());
    EXPECT_FALSE(state->triggerMonitor().isSuspended());

    goTo(OnboardingView::lastStep);
    EXPECT_EQ(v.doneShortcutRow(), (QStringList{QStringLiteral("Press"), QStringLiteral("Ctrl+Shift+D"),
                                                QStringLiteral("anywhere to dictate.")}));
    // Changed while the last step is already showing, so its row has to follow the settings and
    // not just read them on entry.
    state->settings().setTrigger(Trigger::fnKey());
    EXPECT_EQ(v.doneShortcutRow().value(1), QStringLiteral("fn"));
}

TEST_F(OnboardingViewTest, KeyboardSettingsThatCannotBeOpenedAreReported) {
    OnboardingView& v = open();
    goTo(2);
    // Makes the fake launcher fail. It still notes the page it was asked for, so the attempt and
    // the error message can both be checked.
    launcher->available = false;
    v.keyboardSettingsButton()->click();
    EXPECT_EQ(launcher->opened.back(), SettingsPage::keyboard);
    EXPECT_TRUE(v.keyboardSettingsError()->isVisible());
    launcher->available = true;
    v.keyboardSettingsButton()->click();
    // A later success has to take the old error away.
    EXPECT_FALSE(v.keyboardSettingsError()->isVisible());
}

// Return while the recorder listens is the recorder's, not "Continue"'s; and the view going away
// while it listens leaves the dictation shortcut working again.
TEST_F(OnboardingViewTest, ReturnWhileTheRecorderListensDoesNotContinue) {
    OnboardingView& v = open();
    QApplication::setActiveWindow(&v);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&v));
    // Reached with the window active, so the keyboard focus behaves as it does for a user.
    goTo(2);
    v.shortcutRecorder()->click();
    ASSERT_TRUE(v.shortcutRecorder()->listening());
    EXPECT_TRUE(state->triggerMonitor().isSuspended());
    // On other steps Return moves the guide on; here the step must stay at 2 because the recorder
    // gets the key first.
    QTest::keyClick(v.shortcutRecorder(), Qt::Key_Return);
    EXPECT_EQ(v.step(), 2);

    // Destroys the view without leaving the step. A suspension that outlived it would silence the
    // dictation shortcut, with no recorder left to lift it.
    view.reset();
    EXPECT_FALSE(state->triggerMonitor().isSuspended());
}

// The permissions step is the Permissions page's list: every row of this desktop, the state's
// shortcut problems and keys, and the microphone's action re-checks afterwards.
TEST_F(OnboardingViewTest, PermissionsStepListsWhatWorksAndItsActionsRecheck) {
    // The fakes are set inside build() so that the state already starts with a refused microphone
    // and no input control.
    build([this] {
        probe->microphone = MicrophoneStatus::denied;
        probe->inputProblem = QStringLiteral("The desktop session has no X display.");
    });
    OnboardingView& v = open();
    goTo(1);
    CapabilityList* list = v.capabilityList();
    // Fatal on a mismatch, since the rows looked up below are used without a null check.
    ASSERT_EQ(list->rows().size(), 5);
    SetupRow* mic = list->row(SetupItem::Kind::microphone);
    EXPECT_EQ(mic->statusLabel()->text(), "No microphone");
    ASSERT_NE(mic->actionButton(), nullptr);
    SetupRow* typing = list->row(SetupItem::Kind::typing);
    EXPECT_EQ(typing->statusLabel()->text(), "Copies only");
    EXPECT_EQ(typing->sentenceLabel()->text(), probe->inputProblem);
    // A missing display is nothing the app can fix from here, so the row explains the problem and
    // offers no button.
    EXPECT_EQ(typing->actionButton(), nullptr);
    // At the window's default size every row's text fits (the step scrolls instead).
    v.resize(820, 560);
    // Lets the layout settle after the resize; otherwise the sizes compared below could be those
    // of the old, larger window.
    QCoreApplication::processEvents();
    const QStringList cut = test::LayoutChecks::clippedTexts(*v.stepPage(1));
    EXPECT_TRUE(cut.isEmpty()) << cut.join('\n').toStdString();

    // The microphone is asked for again; still none, so the sound settings open.
    launcher->opened.clear();
    mic->actionButton()->click();
    // Gives anything the click has queued a chance to run before the launcher is checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(launcher->opened, std::vector<SettingsPage>{SettingsPage::microphone});

    // Set up outside the app: "Re-check" picks it up, starts the monitor, and shows the keys.
    probe->inputProblem.clear();
    probe->microphone = MicrophoneStatus::authorized;
    // Changing the fakes reports nothing by itself, so this click is what brings the new state in.
    // `mic` and `typing` are used again afterwards, so the list has to update its rows in place
    // and not rebuild them.
    v.recheckButton()->click();
    EXPECT_EQ(mic->statusLabel()->text(), "Found");
    EXPECT_EQ(typing->statusLabel()->text(), "Works");
    EXPECT_TRUE(state->triggerMonitor().isActive());
    SetupRow* shortcut = list->row(SetupItem::Kind::shortcut);
    EXPECT_EQ(shortcut->keycap()->label(), state->settings().trigger().displayText());
}

TEST_F(OnboardingViewTest, PopupChoicesAreWrittenAtOnce) {
    OnboardingView& v = open();
    goTo(3);
    // Each click on a card is written to the settings straight away, without pressing Continue.
    v.hudChooser()->styleCard(HUDStyle::full)->click();
    v.hudChooser()->positionCard(HUDPosition::bottom)->click();
    EXPECT_EQ(state->settings().hudStyle(), HUDStyle::full);
    EXPECT_EQ(state->settings().hudPosition(), HUDPosition::bottom);
    // The other direction: a change made elsewhere shows up in the open chooser.
    state->settings().setHudStyle(HUDStyle::mini);
    EXPECT_EQ(v.hudChooser()->style(), HUDStyle::mini);
}

// A first run where the desktop holds Alt+Space stores the next free combination and the shortcut
// step says why; a settings file that has onboarded (an upgrade) or holds the user's pick keeps it.
TEST_F(OnboardingViewTest, FirstRunStoresAFreeShortcutAndTheStepSaysWhy) {
    const Trigger ctrlAltSpace = Trigger::keyCombo(
        Trigger::spaceKeyCode, TriggerModifiers(TriggerModifiers::control | TriggerModifiers::option),
        QStringLiteral("Space"));
    // Builds the state as a launch would find it, with the default shortcut always taken by the
    // desktop. The stored shortcut is removed first, so one an earlier run has saved does not leak
    // into the next.
    const auto firstRun = [&](bool onboarded, std::optional<Trigger> stored) {
        build([&] {
            defaults->remove(QStringLiteral("trigger"));
            if (stored)
                defaults->setData(QStringLiteral("trigger"), stored->toJsonBytes());
            defaults->setBool(QStringLiteral("hasOnboarded"), onboarded);
            keySource->takenHere = {Trigger::defaultDictation()};
        });
    };
    // Not onboarded and nothing stored is the one case that picks another shortcut. Alt+Space is
    // taken, so Ctrl+Alt+Space is chosen, stored and given to the monitor.
    firstRun(false, std::nullopt);
    EXPECT_EQ(state->settings().trigger(), ctrlAltSpace);
    EXPECT_EQ(state->triggerMonitor().trigger(), ctrlAltSpace);
    EXPECT_TRUE(state->settings().hasStoredTrigger());
    OnboardingView& v = open();
    goTo(OnboardingView::shortcutStep);
    EXPECT_TRUE(v.shortcut()->chosenNote()->isVisible());
    EXPECT_EQ(v.shortcut()->chosenNote()->text(),
              "Voxtrel chose Ctrl+Alt+Space because Alt+Space is taken by your desktop’s window menu here.");
    EXPECT_EQ(v.shortcut()->verdict()->text(), "✓ Works here");
    // The open view is built on the current state, so it is closed before the next run builds
    // another.
    view.reset();

    firstRun(true, std::nullopt); // an upgrade: the default it always had stays, and is not stored
    EXPECT_EQ(state->settings().trigger(), Trigger::defaultDictation());
    EXPECT_FALSE(state->settings().hasStoredTrigger());
    firstRun(false, Trigger::defaultDictation()); // the user's own pick, even a taken one
    EXPECT_EQ(state->settings().trigger(), Trigger::defaultDictation());
    // The note explains an automatic choice; with the user's own pick kept there is nothing to
    // explain.
    EXPECT_TRUE(state->firstShortcutNote().isEmpty());
}

// Each recorded combination is checked at once; Continue with one Voxtrel won't hear asks once.
TEST_F(OnboardingViewTest, ShortcutStepChecksLiveAndContinueWithADeadShortcutAsksOnce) {
    OnboardingView& v = open();
    goTo(OnboardingView::shortcutStep);
    ShortcutStep& step = *v.shortcut();
    // Nothing is marked as taken yet, so the default passes and no alternative is offered.
    EXPECT_EQ(step.verdict()->text(), "✓ Works here");
    EXPECT_FALSE(step.tryButton()->isVisible());
    EXPECT_EQ(step.caption()->text(),
              "Hold it while you speak, or press it once to start and again to stop. Esc cancels.");

    // Set after the step has done its first check, so the new verdict has to come from recording
    // the combination again.
    keySource->takenHere = {Trigger::defaultDictation()};
    step.recorder()->click();
    ASSERT_TRUE(step.recorder()->handle(KeyEvent{KeyEventType::keyDown, Trigger::spaceKeyCode,
                                                 TriggerModifiers::optionFlag, QStringLiteral(" ")}));
    // A taken combination is still stored: the step warns and suggests another, but leaves the
    // choice to the user.
    EXPECT_EQ(state->settings().trigger(), Trigger::defaultDictation());
    EXPECT_EQ(step.verdict()->text(), "Taken by your desktop’s window menu — try Ctrl+Alt+Space");
    EXPECT_TRUE(step.tryButton()->isVisible());

    v.continueButton()->click();
    // The question is looked up after click() has returned, so it has to be opened without
    // blocking in an event loop of its own; with exec() the test would wait here forever.
    auto* question = v.findChild<QMessageBox*>(QStringLiteral("deadShortcutQuestion"));
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->text(), "Voxtrel won’t hear this shortcut. Continue anyway?");
    // No keeps the user on the step, but the question now counts as asked.
    question->button(QMessageBox::No)->click();
    EXPECT_EQ(v.step(), OnboardingView::shortcutStep);
    v.continueButton()->click(); // asked once: the user knows
    EXPECT_EQ(v.step(), OnboardingView::shortcutStep + 1);

    v.backButton()->click();
    // Takes the suggested combination in one click: settings and monitor both change, and the
    // fresh check clears the dead state.
    step.tryButton()->click();
    EXPECT_EQ(state->settings().trigger().displayText(), "Ctrl+Alt+Space");
    EXPECT_EQ(state->triggerMonitor().trigger().displayText(), "Ctrl+Alt+Space");
    EXPECT_EQ(step.verdict()->text(), "✓ Works here");
    EXPECT_FALSE(step.shortcutIsDead());
}

// Where the desktop runs the shortcut (a compositor line) or picks its keys (a portal), the step
// shows the desktop's way, and the caption names what cancels there instead of Esc.
TEST_F(OnboardingViewTest, ShortcutStepShowsTheDesktopsWayWhereTheDesktopOwnsTheKeys) {
    const QString lines =
        "bindsym Mod1+space exec voxtrel --toggle\nbindsym Mod1+Shift+space exec voxtrel --cancel";
    // Set up like a desktop that runs shortcuts from its own configuration: Esc does not reach the
    // app, combinations cannot be checked, and the shortcut capability carries the lines to copy.
    build([&] {
        keySource->escapeReaches = false;
        keySource->checks = false;
        probe->capabilities[Capability::shortcut] = {CapabilityStatus::State::needsAction,
                                                     "sway runs shortcuts from its configuration.",
                                                     CapabilityStatus::Action::copyConfigLine, lines};
    });
    OnboardingView& v = open();
    goTo(OnboardingView::shortcutStep);
    ShortcutStep& step = *v.shortcut();
    EXPECT_TRUE(step.caption()->text().contains("voxtrel --cancel")) << step.caption()->text().toStdString();
    EXPECT_FALSE(step.caption()->text().contains("Esc cancels"));
    EXPECT_TRUE(step.desktopWay()->isVisible());
    // Shown exactly as the capability gives them, both lines included, because the user copies
    // them into the configuration.
    EXPECT_EQ(step.configLines()->text(), lines);
    EXPECT_TRUE(step.copyButton()->isVisible());
    EXPECT_FALSE(step.verdict()->isVisible()); // nothing could be checked here
    EXPECT_TRUE(step.recorder()->isVisible()); // the keys in the lines are still the user's choice
    EXPECT_TRUE(step.shortcutIsDead());        // until the lines are in the configuration

    // From here the fake acts like a desktop that chooses the keys itself, while the step stays
    // open.
    keySource->desktopPicksKeys = true;
    probe->capabilities[Capability::shortcut] = {CapabilityStatus::State::byDesktop,
                                                 "Bound by KDE to Ctrl+Alt+D.",
                                                 CapabilityStatus::Action::none,
                                                 {}};
    // The fakes were changed behind the open step's back; this report is what makes it refresh.
    probe->reportChange();
    // A recorder would be pointless when the app has no say in the keys, so only the desktop's own
    // description remains.
    EXPECT_FALSE(step.recorder()->isVisible());
    EXPECT_TRUE(step.desktopWay()->isVisible());
    EXPECT_EQ(step.desktopDetail()->text(), "Bound by KDE to Ctrl+Alt+D.");
    // A shortcut the desktop has already bound counts as working, unlike the configuration lines
    // above, which still needed the user to act.
    EXPECT_FALSE(step.shortcutIsDead());
}

} // namespace
} // namespace kelvo
