// The Permissions page: one list of what works on this desktop. Each row follows the probe, its
// one action reaches the manager (the desktop's settings change only after the user agreed), and
// no row's text is cut at the window's default size, with the desktop's font or half as large
// again.
#include "UI/Pages/PermissionsPage.h"

#include "LayoutChecks.h"
#include "Permissions/PermissionsManager.h"
#include "Permissions/fakes/FakePermissionsProbe.h"
#include "Permissions/fakes/FakeSettingsLauncher.h"
#include "UI/Pages/CapabilityList.h"
#include "UI/Pages/SetupRow.h"
#include "UI/Shell/MainWindow.h"
#include "UI/Widgets/Keycap.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>

#include <gtest/gtest.h>

#include <algorithm>

namespace kelvo {
namespace {

using Kind = SetupItem::Kind;
using State = CapabilityStatus::State;
using Action = CapabilityStatus::Action;

void settle() {
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

class PermissionsPageTest : public ::testing::Test {
protected:
    PermissionsPage& openPage() {
        manager = std::make_unique<PermissionsManager>(probe, launcher);
        page = std::make_unique<PermissionsPage>(*manager, [this] {
            ++rechecks;
            manager->refresh();
        });
        page->setTrayAvailable(true);
        page->resize(700, 600);
        page->show();
        return *page;
    }
    CapabilityList& list() { return page->capabilities(); }
    SetupRow& row(Kind kind) { return *list().row(kind); }

    // Members are destroyed in reverse order: the page goes first, then the manager it refers to,
    // then the fakes the manager was given.
    FakePermissionsProbe probe;
    FakeSettingsLauncher launcher;
    std::unique_ptr<PermissionsManager> manager;
    std::unique_ptr<PermissionsPage> page;
    int rechecks = 0;
};

TEST_F(PermissionsPageTest, RowsShowEachStateWithTheActionThatSetsItUp) {
    probe.capabilities[Capability::shortcut] = {
        State::needsAction, "Add this line to ~/.config/sway/config:", Action::copyConfigLine,
        "bindsym Mod1+space exec voxtrel --toggle"};
    probe.capabilities[Capability::typing] = {
        State::needsAction, "Allow once.", Action::requestPermission, {}};
    probe.capabilities[Capability::focusedApp] = CapabilityStatus::unavailable("Not available on GNOME.");
    openPage();
    ASSERT_EQ(list().rows().size(), 5);
    EXPECT_FALSE(page->allSet()->isVisible());

    // The line to copy is the shortcut's one action.
    EXPECT_EQ(row(Kind::shortcut).statusLabel()->text(), "Needs setup");
    EXPECT_TRUE(row(Kind::shortcut).configLineLabel()->isVisible());
    ASSERT_NE(row(Kind::shortcut).actionButton(), nullptr);
    row(Kind::shortcut).actionButton()->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "bindsym Mod1+space exec voxtrel --toggle");
    EXPECT_EQ(row(Kind::shortcut).actionButton()->text(), "Copied");

    EXPECT_EQ(row(Kind::typing).statusLabel()->text(), "Needs permission");
    ASSERT_NE(row(Kind::typing).actionButton(), nullptr);
    EXPECT_EQ(row(Kind::typing).actionButton()->text(), "Allow typing…");
    row(Kind::typing).actionButton()->click();
    settle();
    EXPECT_EQ(probe.fixes, QList<Capability>{Capability::typing});
    // While the desktop asks the user, the row waits and offers no second request.
    probe.capabilities[Capability::typing] = CapabilityStatus::waitingFor("Answer your desktop’s question.");
    manager->refresh();
    EXPECT_EQ(row(Kind::typing).statusLabel()->text(), "Waiting…");
    EXPECT_EQ(row(Kind::typing).actionButton(), nullptr);

    EXPECT_EQ(row(Kind::focusedApp).statusLabel()->text(), "Not on this desktop");
    EXPECT_EQ(row(Kind::focusedApp).sentenceLabel()->text(), "Not available on GNOME.");
    EXPECT_EQ(row(Kind::focusedApp).actionButton(), nullptr);
    EXPECT_EQ(row(Kind::tray).statusLabel()->text(), "Present");
    page->setTrayAvailable(false);
    EXPECT_EQ(row(Kind::tray).statusLabel()->text(), "No tray");

    // The probe reports the desktop's answer by itself; the rows follow, keys and all.
    probe.capabilities[Capability::shortcut] = {
        State::byDesktop, "Bound by KDE Plasma.", Action::none, {}, false, "Meta+D"};
    probe.capabilities[Capability::typing] = CapabilityStatus::ready("Your desktop lets Voxtrel type.");
    manager->refresh();
    EXPECT_EQ(row(Kind::shortcut).statusLabel()->text(), "Bound by the desktop");
    EXPECT_EQ(row(Kind::shortcut).keycap()->label(), "Meta+D");
    EXPECT_EQ(row(Kind::shortcut).actionButton(), nullptr);
    EXPECT_FALSE(row(Kind::shortcut).configLineLabel()->isVisible());
    EXPECT_TRUE(page->allSet()->isVisible());
}

TEST_F(PermissionsPageTest, TheGnomeShortcutIsWrittenOnlyAfterTheUserAgreesAndItsProblemIsShown) {
    probe.capabilities[Capability::shortcut] = {
        State::needsAction, "Voxtrel can add Alt+Space to GNOME.", Action::setUpDesktopShortcut, {}};
    openPage();
    QString asked;
    bool agree = false;
    list().setConfirm([&](QWidget*, const QString& what) {
        asked = what;
        return agree;
    });
    QPushButton* setUp = row(Kind::shortcut).actionButton();
    ASSERT_NE(setUp, nullptr);
    EXPECT_EQ(setUp->text(), "Set up in GNOME…");
    setUp->click();
    settle();
    EXPECT_TRUE(asked.contains("Alt+Space")) << asked.toStdString();
    EXPECT_TRUE(probe.fixes.isEmpty()) << "declined: nothing written";

    agree = true;
    probe.fixProblem = "This combination is already used by GNOME’s “Activate the window menu” shortcut.";
    setUp->click();
    settle();
    EXPECT_EQ(probe.fixes, QList<Capability>{Capability::shortcut});
    EXPECT_TRUE(row(Kind::shortcut).errorLabel()->isVisible());
    EXPECT_EQ(row(Kind::shortcut).errorLabel()->text(), probe.fixProblem);
}

// On X11 the probe can only say the display is there; a combination the desktop holds comes from
// the monitor's grab, and the row then says so, with the desktop's keyboard settings as its action.
TEST_F(PermissionsPageTest, AGrabTheDesktopRefusedIsNotShownAsWorking) {
    openPage(); // every capability ready
    page->setTrigger("Alt+Space");
    EXPECT_EQ(row(Kind::shortcut).statusLabel()->text(), "Works");
    EXPECT_EQ(row(Kind::shortcut).keycap()->label(), "Alt+Space");
    EXPECT_TRUE(page->allSet()->isVisible());

    const QString held = "Alt+Space is already used by your desktop — pick another shortcut in Settings";
    page->setShortcutProblems({held});
    EXPECT_EQ(row(Kind::shortcut).statusLabel()->text(), "Needs setup");
    EXPECT_EQ(row(Kind::shortcut).sentenceLabel()->text(), held);
    EXPECT_FALSE(row(Kind::shortcut).keycap()->isVisible());
    EXPECT_FALSE(page->allSet()->isVisible());
    row(Kind::shortcut).actionButton()->click();
    settle();
    EXPECT_EQ(launcher.opened, std::vector<SettingsPage>{SettingsPage::keyboard});
    EXPECT_TRUE(probe.fixes.isEmpty());

    // A keyboard-settings action of the probe's own goes the same way, and a desktop without
    // such a page says so in the row.
    page->setShortcutProblems({});
    probe.capabilities[Capability::shortcut] = {
        State::needsAction, "Add it in your desktop’s keyboard settings.", Action::openKeyboardSettings, {}};
    manager->refresh();
    launcher.available = false;
    row(Kind::shortcut).actionButton()->click();
    settle();
    EXPECT_EQ(launcher.opened, (std::vector<SettingsPage>{SettingsPage::keyboard, SettingsPage::keyboard}));
    EXPECT_FALSE(row(Kind::shortcut).errorLabel()->text().isEmpty());
}

// A Wayland session with a working XWayland that reaches no native app: typing is not shown as
// working, and "All set" waits for it and for the shortcut.
TEST_F(PermissionsPageTest, TypingIsNeverShownWorkingWhereItDoesNot) {
    probe.capabilities[Capability::typing] =
        CapabilityStatus::unavailable("On GNOME Voxtrel can type only into X11 apps.");
    probe.capabilities[Capability::shortcut] = {
        State::needsAction, "Set it up.", Action::setUpDesktopShortcut, {}};
    openPage();
    EXPECT_TRUE(manager->accessibilityTrusted()) << "XWayland itself works";
    EXPECT_EQ(row(Kind::typing).statusLabel()->text(), "Copies only");
    EXPECT_EQ(row(Kind::typing).sentenceLabel()->text(), "On GNOME Voxtrel can type only into X11 apps.");
    EXPECT_FALSE(page->allSet()->isVisible());

    probe.capabilities[Capability::typing] = CapabilityStatus::ready();
    probe.capabilities[Capability::shortcut] = {State::byDesktop, "GNOME runs Voxtrel.", Action::none, {}};
    page->recheckButton()->click();
    EXPECT_EQ(rechecks, 1);
    EXPECT_EQ(row(Kind::typing).statusLabel()->text(), "Works");
    EXPECT_TRUE(page->allSet()->isVisible());
}

TEST_F(PermissionsPageTest, TheMicrophoneRowAsksAgainThenRechecksOrOpensTheSoundSettings) {
    probe.microphone = MicrophoneStatus::denied;
    openPage();
    EXPECT_EQ(row(Kind::microphone).statusLabel()->text(), "No microphone");
    // A refused microphone sends the user to the sound settings; the re-check afterwards picks up
    // whatever the user changed there.
    row(Kind::microphone).actionButton()->click();
    settle();
    EXPECT_EQ(launcher.opened, std::vector<SettingsPage>{SettingsPage::microphone});
    EXPECT_EQ(rechecks, 1);
    probe.microphone = MicrophoneStatus::authorized;
    probe.device = {"USB Mic", 85, false};
    page->recheckButton()->click();
    settle();
    EXPECT_EQ(row(Kind::microphone).statusLabel()->text(), "Found");
    EXPECT_EQ(row(Kind::microphone).sentenceLabel()->text(),
              "Voxtrel records from “USB Mic”, input level 85 %.");
    // Found: the sound settings stay one (plain) click away, to change the level.
    launcher.opened.clear();
    ASSERT_NE(row(Kind::microphone).actionButton(), nullptr);
    row(Kind::microphone).actionButton()->click();
    EXPECT_EQ(launcher.opened, std::vector<SettingsPage>{SettingsPage::microphone});
}

// The page in the main window at its default size: every row's text fits the space it was given,
// with the desktop's font and with one half as large again. The rows carry the longest texts the
// desktops give (a compositor line, GNOME's proposal, a refused grab, no tray).
TEST_F(PermissionsPageTest, NoRowTextIsCutAtTheDefaultWindowSize) {
    const QFont desktopFont = QApplication::font();
    for (const double scale : {1.0, 1.5}) {
        QFont font = desktopFont;
        font.setPointSizeF(desktopFont.pointSizeF() * scale);
        QApplication::setFont(font);
        probe.microphone = MicrophoneStatus::authorized;
        probe.device = {"Built-in Audio Analog Stereo — Headset Microphone", 100, true};
        probe.capabilities[Capability::shortcut] = {
            State::needsAction,
            "sway runs shortcuts from its configuration. Add this line to ~/.config/sway/config and reload "
            "it:",
            Action::copyConfigLine,
            "bindsym --no-repeat Ctrl+Alt+Shift+space exec /usr/local/bin/voxtrel --toggle"};
        probe.capabilities[Capability::typing] = {
            State::needsAction,
            "GNOME keeps keys pressed in other apps from Voxtrel until you allow it once in the dialog "
            "your desktop shows.",
            Action::requestPermission,
            {}};
        probe.capabilities[Capability::focusedApp] = CapabilityStatus::unavailable(
            "Not available on GNOME: Voxtrel can’t tell which app is in front, so per-app modes don’t "
            "switch by themselves.");
        PermissionsManager permissions(probe, launcher);
        MainWindow window;
        window.setOnboarded(true);
        auto* shown = new PermissionsPage(permissions, [] {});
        shown->setTrayAvailable(false);
        shown->setShortcutProblems({});
        window.setPageWidget(MainPage::permissions, shown);
        window.setPage(MainPage::permissions);
        window.resize(820, 560);
        window.show();
        settle();
        ASSERT_EQ(window.size(), QSize(820, 560));
        ASSERT_EQ(window.currentPageWidget(), shown);
        const QStringList cut = test::LayoutChecks::clippedTexts(*shown);
        EXPECT_TRUE(cut.isEmpty()) << "font ×" << scale << ":\n" << cut.join('\n').toStdString();
        // The page scrolls as far as its content needs at this width, and no further.
        const QScrollArea& scroll = *shown->scrollArea();
        EXPECT_EQ(scroll.widget()->height(),
                  std::max(scroll.viewport()->height(),
                           scroll.widget()->heightForWidth(scroll.viewport()->width())))
            << "font ×" << scale;
        // The list is the page's content, not squeezed to fit: the page scrolls instead.
        EXPECT_GE(shown->capabilities().height(),
                  shown->capabilities().heightForWidth(shown->capabilities().width()))
            << "font ×" << scale;
        QApplication::setFont(desktopFont);
    }
}

} // namespace
} // namespace kelvo
