// Renders the Settings page over an application state built on fakes into PNG files for review:
//   KELVO_SCREENSHOT_DIR=<folder> ui_settings_screenshots
// Built as a test program (fresh HOME, offscreen QApplication) but not registered with ctest.
#include "ScreenshotFixture.h"
#include "UI/Pages/GeneralPage.h"

namespace kelvo {
namespace {

// The Settings page in the light and the dark palette.
using SettingsScreenshots = test::ScreenshotFixture;

TEST_P(SettingsScreenshots, SettingsWithWhisperDownloading) {
    settings().setSpokenLanguages({QStringLiteral("en"), QStringLiteral("de")});
    settings().setCycleModeTrigger(Trigger::defaultCycle());
    settings().setHudStyle(HUDStyle::full);
    state->addAppRule(QStringLiteral("org.mozilla.firefox"), QStringLiteral("Firefox"));
    state->addAppRule(QStringLiteral("org.gnome.Evolution"), QStringLiteral("Evolution"));
    whisper->loadGate.close();
    state->loadWhisper();
    settle();
    if (whisper->progress)
        whisper->progress(0.42);
    GeneralPage page(*state);
    page.resize(720, 2300);
    page.show();
    save(page, QStringLiteral("settings-whisper-downloading"));
    whisper->loadGate.open();
}

TEST_P(SettingsScreenshots, SettingsFreshInstall) {
    settings().setSpokenLanguages({});
    GeneralPage page(*state);
    page.resize(720, 1200);
    page.show();
    save(page, QStringLiteral("settings-top"));
}

INSTANTIATE_TEST_SUITE_P(Palettes, SettingsScreenshots, ::testing::Bool());

} // namespace
} // namespace kelvo
