// The Settings page over an application state built on fakes: shortcuts, languages, engine
// statuses and the switches that write the settings.
#include "UI/Pages/GeneralPage.h"

#include "AppState/SidebarPane.h"
#include "AppStateFixture.h"
#include "UI/Pages/LanguageMultiSelect.h"
#include "UI/Popup/HUDChooser.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>

namespace kelvo {
namespace {

// Each test opens a GeneralPage on the inherited state, then works in one of two directions: it
// acts on a widget and reads settings(), state or a fake, or it changes those and reads the
// widget. The page is not built with the fixture, so a test can first prepare settings, fakes or a
// rebuilt state and only then call openPage().
class GeneralPageTest : public test::AppStateFixture {
protected:
    // The page has to be shown, since isVisible() is false for every child of a window that is
    // not. The fixture keeps ownership; a second call replaces the page and ends the life of the
    // one returned before.
    GeneralPage& openPage() {
        page = std::make_unique<GeneralPage>(*state);
        page->resize(700, 2200);
        page->show();
        return *page;
    }

    // A member of the derived class, so the page is destroyed before the base fixture's own
    // members.
    std::unique_ptr<GeneralPage> page;
};

// Keys reach the recorder through handle() with hand-made events, so no real keyboard or desktop
// grab takes part. The monitor has to pause while the recorder listens, or the keys pressed for
// the new shortcut could also fire the current one.
TEST_F(GeneralPageTest, RecordingSuspendsTheMonitorAndWritesTheCapturedShortcut) {
    GeneralPage& p = openPage();
    ShortcutRecorder* recorder = p.dictationRecorder();
    EXPECT_EQ(recorder->displayText(), settings().trigger().displayText());
    recorder->click();
    ASSERT_TRUE(recorder->listening());
    EXPECT_TRUE(state->triggerMonitor().isSuspended());
    EXPECT_EQ(recorder->displayText(), QStringLiteral("Press a key… (any combo)"));

    // Ctrl+Shift+D: key code 2 is D.
    const quint64 flags = TriggerModifiers::controlFlag | TriggerModifiers::shiftFlag;
    // A single key-down completes the recording. handle() returns true because it took the event,
    // listening ends, the monitor resumes and the combination is stored at once, with no
    // confirming step.
    EXPECT_TRUE(recorder->handle(KeyEvent{KeyEventType::keyDown, 2, flags, QStringLiteral("d")}));
    EXPECT_FALSE(recorder->listening());
    EXPECT_FALSE(state->triggerMonitor().isSuspended());
    EXPECT_EQ(settings().trigger().displayText(), QStringLiteral("Ctrl+Shift+D"));
    EXPECT_EQ(recorder->displayText(), QStringLiteral("Ctrl+Shift+D"));
    EXPECT_FALSE(p.keyboardTip()->isVisible());

    // The setting is changed behind the page's back and no events are processed before the check,
    // so the page has to follow the settings directly and not only its own recorder. The tip is
    // for the Fn key; it stayed hidden for Ctrl+Shift+D.
    settings().setTrigger(Trigger::fnKey());
    EXPECT_TRUE(p.keyboardTip()->isVisible());
}

// Both recorders share one suspension of the monitor. When the second takes over, the first stops
// listening, and its stopping must not resume the monitor while the second still waits for a key.
TEST_F(GeneralPageTest, OnlyOneRecorderListensAndTheMonitorStaysSuspendedWhileOneDoes) {
    // Without a cycle shortcut the page hides this recorder, and the check at the end needs a
    // stored value that Esc could have changed.
    settings().setCycleModeTrigger(Trigger::defaultCycle());
    GeneralPage& p = openPage();
    p.dictationRecorder()->click();
    p.cycleRecorder()->click();
    EXPECT_FALSE(p.dictationRecorder()->listening());
    ASSERT_TRUE(p.cycleRecorder()->listening());
    EXPECT_TRUE(state->triggerMonitor().isSuspended());
    // Esc ends listening without a change.
    EXPECT_TRUE(p.cycleRecorder()->handle(KeyEvent{KeyEventType::keyDown, Trigger::escapeKeyCode, 0, {}}));
    EXPECT_FALSE(p.cycleRecorder()->listening());
    EXPECT_FALSE(state->triggerMonitor().isSuspended());
    // The setting is an optional, so this fails both if Esc stored another shortcut and if it
    // cleared the setting to no shortcut.
    EXPECT_EQ(settings().cycleModeTrigger(), std::optional<Trigger>(Trigger::defaultCycle()));
}

TEST_F(GeneralPageTest, AShortcutTheDesktopRefusesIsReportedUnderTheRecorder) {
    GeneralPage& p = openPage();
    EXPECT_FALSE(p.shortcutProblems()->isVisible());
    // Key code 2 with Ctrl is the combination that the key event below produces, so the fake key
    // source refuses the very shortcut being recorded.
    const Trigger taken =
        Trigger::keyCombo(2, TriggerModifiers::fromFlags(TriggerModifiers::controlFlag), QStringLiteral("D"));
    // Set after the page is open, so that the problem label starts out hidden and the refusal
    // first arises from the recording.
    keySource->refused = {taken};
    p.dictationRecorder()->click();
    p.dictationRecorder()->handle(
        KeyEvent{KeyEventType::keyDown, 2, TriggerModifiers::controlFlag, QStringLiteral("d")});
    // The refusal is reported through work that may still be pending after handle() returns, so
    // that work is finished before the label is read.
    settle();
    ASSERT_TRUE(p.shortcutProblems()->isVisible());
    EXPECT_FALSE(p.shortcutProblems()->text().isEmpty());
}

TEST_F(GeneralPageTest, ShortcutBehaviourIsChosenNextToTheShortcut) {
    GeneralPage& p = openPage();
    QComboBox* picker = p.shortcutBehaviour();
    EXPECT_EQ(picker->currentText(), QStringLiteral("Both"));
    EXPECT_TRUE(p.shortcutHint()->text().startsWith(QStringLiteral("Hold Alt+Space and speak, or press it")));
    picker->activated(picker->findText(QStringLiteral("Hold to talk")));
    EXPECT_EQ(settings().shortcutBehaviour(), ShortcutBehaviour::hold);
    EXPECT_EQ(state->triggerMonitor().behaviour(), ShortcutBehaviour::hold);
    EXPECT_EQ(p.shortcutHint()->text(), QStringLiteral("Hold Alt+Space and speak. Esc cancels."));
    settings().setShortcutBehaviour(ShortcutBehaviour::toggle);
    EXPECT_EQ(picker->currentText(), QStringLiteral("Toggle"));
    EXPECT_EQ(p.shortcutHint()->text(), QStringLiteral("Press Alt+Space to dictate. Esc cancels."));

    // A desktop that can't report the release: the page says the shortcut toggles.
    keySource->keyReleaseReported = false;
    settings().setShortcutBehaviour(ShortcutBehaviour::both);
    EXPECT_TRUE(p.shortcutHint()->text().contains(QStringLiteral("so the shortcut toggles")));

    // Where Esc never reaches the app (the desktop binds the keys), the hint says what cancels.
    keySource->escapeReaches = false;
    settings().setShortcutBehaviour(ShortcutBehaviour::toggle);
    EXPECT_FALSE(p.shortcutHint()->text().contains(QStringLiteral("Esc cancels")));
    EXPECT_TRUE(p.shortcutHint()->text().contains(QStringLiteral("“voxtrel --cancel”")));
}

// Switching the shortcut off stores an empty optional, and the page swaps the recorder and the off
// button for the button that sets one.
TEST_F(GeneralPageTest, CycleShortcutOffAndRestore) {
    settings().setCycleModeTrigger(Trigger::defaultCycle());
    GeneralPage& p = openPage();
    ASSERT_TRUE(p.cycleRecorder()->isVisible());
    EXPECT_EQ(p.cycleRecorder()->displayText(), QStringLiteral("Ctrl+Alt+M"));
    p.cycleOffButton()->click();
    EXPECT_FALSE(settings().cycleModeTrigger().has_value());
    EXPECT_FALSE(p.cycleRecorder()->isVisible());
    EXPECT_FALSE(p.cycleOffButton()->isVisible());
    ASSERT_TRUE(p.cycleSetButton()->isVisible());
    EXPECT_EQ(p.cycleSetButton()->text(), QStringLiteral("Set a shortcut…"));
    // One click stores a shortcut straight away, without waiting for a recording, and brings the
    // recorder back.
    p.cycleSetButton()->click();
    EXPECT_EQ(settings().cycleModeTrigger(), std::optional<Trigger>(Trigger::defaultCycle()));
    EXPECT_TRUE(p.cycleRecorder()->isVisible());
}

// An empty list of spoken languages stands for any language; the hint shows in that state and goes
// once a language is chosen.
TEST_F(GeneralPageTest, LanguageChipsFollowSelectionOrderAndTheMenuOffersTwentyFiveLanguages) {
    settings().setSpokenLanguages({});
    GeneralPage& p = openPage();
    LanguageMultiSelect* languages = p.languages();
    EXPECT_TRUE(languages->showsAnyLanguage());
    EXPECT_TRUE(p.languagesHint()->isVisible());
    const auto actions = languages->menu()->actions();
    ASSERT_EQ(actions.size(), 25);
    // Triggers the entry with the given text. The actions are fetched on every call, so the helper
    // still works if a choice rebuilds the menu. FAIL() is reached only when no entry matched, and
    // it leaves the lambda, not the test.
    auto choose = [&](const QString& name) {
        for (QAction* action : languages->menu()->actions()) {
            if (action->text() == name) {
                action->trigger();
                return;
            }
        }
        FAIL() << qPrintable(name);
    };
    choose(QStringLiteral("Russian"));
    choose(QStringLiteral("English"));
    // Russian was chosen first and stays first; sorting by name would put English in front.
    EXPECT_EQ(languages->chipTexts(), (QStringList{QStringLiteral("Russian"), QStringLiteral("English")}));
    // value(0) yields an empty string when the list is empty, so a missing selection fails the
    // check, where an index would be out of range.
    EXPECT_EQ(settings().spokenLanguages().value(0), QStringLiteral("ru"));
    EXPECT_FALSE(p.languagesHint()->isVisible());
    // A chosen entry is marked by having an icon, so counting the icons that are not null gives 2
    // after two choices.
    int checked = 0;
    for (QAction* action : languages->menu()->actions())
        checked += action->icon().isNull() ? 0 : 1;
    EXPECT_EQ(checked, 2);
}

// The load gate holds the fake engine in mid-load so that each state can be read in turn:
// Download, a progress bar, Retry after the failure, and Ready after the second attempt.
TEST_F(GeneralPageTest, WhisperStatusFollowsDownloadProgressFailureAndReady) {
    GeneralPage& p = openPage();
    EXPECT_EQ(p.whisperStatus(), QStringLiteral("Download"));
    // Closed before the click; with an open gate the load could finish before the progress state
    // is seen.
    whisper->loadGate.close();
    whisper->loadResults.push(TextResult::failure(QStringLiteral("disk full")));
    p.whisperButton()->click();
    EXPECT_EQ(p.whisperStatus(), QStringLiteral("progress"));
    // The fake keeps the callback it was handed for the load. The next line calls it, which needs
    // a callback to be there.
    ASSERT_TRUE(whisper->progress);
    whisper->progress(0.5);
    settle();
    // The bar counts in thousandths: a fraction of 0.5 becomes 500.
    EXPECT_EQ(p.whisperProgress()->value(), 500);
    whisper->loadGate.open();
    settle();
    EXPECT_EQ(p.whisperStatus(), QStringLiteral("Retry"));
    // Each load takes the next queued result, so the success has to be queued before the retry.
    // The gate is still open and this load runs straight through.
    whisper->loadResults.push(TextResult::success(QString()));
    p.whisperButton()->click();
    settle();
    EXPECT_EQ(p.whisperStatus(), QStringLiteral("Ready"));
}

// An engine that could not be set up offers "Import model file…"; an imported file is then loaded.
TEST_F(GeneralPageTest, AFailedEngineOffersToImportItsModelFile) {
    // The failure must be in place while the state is being built: Parakeet is loaded without a
    // click, as the status below shows before any button is pressed.
    build([this] { parakeet->loadResult = TextResult::failure(QStringLiteral("Airgap is on")); });
    GeneralPage& p = openPage();
    EXPECT_EQ(p.parakeetStatus(), QStringLiteral("Import model file…"));
    // Whisper has not been tried yet, so it has no failure to offer an import for.
    EXPECT_FALSE(p.whisperImportButton()->isVisible());
    picker->modelChoice = QStringLiteral("/media/usb/parakeet.bin");
    // The import is followed by a load, so both the file to choose and the new load result have to
    // be set before the click.
    parakeet->loadResult = TextResult::success(QString());
    p.parakeetImportButton()->click();
    settle();
    EXPECT_EQ(parakeet->imports, std::vector<QString>{QStringLiteral("/media/usb/parakeet.bin")});
    EXPECT_EQ(p.parakeetStatus(), QStringLiteral("Ready"));

    // Whisper loads only when asked, so its failure is brought about by a click. Its results come
    // from a queue, while Parakeet's loadResult holds until it is replaced.
    whisper->loadResults.push(TextResult::failure(QStringLiteral("Airgap is on")));
    p.whisperButton()->click();
    settle();
    ASSERT_TRUE(p.whisperImportButton()->isVisible());
    whisper->loadResults.push(TextResult::success(QString()));
    p.whisperImportButton()->click();
    settle();
    // The file chooser still answers with the path set above, so the number of imports is what
    // counts here.
    EXPECT_EQ(whisper->imports.size(), 1u);
    EXPECT_EQ(p.whisperStatus(), QStringLiteral("Ready"));
}

// The button does not ask for the key itself; it moves the main window to the keys pane. Parakeet
// stays ready, as it does not depend on the key.
TEST_F(GeneralPageTest, OpenAIKeyMissingLeadsToTheKeysPage) {
    GeneralPage& p = openPage();
    ASSERT_EQ(p.gptStatus(), QStringLiteral("Needs OpenAI key"));
    p.openAIKeyButton()->click();
    EXPECT_EQ(state->mainPane(), SidebarPane::keys);
    EXPECT_EQ(p.parakeetStatus(), QStringLiteral("Ready"));
}

// A click flips a QCheckBox before the page can react. If the login item then reports that it is
// not enabled, the page has to set the box back, so the box shows the outcome and not the wish.
TEST_F(GeneralPageTest, LaunchAtLoginShowsTheReadBackState) {
    GeneralPage& p = openPage();
    EXPECT_FALSE(p.launchAtLogin()->isChecked());
    loginItem->refuse = true;
    p.launchAtLogin()->click();
    EXPECT_FALSE(p.launchAtLogin()->isChecked());
    loginItem->refuse = false;
    // Waiting for approval still counts as off: the box stays unchecked until the login item is
    // really enabled.
    loginItem->needsApproval = true;
    p.launchAtLogin()->click();
    EXPECT_FALSE(p.launchAtLogin()->isChecked());
    loginItem->needsApproval = false;
    p.launchAtLogin()->click();
    EXPECT_TRUE(p.launchAtLogin()->isChecked());
    EXPECT_TRUE(loginItem->m_enabled);
}

TEST_F(GeneralPageTest, SwitchesWriteTheirSettings) {
    // Set explicitly, so that the click below turns the icon off whatever the default is.
    settings().setShowDockIcon(true);
    GeneralPage& p = openPage();
    const QString taskbarOn = p.taskbarCaption()->text();
    p.showInTaskbar()->click();
    EXPECT_FALSE(settings().showDockIcon());
    // The last policy handed to the fake shows that the change was applied, not just stored.
    EXPECT_EQ(dockPolicy->policies.back(), false);
    EXPECT_NE(p.taskbarCaption()->text(), taskbarOn);
    EXPECT_EQ(p.taskbarCaption()->text(),
              QStringLiteral("Voxtrel is tray-only. Click the tray icon to open this window."));

    // Pairs each box with a function that reads its setting. A function is needed because the
    // value is read again after the click; a stored bool would stay at the old one.
    const struct {
        QCheckBox* box;
        std::function<bool()> read;
    } switches[] = {
        {p.keepHistory(), [this] { return settings().keepHistory(); }},
        {p.restoreClipboard(), [this] { return settings().restoreClipboard(); }},
        {p.playSound(), [this] { return settings().playFeedbackSound(); }},
        {p.airgap(), [this] { return settings().airgapMode(); }},
        {p.whisperFastMode(), [this] { return settings().whisperFastShortClips(); }},
    };
    for (const auto& entry : switches) {
        // The starting value is read and not assumed, so the check holds for switches that are on
        // or off by default: the box must agree with it first, and one click must invert it.
        const bool before = entry.read();
        EXPECT_EQ(entry.box->isChecked(), before) << qPrintable(entry.box->text());
        entry.box->click();
        EXPECT_EQ(entry.read(), !before) << qPrintable(entry.box->text());
    }

    settings().setHudStyle(HUDStyle::full);
    EXPECT_TRUE(p.fullStyleHint()->isVisible());
    settings().setHudStyle(HUDStyle::mini);
    EXPECT_FALSE(p.fullStyleHint()->isVisible());
}

// Follows one rule through its life: added from the menu of running apps, pointed at another mode,
// left without a mode when that one is deleted, and finally removed.
TEST_F(GeneralPageTest, PerAppRulesAreAddedFromRunningAppsRetargetedAndRemoved) {
    workspace->setRunningApplications(
        {RunningApplication{QStringLiteral("org.gnome.gedit"), QStringLiteral("Text Editor")},
         RunningApplication{QStringLiteral("thunderbird"), QStringLiteral("Thunderbird")}});
    GeneralPage& p = openPage();
    QMenu* menu = p.addAppButton()->menu();
    // The menu is filled when it is about to show. Emitting the signal fills it without opening a
    // popup.
    emit menu->aboutToShow();
    ASSERT_EQ(menu->actions().size(), 2);
    EXPECT_EQ(menu->actions()[0]->text(), QStringLiteral("Text Editor")); // sorted by name
    // "Text Editor" sorts before "Thunderbird", so index 1 is Thunderbird.
    menu->actions()[1]->trigger();
    ASSERT_EQ(settings().appModeRules().size(), 1u);
    EXPECT_EQ(settings().appModeRules()[0].bundleID, QStringLiteral("thunderbird"));

    // Finds a rule's row through the label with the app's name. Labels that are hidden within the
    // page are skipped, so a row that is no longer shown is not picked up. The return type is
    // spelled out because the two returns differ in type.
    const auto rowFor = [&p](const QString& appName) -> QWidget* {
        for (QLabel* label : p.findChildren<QLabel*>())
            if (label->text() == appName && label->isVisibleTo(&p))
                return label->parentWidget();
        return nullptr;
    };
    // Lets queued work run so that the new rule's row is there to be found.
    QCoreApplication::processEvents();
    QWidget* row = rowFor(QStringLiteral("Thunderbird"));
    ASSERT_NE(row, nullptr);
    auto* picker = row->findChild<QComboBox*>();
    ASSERT_NE(picker, nullptr);
    // One entry for each mode. The choice below also relies on there being at least two.
    ASSERT_EQ(picker->count(), static_cast<int>(settings().modes().size()));

    // Picking another mode retargets the rule.
    const int other = picker->currentIndex() == 0 ? 1 : 0;
    const QUuid target = picker->itemData(other).toUuid();
    // Changing the index in code does not send activated, so the two lines together stand in for a
    // user's choice.
    picker->setCurrentIndex(other);
    emit picker->activated(other);
    EXPECT_EQ(settings().appModeRules()[0].modeID, target);

    // A rule whose mode is deleted stays listed with no selection.
    settings().deleteMode(target);
    QCoreApplication::processEvents();
    row = rowFor(QStringLiteral("Thunderbird"));
    ASSERT_NE(row, nullptr);
    // -1 is QComboBox's index for no selection. Falling back to the first mode would show a choice
    // the user never made.
    EXPECT_EQ(row->findChild<QComboBox*>()->currentIndex(), -1);
    ASSERT_EQ(settings().appModeRules().size(), 1u);

    row->findChild<QToolButton*>()->click();
    EXPECT_TRUE(settings().appModeRules().empty());

    // With nothing else running the menu says so.
    workspace->setRunningApplications({});
    // The menu is refilled each time it is about to show, so the signal has to be sent again after
    // the list of apps changed.
    emit menu->aboutToShow();
    ASSERT_EQ(menu->actions().size(), 1);
    // The single entry is a message, so it must not be selectable.
    EXPECT_FALSE(menu->actions()[0]->isEnabled());
}

TEST_F(GeneralPageTest, PerAppRulesSayWhenTheDesktopCannotTellTheFrontApp) {
    // Set before the page is opened, so the reason is already there when the page is built.
    workspace->unavailableReason =
        QStringLiteral("GNOME on Wayland doesn’t tell apps which window is in front.");
    GeneralPage& p = openPage();
    auto* note = p.findChild<QLabel*>(QStringLiteral("rulesUnavailable"));
    ASSERT_NE(note, nullptr);
    EXPECT_TRUE(note->text().startsWith(QStringLiteral("Not available on this desktop")));
    EXPECT_TRUE(note->text().contains(workspace->unavailableReason));
    // A rule could not take effect when the front app is unknown, so none can be added.
    EXPECT_FALSE(p.addAppButton()->isEnabled());
}

} // namespace
} // namespace kelvo
