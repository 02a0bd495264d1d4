// What works on this desktop: each capability's row follows the probe and its action reaches it;
// the desktop's settings are changed only after the user agreed.
#include "UI/Pages/CapabilityList.h"

#include "Permissions/PermissionsManager.h"
#include "Permissions/fakes/FakePermissionsProbe.h"
#include "Permissions/fakes/FakeSettingsLauncher.h"
#include "UI/Pages/PermissionCard.h"
#include "UI/Pages/PermissionsPage.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

namespace kelvo {
namespace {

using State = CapabilityStatus::State;
using Action = CapabilityStatus::Action;

// Shows the capability rows and the permissions page over a fake probe and a fake settings
// launcher. State flows from the probe through the manager to the rows, and a changed probe is
// seen only after a refresh. Clicks flow back the other way: a fix is recorded by the probe, an
// opened settings page by the launcher, so a test can tell which of the two was reached. Work
// started by a click may need the event loop, so settle() turns it several times, which also
// covers events posted by earlier ones.
void settle() {
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

TEST(CapabilityListTest, RowsShowEachStateWithTheActionThatFixesIt) {
    FakePermissionsProbe probe;
    // The capabilities are set before the list is built, so the first checks need no refresh.
    probe.capabilities[Capability::shortcut] = {
        State::needsAction, "Add this line to ~/.config/sway/config:", Action::copyConfigLine,
        "bindsym Mod1+space exec voxtrel --toggle"};
    probe.capabilities[Capability::typing] = {
        State::needsAction, "Allow once.", Action::requestPermission, {}};
    probe.capabilities[Capability::focusedApp] = CapabilityStatus::unavailable("Not available on GNOME.");
    FakeSettingsLauncher launcher;
    PermissionsManager manager(probe, launcher);
    CapabilityList list(manager);
    list.show();

    EXPECT_EQ(list.stateLabel(Capability::shortcut)->text(), QStringLiteral("Needs setup"));
    EXPECT_TRUE(list.configLine(Capability::shortcut)->isVisible());
    EXPECT_EQ(list.configLine(Capability::shortcut)->text(), "bindsym Mod1+space exec voxtrel --toggle");
    // A line to paste into a config file is something the user must do, so the row offers a copy
    // button in place of an action button.
    EXPECT_FALSE(list.actionButton(Capability::shortcut)->isVisible());
    list.copyButton(Capability::shortcut)->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "bindsym Mod1+space exec voxtrel --toggle");

    EXPECT_EQ(list.stateLabel(Capability::typing)->text(),
              QStringLiteral("Needs the one-time desktop permission"));
    EXPECT_TRUE(list.actionButton(Capability::typing)->isVisible());
    list.actionButton(Capability::typing)->click();
    settle();
    // Exactly one fix was requested; copying the config line must not count as one.
    EXPECT_EQ(probe.fixes, QList<Capability>{Capability::typing});
    // While the desktop asks the user, the row waits and offers no second request.
    probe.capabilities[Capability::typing] = CapabilityStatus::waitingFor("Answer your desktop’s question.");
    // Setting the probe's value changes nothing on screen until the manager reads it again.
    manager.refresh();
    EXPECT_EQ(list.stateLabel(Capability::typing)->text(), QStringLiteral("Waiting for the desktop…"));
    EXPECT_FALSE(list.actionButton(Capability::typing)->isVisible());
    probe.capabilities[Capability::shortcut] =
        CapabilityStatus::waitingFor("Asking KDE Plasma whether it binds shortcuts for apps…");
    manager.refresh();
    EXPECT_EQ(list.stateLabel(Capability::shortcut)->text(), QStringLiteral("Waiting for the desktop…"));
    EXPECT_FALSE(list.actionButton(Capability::shortcut)->isVisible());
    // The earlier config line belonged to the old state, so its copy button has to go while the
    // row waits.
    EXPECT_FALSE(list.copyButton(Capability::shortcut)->isVisible());

    EXPECT_EQ(list.stateLabel(Capability::focusedApp)->text(), QStringLiteral("Not on this desktop"));
    // The explanation comes unchanged from the probe, and with nothing to fix there is no button.
    EXPECT_EQ(list.detailLabel(Capability::focusedApp)->text(), QStringLiteral("Not available on GNOME."));
    EXPECT_FALSE(list.actionButton(Capability::focusedApp)->isVisible());

    // The probe reports the desktop's answer by itself; the rows follow.
    probe.capabilities[Capability::shortcut] = {
        State::byDesktop, "Bound by KDE Plasma to Meta+D.", Action::none, {}};
    manager.refresh();
    EXPECT_EQ(list.stateLabel(Capability::shortcut)->text(), QStringLiteral("Bound by the desktop"));
    EXPECT_FALSE(list.copyButton(Capability::shortcut)->isVisible());
}

TEST(CapabilityListTest, TheGnomeShortcutIsWrittenOnlyAfterTheUserAgreesAndItsProblemIsShown) {
    FakePermissionsProbe probe;
    probe.capabilities[Capability::shortcut] = {
        State::needsAction, "Voxtrel can add Alt+Space to GNOME.", Action::setUpDesktopShortcut, {}};
    FakeSettingsLauncher launcher;
    PermissionsManager manager(probe, launcher);
    CapabilityList list(manager);
    QString asked;
    bool agree = false;
    // Replaces the question to the user with a callback that keeps the text shown and returns the
    // chosen answer, so no dialog blocks the test.
    list.setConfirm([&](QWidget*, const QString& what) {
        asked = what;
        return agree;
    });
    list.show();
    QPushButton* setUp = list.actionButton(Capability::shortcut);
    EXPECT_EQ(setUp->text(), QStringLiteral("Set up the shortcut in GNOME…"));

    setUp->click();
    settle();
    // The question has to name the combination about to be written, so the user knows what is
    // being agreed to.
    EXPECT_TRUE(asked.contains(QStringLiteral("Alt+Space"))) << asked.toStdString();
    EXPECT_TRUE(probe.fixes.isEmpty()) << "declined: nothing written";

    agree = true;
    // Makes the fake report a failure. The request still reaches it and is recorded; the problem
    // text is what the row must then show.
    probe.fixProblem =
        QStringLiteral("This combination is already used by GNOME’s “Activate the window menu” shortcut.");
    setUp->click();
    settle();
    // One entry after two clicks: the declined one left nothing behind.
    EXPECT_EQ(probe.fixes, QList<Capability>{Capability::shortcut});
    EXPECT_TRUE(list.errorLabel(Capability::shortcut)->isVisible());
    EXPECT_EQ(list.errorLabel(Capability::shortcut)->text(), probe.fixProblem);
}

TEST(CapabilityListTest, OpenKeyboardSettingsIsTheDesktopsOwnPage) {
    FakePermissionsProbe probe;
    probe.capabilities[Capability::shortcut] = {
        State::needsAction, "Add it in your desktop’s keyboard settings.", Action::openKeyboardSettings, {}};
    FakeSettingsLauncher launcher;
    PermissionsManager manager(probe, launcher);
    CapabilityList list(manager);
    list.show();
    list.actionButton(Capability::shortcut)->click();
    settle();
    // This action goes to the launcher and not to the probe, because the user makes the change in
    // the desktop's own settings.
    EXPECT_EQ(launcher.opened, std::vector<SettingsPage>{SettingsPage::keyboard});
    EXPECT_TRUE(probe.fixes.isEmpty());
}

// On X11 the probe can only say the display is there; a combination the desktop holds comes from
// the monitor's grab, and the row then says so instead of "Grabbed".
TEST(CapabilityListTest, AGrabTheDesktopRefusedIsNotShownAsGrabbed) {
    FakePermissionsProbe probe; // every capability ready
    FakeSettingsLauncher launcher;
    PermissionsManager manager(probe, launcher);
    // The callback is what the page runs to check again; here it makes the manager re-read the
    // probe.
    PermissionsPage page(manager, [&] { manager.refresh(); });
    page.show();
    CapabilityList& list = page.capabilities();
    EXPECT_EQ(list.stateLabel(Capability::shortcut)->text(), QStringLiteral("Grabbed"));
    EXPECT_TRUE(page.allSet()->isVisible());

    const QString held =
        QStringLiteral("Alt+Space is already used by your desktop — pick another shortcut in Settings");
    // The reported problem outranks the probe, which still calls the shortcut ready. The row takes
    // the text as its detail, and one open problem is enough to hide "All set".
    page.setShortcutProblems({held});
    EXPECT_EQ(list.stateLabel(Capability::shortcut)->text(), QStringLiteral("Needs setup"));
    EXPECT_EQ(list.detailLabel(Capability::shortcut)->text(), held);
    EXPECT_FALSE(page.allSet()->isVisible());
    // With a reported problem the button leads to the keyboard settings, where the conflicting
    // combination can be changed; the probe has nothing to fix.
    list.actionButton(Capability::shortcut)->click();
    settle();
    EXPECT_EQ(launcher.opened, std::vector<SettingsPage>{SettingsPage::keyboard});
    EXPECT_TRUE(probe.fixes.isEmpty());

    // An empty list removes the override, and the row falls back to the probe's state without a
    // refresh.
    page.setShortcutProblems({});
    EXPECT_EQ(list.stateLabel(Capability::shortcut)->text(), QStringLiteral("Grabbed"));
}

// A Wayland session with a working XWayland that reaches no native app: input control is not
// shown as granted, and "All set" waits for the shortcut too.
TEST(CapabilityListTest, ThePermissionsPageNeverCallsTypingGrantedWhereItDoesNotWork) {
    FakePermissionsProbe probe;
    probe.capabilities[Capability::typing] =
        CapabilityStatus::unavailable("On GNOME Voxtrel can type only into X11 apps.");
    probe.capabilities[Capability::shortcut] = {
        State::needsAction, "Set it up.", Action::setUpDesktopShortcut, {}};
    FakeSettingsLauncher launcher;
    PermissionsManager manager(probe, launcher);
    PermissionsPage page(manager, [&] { manager.refresh(); });
    page.show();
    // The two sources disagree on purpose. The manager's own flag is true, yet the card must
    // follow the typing capability, or it would promise input that does not reach native apps.
    EXPECT_TRUE(manager.accessibilityTrusted()) << "XWayland itself works";
    EXPECT_FALSE(page.accessibilityCard().granted());
    EXPECT_EQ(page.accessibilityCard().problem(),
              QStringLiteral("On GNOME Voxtrel can type only into X11 apps."));
    EXPECT_FALSE(page.allSet()->isVisible());

    probe.capabilities[Capability::typing] = CapabilityStatus::ready();
    // A shortcut bound by the desktop counts as done for "All set", just like a ready one.
    probe.capabilities[Capability::shortcut] = {State::byDesktop, "GNOME runs Voxtrel.", Action::none, {}};
    // Runs the callback given to the page, so the card and "All set" change from the new probe
    // values without the page being rebuilt.
    page.recheckButton()->click();
    EXPECT_TRUE(page.accessibilityCard().granted());
    EXPECT_TRUE(page.allSet()->isVisible());
}

} // namespace
} // namespace kelvo
