// Renders the Home page over an application state built on fakes into PNG files for review, in the
// light and the dark palette:
//   KELVO_SCREENSHOT_DIR=<folder> ui_home_screenshots
// Built as a test program (fresh HOME, offscreen QApplication) but not registered with ctest.
#include "ScreenshotFixture.h"
#include "UI/Pages/HomePage.h"

#include <QMimeData>
#include <QUrl>

namespace kelvo {
namespace {

using HomeScreenshots = test::ScreenshotFixture;

TEST_P(HomeScreenshots, ReadyWithATranscript) {
    dictate(QStringLiteral("Remember to send the quarterly numbers to Priya before the call."));
    settle();
    HomePage page(*state);
    page.resize(720, 1250);
    page.show();
    parakeet->answers.push(
        TextResult::success(QStringLiteral("Welcome back, everyone. Today we look at the plan.")));
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/team meeting.m4a"))});
    page.dropFiles(data);
    save(page, QStringLiteral("home-ready"));
}

TEST_P(HomeScreenshots, ChecklistWhileSettingUp) {
    probe->microphone = MicrophoneStatus::denied;
    state->permissions().refresh();
    HomePage page(*state);
    page.resize(720, 760);
    page.show();
    save(page, QStringLiteral("home-checklist"));
}

INSTANTIATE_TEST_SUITE_P(Palettes, HomeScreenshots, ::testing::Bool());

} // namespace
} // namespace kelvo
