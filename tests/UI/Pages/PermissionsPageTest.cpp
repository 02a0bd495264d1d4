// The Permissions page: cards follow the permission states, buttons reach the manager.
#include "UI/Pages/PermissionsPage.h"

#include "Permissions/PermissionsManager.h"
#include "Permissions/fakes/FakePermissionsProbe.h"
#include "Permissions/fakes/FakeSettingsLauncher.h"
#include "UI/Pages/PermissionCard.h"

#include <QPushButton>

#include <gtest/gtest.h>

namespace kelvo {
namespace {

// Runs the page on a real PermissionsManager whose probe and settings launcher are fakes. A test
// sets the permission states on the probe, opens the page, clicks its buttons, then reads the
// cards and the list of settings pages the launcher was asked to open. The page's re-check
// callback counts its calls and refreshes the manager, so a state changed on the probe reaches the
// cards through the same manager.
class PermissionsPageTest : public ::testing::Test {
protected:
    PermissionsPage& openPage() {
        manager = std::make_unique<PermissionsManager>(probe, launcher);
        page = std::make_unique<PermissionsPage>(*manager, [this] {
            ++rechecks;
            manager->refresh();
        });
        page->resize(700, 600);
        // isVisible() is true only when the top-level window is shown too, so without this the
        // visibility checks would fail.
        page->show();
        return *page;
    }

    // Members are destroyed in reverse order: the page goes first, then the manager it refers to,
    // then the fakes the manager was given.
    FakePermissionsProbe probe;
    FakeSettingsLauncher launcher;
    std::unique_ptr<PermissionsManager> manager;
    std::unique_ptr<PermissionsPage> page;
    int rechecks = 0;
};

TEST_F(PermissionsPageTest, MissingPermissionsOfferButtonsAndRecheckTurnsThemIntoAllSet) {
    probe.microphone = MicrophoneStatus::denied;
    probe.inputProblem = QStringLiteral("Input control is not available on this desktop session.");
    PermissionsPage& p = openPage();
    EXPECT_FALSE(p.microphoneCard().granted());
    EXPECT_TRUE(p.microphoneCard().buttons()->isVisible());
    EXPECT_TRUE(p.accessibilityCard().buttons()->isVisible());
    EXPECT_EQ(p.accessibilityCard().problem(), probe.inputProblem);
    EXPECT_FALSE(p.allSet()->isVisible());

    p.microphoneCard().openSettingsButton()->click();
    p.accessibilityCard().openSettingsButton()->click();
    EXPECT_EQ(launcher.opened,
              (std::vector<SettingsPage>{SettingsPage::microphone, SettingsPage::accessibility}));

    probe.inputProblem.clear();
    p.accessibilityCard().grantButton()->click();
    EXPECT_TRUE(p.accessibilityCard().granted());
    EXPECT_FALSE(p.accessibilityCard().buttons()->isVisible());
    EXPECT_TRUE(p.accessibilityCard().problem().isEmpty());
    // The microphone is still denied here, and one granted card is not enough for the all-set
    // state.
    EXPECT_FALSE(p.allSet()->isVisible());

    probe.microphone = MicrophoneStatus::authorized;
    p.recheckButton()->click();
    // The count covers the accessibility grant as well as this click, and together they may run
    // the callback once.
    EXPECT_EQ(rechecks, 1);
    EXPECT_TRUE(p.microphoneCard().granted());
    EXPECT_FALSE(p.microphoneCard().buttons()->isVisible());
    EXPECT_TRUE(p.allSet()->isVisible());
}

TEST_F(PermissionsPageTest, GrantingTheMicrophoneAsksThenRechecks) {
    probe.microphone = MicrophoneStatus::denied;
    PermissionsPage& p = openPage();
    // A refused microphone sends the user to the sound settings; the re-check afterwards picks up
    // whatever the user changed there.
    probe.microphone = MicrophoneStatus::authorized;
    p.microphoneCard().grantButton()->click();
    EXPECT_EQ(launcher.opened, std::vector<SettingsPage>{SettingsPage::microphone});
    EXPECT_EQ(rechecks, 1);
    EXPECT_TRUE(p.microphoneCard().granted());
}

} // namespace
} // namespace kelvo
