// The tray panel's content rules and the main window's opening rules.
#include "UI/Shell/MainWindow.h"
#include "UI/Shell/MenuBarContent.h"
#include "UI/Shell/ShellRules.h"
#include "UI/Shell/SidebarView.h"
#include "UI/Widgets/ActionRow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace kelvo {
namespace {

// Leaves the record's other fields at their defaults. With one argument, cleaned stays nullopt,
// which is the case where recentTexts has to fall back to raw.
TranscriptRecord record(QString raw, std::optional<QString> cleaned = std::nullopt) {
    TranscriptRecord r;
    r.raw = std::move(raw);
    r.cleaned = std::move(cleaned);
    return r;
}

// The table calls statusLine with three arguments, so it also pins the defaults of the later ones:
// no refused shortcut, and the same idle wording as ShortcutBehaviour::toggle.
TEST(ShellRulesTest, StatusLineByPhase) {
    using Tint = ShellRules::Tint;
    struct Case {
        HUDPhase phase;
        IconRole icon;
        Tint tint;
        QString text;
    };
    const Case cases[] = {
        {HUDPhase::idle, IconRole::globe, Tint::secondary, "Press Alt+Space to dictate"},
        {HUDPhase::recording, IconRole::waveform, Tint::red, "Listening — Alt+Space to stop, esc to cancel"},
        {HUDPhase::transcribing, IconRole::waveform, Tint::secondary, "Transcribing…"},
        {HUDPhase::cleaning, IconRole::sparkles, Tint::secondary, "Cleaning up…"},
        {HUDPhase::error, IconRole::warning, Tint::orange, "No speech detected"},
    };
    // The same error message goes in for every phase, so the loop also checks that it surfaces in
    // the error phase alone: idle still gives the invitation.
    for (const Case& c : cases) {
        const auto line = ShellRules::statusLine(c.phase, QStringLiteral("No speech detected"), "Alt+Space");
        EXPECT_EQ(line.icon, c.icon) << c.text.toStdString();
        EXPECT_EQ(line.tint, c.tint) << c.text.toStdString();
        EXPECT_EQ(line.text, c.text);
    }
    // A second shortcut name shows that the text is built from the argument and not fixed to
    // Alt+Space.
    EXPECT_EQ(ShellRules::statusLine(HUDPhase::idle, {}, "fn").text, "Press fn to dictate");
    // A shortcut the desktop refused replaces the invitation while idle, not the recording line.
    const QString refused =
        QStringLiteral("Alt+Space is already used by your desktop — pick another shortcut in Settings");
    // The refusal text must come through unchanged, with the same orange tint as an error.
    const auto problem = ShellRules::statusLine(HUDPhase::idle, {}, "Alt+Space", refused);
    EXPECT_EQ(problem.text, refused);
    EXPECT_EQ(problem.tint, Tint::orange);
    EXPECT_EQ(ShellRules::statusLine(HUDPhase::recording, {}, "Alt+Space", refused).tint, Tint::red);

    // The invitation and the recording line follow the shortcut behaviour.
    const struct {
        ShortcutBehaviour behaviour;
        HUDPhase phase;
        QString text;
    } behaviours[] = {
        {ShortcutBehaviour::toggle, HUDPhase::idle, "Press Alt+Space to dictate"},
        {ShortcutBehaviour::hold, HUDPhase::idle, "Hold Alt+Space and speak"},
        {ShortcutBehaviour::both, HUDPhase::idle, "Hold Alt+Space and speak, or press it to start and stop"},
        {ShortcutBehaviour::hold, HUDPhase::recording,
         "Listening — let go of Alt+Space to stop, esc to cancel"},
        {ShortcutBehaviour::both, HUDPhase::recording, "Listening — Alt+Space to stop, esc to cancel"},
    };
    // The empty fourth argument stands for no refused shortcut, so the invitation must not be
    // replaced here.
    for (const auto& b : behaviours)
        EXPECT_EQ(ShellRules::statusLine(b.phase, {}, "Alt+Space", {}, b.behaviour).text, b.text);
    // Where the desktop binds the keys, Esc never reaches the app: the panel's Cancel button does.
    EXPECT_EQ(
        ShellRules::statusLine(HUDPhase::recording, {}, "Alt+Space", {}, ShortcutBehaviour::both, false).text,
        "Listening — Alt+Space to stop (Cancel below)");
}

// The order comes from the caller: recentTexts takes records from the front and does not sort
// them, so index 0 has to be the newest.
TEST(ShellRulesTest, RecentShowsNewestFourCleanedElseRaw) {
    std::vector<TranscriptRecord> records;
    // Only record 1 has a cleaned text next to its raw one. Six records exceed the limit of four,
    // so raw 4 and raw 5 must drop out.
    for (int i = 0; i < 6; ++i)
        records.push_back(i == 1 ? record(QStringLiteral("raw %1").arg(i), QStringLiteral("clean %1").arg(i))
                                 : record(QStringLiteral("raw %1").arg(i)));
    EXPECT_EQ(ShellRules::recentTexts(records), (QStringList{"raw 0", "clean 1", "raw 2", "raw 3"}));
    EXPECT_TRUE(ShellRules::recentTexts({}).isEmpty());
}

TEST(ShellRulesTest, FirstRunAndOpenMainPages) {
    struct Case {
        bool seen, mic, input;
        MainPage current;
        bool open, mark;
        std::optional<MainPage> switchTo;
    };
    // The window opens when it was never seen or when a permission is missing, and each opening
    // also marks it as seen. A page switch is asked for only if something is missing and the
    // permissions page is not already current, hence nullopt in the last row.
    const Case cases[] = {
        {true, true, true, MainPage::home, false, false, std::nullopt}, // later launch, all granted
        {false, true, true, MainPage::home, true, true, std::nullopt},  // first launch, all granted
        {false, false, true, MainPage::home, true, true, MainPage::permissions},
        {true, true, false, MainPage::modes, true, true, MainPage::permissions}, // missing again later
        {true, false, false, MainPage::permissions, true, true, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto d = ShellRules::firstRun(c.seen, c.mic, c.input, c.current);
        EXPECT_EQ(d.open, c.open);
        EXPECT_EQ(d.markSeen, c.mark);
        EXPECT_EQ(d.switchTo, c.switchTo);
    }
    // One missing permission is enough to land on the permissions page; home needs both.
    EXPECT_EQ(ShellRules::openMainPage(true, true), MainPage::home);
    EXPECT_EQ(ShellRules::openMainPage(true, false), MainPage::permissions);
    EXPECT_EQ(ShellRules::openMainPage(false, true), MainPage::permissions);
}

// Base state for the panel tests. Fields not set here keep their defaults, and the first checks
// below rely on that: idle phase, model not ready, no setup gap and no recent texts.
MenuPanelState panelState() {
    MenuPanelState s;
    s.shortcut = QStringLiteral("Alt+Space");
    // The ids are new on each call, so a test must read them from the state it passed in. The
    // second mode is the selected one, so a picker simply left on its first row would be caught.
    const QUuid a = QUuid::createUuid(), b = QUuid::createUuid();
    s.modes = {{a, QStringLiteral("As spoken")}, {b, QStringLiteral("Polished")}};
    s.selectedModeID = b;
    s.selectedModeSummary = QStringLiteral("Parakeet · tidy");
    return s;
}

// The panel is never shown, so isVisible() would be false for all its children. isHidden() tells
// whether a child itself was hidden, which is what setState decides.
TEST(MenuBarContentTest, ShowsWhatTheStateSays) {
    MenuBarContent panel;
    MenuPanelState s = panelState();
    panel.setState(s);
    EXPECT_EQ(panel.width(), 300);
    EXPECT_TRUE(panel.setupRow()->isHidden());
    EXPECT_EQ(panel.readinessLabel()->text(), "Loading…");
    EXPECT_EQ(panel.modePicker()->count(), 2);
    EXPECT_EQ(panel.modePicker()->currentText(), "Polished");
    EXPECT_EQ(panel.statusText()->text(), "Press Alt+Space to dictate");
    // Empty history: the hint, and no "See all".
    EXPECT_FALSE(panel.emptyHistoryLabel()->isHidden());
    EXPECT_TRUE(panel.seeAllButton()->isHidden());
    EXPECT_TRUE(panel.recentButtons().isEmpty());

    // The second state goes to the same panel, so each part has to follow a change and not just
    // its first value.
    s.modelReady = true;
    s.setupMissing = "Microphone · Shortcut";
    s.phase = HUDPhase::recording;
    s.recent = {"one", "two", "three", "four"};
    s.fileTranscribing = true;
    s.showInTaskbar = false;
    panel.setState(s);
    EXPECT_EQ(panel.readinessLabel()->text(), "Ready");
    EXPECT_FALSE(panel.setupRow()->isHidden());
    EXPECT_EQ(panel.setupRow()->detail(), "Microphone · Shortcut");
    EXPECT_EQ(panel.statusText()->text(), "Listening — Alt+Space to stop, esc to cancel");
    EXPECT_TRUE(panel.emptyHistoryLabel()->isHidden());
    EXPECT_FALSE(panel.seeAllButton()->isHidden());
    // An assertion, because the next line indexes the list.
    ASSERT_EQ(panel.recentButtons().size(), 4);
    EXPECT_EQ(panel.recentButtons()[0]->toolTip(), "Click to copy");
    // A transcript is shown as spoken, markup and all.
    s.recent = {"<b>bold</b> words"};
    // Going from four texts to one must leave no old buttons behind.
    panel.setState(s);
    ASSERT_EQ(panel.recentButtons().size(), 1);
    // The text sits in a label inside the button. A QLabel left on its automatic format would
    // render the tags as bold, so the format is checked along with the text.
    auto* recentText = panel.recentButtons()[0]->findChild<QLabel*>();
    ASSERT_NE(recentText, nullptr);
    EXPECT_EQ(recentText->text(), "<b>bold</b> words");
    EXPECT_EQ(recentText->textFormat(), Qt::PlainText);
    EXPECT_FALSE(panel.transcribeFileButton()->isEnabled());
    EXPECT_FALSE(panel.showInTaskbarBox()->isChecked());
}

TEST(MenuBarContentTest, ReportsChoicesButNotItsOwnUpdates) {
    MenuBarContent panel;
    MenuPanelState s = panelState();
    s.recent = {"hello world"};
    // The spies are attached before the first setState, so signals caused by filling the picker or
    // setting the box would be counted too.
    QSignalSpy modes(&panel, &MenuBarContent::modeSelected);
    QSignalSpy taskbar(&panel, &MenuBarContent::showInTaskbarToggled);
    QSignalSpy copies(&panel, &MenuBarContent::copyRequested);
    QSignalSpy opens(&panel, &MenuBarContent::setupRequested);
    panel.setState(s);
    // This flips the box from code, which makes a QCheckBox emit toggled. The panel must not pass
    // that on as a user's choice.
    s.showInTaskbar = false;
    panel.setState(s);
    EXPECT_EQ(modes.count(), 0);
    EXPECT_EQ(taskbar.count(), 0);

    // activated is what QComboBox emits when a user picks an entry. Emitting it by hand leaves the
    // current row on Polished, so the id has to come from the row in the signal: row 0, modes[0].
    emit panel.modePicker()->activated(0);
    ASSERT_EQ(modes.count(), 1);
    EXPECT_EQ(modes[0][0].toUuid(), s.modes[0].id);
    // The last state left the box unchecked, so one click checks it and the signal carries true.
    panel.showInTaskbarBox()->click();
    ASSERT_EQ(taskbar.count(), 1);
    EXPECT_TRUE(taskbar[0][0].toBool());
    panel.recentButtons()[0]->click();
    ASSERT_EQ(copies.count(), 1);
    EXPECT_EQ(copies[0][0].toString(), "hello world");
    // The row is hidden while setupMissing is empty, so the state is set before the click.
    s.setupMissing = "Typing into apps";
    panel.setState(s);
    panel.setupRow()->click();
    EXPECT_EQ(opens.count(), 1);
}

TEST(MenuBarContentTest, OffersCancelOnlyWhileADictationRuns) {
    MenuBarContent panel;
    QSignalSpy cancels(&panel, &MenuBarContent::cancelDictationRequested);
    MenuPanelState s = panelState();
    // Cancel stays on offer after recording ends, through transcribing and cleaning, until the
    // dictation is over or has failed.
    const std::pair<HUDPhase, bool> cases[] = {{HUDPhase::idle, false},
                                               {HUDPhase::recording, true},
                                               {HUDPhase::transcribing, true},
                                               {HUDPhase::cleaning, true},
                                               {HUDPhase::error, false}};
    for (const auto& [phase, offered] : cases) {
        s.phase = phase;
        panel.setState(s);
        EXPECT_EQ(!panel.cancelDictationButton()->isHidden(), offered) << static_cast<int>(phase);
    }
    // The loop ended on the error phase, where the button is hidden, so a running phase is set
    // again before the click.
    s.phase = HUDPhase::transcribing;
    panel.setState(s);
    panel.cancelDictationButton()->click();
    EXPECT_EQ(cancels.count(), 1);
}

// A native Wayland window would take the keyboard focus from the user's app: no pop-up there.
TEST(ShellRulesTest, ThePopupStaysAwayWhereItWouldTakeTheFocus) {
    // The argument is a Qt platform name. The wayland-egl case means that comparing with the exact
    // name wayland is not enough.
    EXPECT_TRUE(ShellRules::popupMayShow(QStringLiteral("xcb")));
    EXPECT_TRUE(ShellRules::popupMayShow(QStringLiteral("offscreen")));
    EXPECT_FALSE(ShellRules::popupMayShow(QStringLiteral("wayland")));
    EXPECT_FALSE(ShellRules::popupMayShow(QStringLiteral("wayland-egl")));
}

TEST(MenuBarContentTest, KeepsTheLastProblemWhileIdleUntilDismissed) {
    MenuBarContent panel;
    QSignalSpy dismissals(&panel, &MenuBarContent::dismissErrorRequested);
    MenuPanelState s = panelState();
    // The phase is still idle here, so the problem takes the place of the usual invitation.
    s.lastProblem = QStringLiteral("Audio device changed — recording stopped. Please dictate again.");
    panel.setState(s);
    EXPECT_EQ(panel.statusText()->text(), s.lastProblem);
    ASSERT_FALSE(panel.dismissErrorButton()->isHidden());
    panel.dismissErrorButton()->click();
    EXPECT_EQ(dismissals.count(), 1);
    // The click only reports the wish. The test then acts as the owner, clearing the text and
    // passing the state in again, and that must hide the button.
    s.lastProblem.clear();
    panel.setState(s);
    EXPECT_TRUE(panel.dismissErrorButton()->isHidden());
    // The sentence is written out again because s.lastProblem is empty by now and would no longer
    // prove that the old text has gone.
    EXPECT_NE(panel.statusText()->text(),
              QStringLiteral("Audio device changed — recording stopped. Please dictate again."));
}

TEST(MainWindowTest, OnboardingThenSidebarWithBadge) {
    MainWindow window;
    EXPECT_EQ(window.windowTitle(), "Voxtrel");
    EXPECT_GE(window.minimumWidth(), 820);
    EXPECT_GE(window.minimumHeight(), 560);
    // The row numbers used further down depend on this order: row 1 is modes.
    EXPECT_EQ(
        window.sidebar().rowOrder(),
        (QList<MainPage>{MainPage::home, MainPage::modes, MainPage::history, MainPage::usage,
                         MainPage::dictionary, MainPage::keys, MainPage::settings, MainPage::permissions}));

    // Connected before show(), so a split view announced too early would be counted.
    QSignalSpy shown(&window, &MainWindow::splitViewShown);
    QSignalSpy chosen(&window, &MainWindow::pageChosen);
    window.show();
    EXPECT_EQ(shown.count(), 0); // onboarding first
    window.setOnboarded(true);
    EXPECT_EQ(shown.count(), 1);

    window.setPermissionsMissing(true);
    EXPECT_TRUE(window.sidebar().permissionsBadge());
    // setPage must move the sidebar's selection without letting pageChosen out, or the app's own
    // navigation would come back to it as a user's choice.
    window.setPage(MainPage::permissions);
    EXPECT_EQ(window.sidebar().currentPage(), MainPage::permissions);
    EXPECT_EQ(chosen.count(), 0); // set by the app, not chosen by the user
    // Stands in for a click on the second row. Unlike setPage, a change that starts in the sidebar
    // must be reported, and the window's own page has to follow it.
    window.sidebar().setCurrentRow(1);
    ASSERT_EQ(chosen.count(), 1);
    EXPECT_EQ(chosen[0][0].value<MainPage>(), MainPage::modes);
    EXPECT_EQ(window.page(), MainPage::modes);
}

} // namespace
} // namespace kelvo
