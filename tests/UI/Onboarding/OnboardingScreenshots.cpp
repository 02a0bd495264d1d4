// Renders every step of the first-run guide, inside the main window, over an application state
// built on fakes into PNG files for review, in the light and the dark palette:
//   KELVO_SCREENSHOT_DIR=<folder> ui_onboarding_screenshots
// Built as a test program (fresh HOME, offscreen QApplication) but not registered with ctest.
#include "ScreenshotFixture.h"
#include "UI/Onboarding/OnboardingView.h"
#include "UI/Shell/MainWindow.h"

#include <QPushButton>

namespace kelvo {
namespace {

class OnboardingScreenshots : public test::ScreenshotFixture {
protected:
    void SetUp() override {
        usePalette();
        // One permission granted and one missing, so both row faces show.
        build([this] {
            probe->inputProblem =
                QStringLiteral("Input control needs an X11 session; this desktop runs without one.");
        });
    }
};

TEST_P(OnboardingScreenshots, EveryStep) {
    settings().setHudStyle(HUDStyle::compact);
    MainWindow window;
    auto* view = new OnboardingView(*state, ShortcutRecorder::KeySource{},
                                    [] { return QStringLiteral("Ada Lovelace"); });
    window.setOnboardingWidget(view);
    window.resize(900, 640);
    window.show();
    const char* names[] = {"welcome", "permissions", "shortcut", "popup", "name", "done"};
    for (int step = 0; step <= OnboardingView::lastStep; ++step) {
        save(window, QStringLiteral("onboarding-%1-%2").arg(step).arg(QLatin1String(names[step])));
        view->continueButton()->click();
    }
}

TEST_P(OnboardingScreenshots, MinimumWindowSize) {
    MainWindow window;
    auto* view = new OnboardingView(*state, ShortcutRecorder::KeySource{}, [] { return QString(); });
    window.setOnboardingWidget(view);
    window.resize(window.minimumSize());
    window.show();
    view->continueButton()->click();
    save(window, QStringLiteral("onboarding-permissions-small"));
    for (int step = 1; step < 3; ++step)
        view->continueButton()->click();
    save(window, QStringLiteral("onboarding-popup-small"));
    view->continueButton()->click();
    save(window, QStringLiteral("onboarding-name-empty"));
}

INSTANTIATE_TEST_SUITE_P(Palettes, OnboardingScreenshots, ::testing::Bool());

} // namespace
} // namespace kelvo
