// Renders the Settings page over an application state built on fakes into PNG files for review:
//   KELVO_SCREENSHOT_DIR=<folder> ui_settings_screenshots
// Built as a test program (fresh HOME, offscreen QApplication) but not registered with ctest.
#include "AppStateFixture.h"
#include "UI/GeneralPage.h"

#include <QDir>

namespace kelvo {
namespace {

class SettingsScreenshots : public test::AppStateFixture {
protected:
    void save(QWidget& widget, const QString& name) {
        settle();
        const QString folder = qEnvironmentVariable("KELVO_SCREENSHOT_DIR", QStringLiteral("."));
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString path = QDir(folder).filePath(name + QStringLiteral(".png"));
        ASSERT_TRUE(widget.grab().save(path)) << qPrintable(path);
        std::printf("%s\n", qPrintable(path));
    }
};

TEST_F(SettingsScreenshots, SettingsWithWhisperDownloading) {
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

TEST_F(SettingsScreenshots, SettingsFreshInstall) {
    settings().setSpokenLanguages({});
    GeneralPage page(*state);
    page.resize(720, 1200);
    page.show();
    save(page, QStringLiteral("settings-top"));
}

} // namespace
} // namespace kelvo
