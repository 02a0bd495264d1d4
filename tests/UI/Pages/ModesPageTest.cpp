// The Modes page and the mode editor: list operations, auto-save timing and the editor's rules.
#include "UI/Pages/ModesPage.h"

#include "DarkPalette.h"
#include "ManualTimers.h"
#include "PaletteChecks.h"
#include "Storage/SettingsStore.h"
#include "Storage/UserDefaults.h"
#include "UI/Pages/ModeEditor.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyle>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace kelvo {
namespace {

class ModesPageTest : public ::testing::Test {
protected:
    ModesPageTest() : defaults(QDir::home().filePath(QStringLiteral("settings.json"))), settings(defaults) {}

    ModesPage& openPage() {
        page = std::make_unique<ModesPage>(settings, timers.factory());
        page->resize(900, 700);
        page->show();
        return *page;
    }

    const Mode* stored(const QUuid& id) const {
        for (const Mode& mode : settings.modes())
            if (mode.id == id)
                return &mode;
        return nullptr;
    }

    template <typename T>
    T* child(const char* name) const {
        auto* widget = page->editor()->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }

    UserDefaults defaults;
    SettingsStore settings;
    test::ManualTimers timers;
    std::unique_ptr<ModesPage> page;
};

TEST_F(ModesPageTest, DeleteMovesToTheRemainingModeAndNeedsTwoModes) {
    const auto& builtins = Mode::builtins();
    settings.setModes({builtins[0], builtins[1]});
    settings.selectMode(builtins[1].id);
    ModesPage& p = openPage();
    ASSERT_EQ(p.editingID(), builtins[1].id); // opens on the active mode
    EXPECT_TRUE(p.deleteButton()->isEnabled());

    p.deleteButton()->click();
    ASSERT_EQ(settings.modes().size(), 1u);
    EXPECT_EQ(settings.modes().front().id, builtins[0].id);
    EXPECT_EQ(p.editingID(), builtins[0].id);
    ASSERT_NE(p.editor(), nullptr);
    EXPECT_EQ(p.editor()->mode().id, builtins[0].id);
    EXPECT_FALSE(p.deleteButton()->isEnabled());
    p.deleteSelected(); // still refused by the store
    EXPECT_EQ(settings.modes().size(), 1u);
}

TEST_F(ModesPageTest, DuplicateAppendsAnInactiveCopyAndAddCreatesAPlainMode) {
    ModesPage& p = openPage();
    const QUuid active = settings.selectedModeID();
    p.setEditingID(Mode::polishedID());
    p.duplicateButton()->click();

    const Mode& copy = settings.modes().back();
    EXPECT_EQ(copy.name, QStringLiteral("Polished copy"));
    EXPECT_NE(copy.id, Mode::polishedID());
    Mode expected = *stored(Mode::polishedID());
    expected.id = copy.id;
    expected.name = copy.name;
    EXPECT_EQ(copy, expected);
    EXPECT_EQ(settings.selectedModeID(), active);
    EXPECT_EQ(p.editingID(), copy.id);

    p.addButton()->click();
    const Mode& added = settings.modes().back();
    EXPECT_EQ(added.name, QStringLiteral("New Mode"));
    EXPECT_EQ(added.aiProvider, AIProvider::none);
    EXPECT_EQ(added.isCommand, std::optional<bool>(false));
    EXPECT_EQ(p.editingID(), added.id);
    EXPECT_EQ(p.list()->count(), static_cast<int>(settings.modes().size()));
}

TEST_F(ModesPageTest, TypingSavesOnceAfterTheDelayAndAtOnceWhenSwitching) {
    ModesPage& p = openPage();
    p.setEditingID(Mode::polishedID());
    QSignalSpy changes(&settings, &SettingsStore::modesChanged);

    QTest::keyClicks(child<QLineEdit>("nameField"), QStringLiteral("!!"));
    EXPECT_TRUE(p.editor()->savePending());
    EXPECT_EQ(changes.count(), 0);
    timers.fireAll();
    EXPECT_EQ(changes.count(), 1); // a burst of typing is one save
    EXPECT_EQ(stored(Mode::polishedID())->name, QStringLiteral("Polished!!"));

    // Rename, then switch to another mode before the delay ends.
    QLineEdit* name = child<QLineEdit>("nameField");
    name->selectAll();
    QTest::keyClicks(name, QStringLiteral("Email"));
    EXPECT_EQ(stored(Mode::polishedID())->name, QStringLiteral("Polished!!"));
    p.setEditingID(Mode::asSpokenID());
    EXPECT_EQ(stored(Mode::polishedID())->name, QStringLiteral("Email"));
    EXPECT_EQ(p.editor()->mode().id, Mode::asSpokenID());
    EXPECT_EQ(timers.pendingCount(), 0);

    // Leaving the page saves too, and coming back opens the active mode again.
    QTest::keyClicks(child<QLineEdit>("nameField"), QStringLiteral("?"));
    p.hide();
    EXPECT_EQ(stored(Mode::asSpokenID())->name, QStringLiteral("As spoken?"));
    p.show();
    p.setEditingID(Mode::commandID());
    p.hide();
    p.show();
    EXPECT_EQ(p.editingID(), settings.selectedModeID());
}

TEST_F(ModesPageTest, ModeNamesInTheListAreShownAsTyped) {
    Mode mode;
    mode.name = QStringLiteral("<b>Bold</b> & co");
    settings.upsert(mode);
    ModesPage& p = openPage();
    bool found = false;
    for (QLabel* label : p.findChildren<QLabel*>())
        if (label->text() == mode.name) {
            found = true;
            EXPECT_EQ(label->textFormat(), Qt::PlainText);
        }
    EXPECT_TRUE(found);
}

TEST_F(ModesPageTest, ALightDarkSwitchIsFollowed) {
    const QPalette light = QApplication::style()->standardPalette();
    test::PaletteChecks::switchTo(light);
    ModesPage& p = openPage();
    p.setEditingID(Mode::polishedID());
    QCoreApplication::processEvents();
    ASSERT_EQ(test::PaletteChecks::unreadable(p), "");
    test::PaletteChecks::switchTo(test::darkPalette());
    EXPECT_EQ(test::PaletteChecks::unreadable(p), "");
    test::PaletteChecks::switchTo(light);
    EXPECT_EQ(test::PaletteChecks::unreadable(p), "");
}

TEST_F(ModesPageTest, MinimiseAndRestoreKeepTheOpenMode) {
    ModesPage& p = openPage();
    ASSERT_NE(settings.selectedModeID(), Mode::commandID());
    p.setEditingID(Mode::commandID());
    p.showMinimized();
    p.showNormal();
    EXPECT_EQ(p.editingID(), Mode::commandID());
    ASSERT_NE(p.editor(), nullptr);
    EXPECT_EQ(p.editor()->mode().id, Mode::commandID());
}

TEST_F(ModesPageTest, DeletingTheOpenModeDoesNotBringItBack) {
    ModesPage& p = openPage();
    p.setEditingID(Mode::commandID());
    QTest::keyClicks(child<QLineEdit>("nameField"), QStringLiteral(" edited"));
    ASSERT_TRUE(p.editor()->savePending());

    p.deleteSelected();
    timers.fireAll();
    EXPECT_EQ(stored(Mode::commandID()), nullptr);
    EXPECT_EQ(settings.modes().size(), 2u);
    EXPECT_EQ(p.editingID(), settings.modes().front().id);

    // Deleted elsewhere while open: the editor goes and nothing is written back.
    p.setEditingID(Mode::polishedID());
    QTest::keyClicks(child<QLineEdit>("nameField"), QStringLiteral("x"));
    settings.deleteMode(Mode::polishedID());
    timers.fireAll();
    EXPECT_EQ(stored(Mode::polishedID()), nullptr);
    EXPECT_EQ(p.editor(), nullptr);
    EXPECT_TRUE(p.findChild<QWidget*>(QStringLiteral("editorPlaceholder"))->isVisible());
}

TEST_F(ModesPageTest, AIAndCommandTogglesCarryTheirSideEffects) {
    ModesPage& p = openPage();
    p.setEditingID(Mode::commandID());
    child<QCheckBox>("aiToggle")->click();
    EXPECT_EQ(p.editor()->mode().aiProvider, AIProvider::none);
    EXPECT_EQ(p.editor()->mode().isCommand, std::optional<bool>(false));
    EXPECT_FALSE(child<QCheckBox>("commandToggle")->isChecked());
    EXPECT_TRUE(child<QCheckBox>("fillersToggle")->isVisible());
    EXPECT_FALSE(child<QWidget>("aiGroup")->isVisible());

    p.setEditingID(Mode::asSpokenID());
    child<QCheckBox>("commandToggle")->click();
    const Mode& mode = p.editor()->mode();
    EXPECT_EQ(mode.isCommand, std::optional<bool>(true));
    EXPECT_EQ(mode.aiProvider, AIProvider::anthropic);
    EXPECT_EQ(mode.aiModel, QStringLiteral("claude-opus-4-8"));
    EXPECT_TRUE(child<QCheckBox>("aiToggle")->isChecked());
    // Command modes never press Return; the stored choice stays.
    EXPECT_FALSE(child<QCheckBox>("pressReturnToggle")->isVisible());
    child<QCheckBox>("commandToggle")->click();
    EXPECT_TRUE(child<QCheckBox>("pressReturnToggle")->isVisible());
    child<QCheckBox>("autoInsertToggle")->click();
    EXPECT_FALSE(child<QCheckBox>("pressReturnToggle")->isVisible());
}

TEST_F(ModesPageTest, ProviderBringsItsDefaultModelAndTheTierFollowsTheModelText) {
    ModesPage& p = openPage();
    p.setEditingID(Mode::polishedID());
    auto* provider = child<QComboBox>("providerBox");
    auto* balanced = child<QPushButton>("tier_balanced");
    auto* max = child<QPushButton>("tier_max");
    EXPECT_TRUE(max->isChecked()); // "claude-opus-4-8"

    provider->setCurrentIndex(1);
    emit provider->activated(1);
    EXPECT_EQ(p.editor()->mode().aiProvider, AIProvider::openAI);
    EXPECT_EQ(p.editor()->mode().aiModel, QStringLiteral("gpt-5.1"));
    EXPECT_EQ(child<QLineEdit>("modelField")->text(), QStringLiteral("gpt-5.1"));
    EXPECT_TRUE(max->isChecked());

    auto* model = child<QLineEdit>("modelField");
    model->clear();
    QTest::keyClicks(model, QStringLiteral("gpt-4o"));
    EXPECT_TRUE(balanced->isChecked());
    EXPECT_FALSE(max->isChecked());
    QTest::keyClicks(model, QStringLiteral("-2024"));
    EXPECT_FALSE(balanced->isChecked()); // only an exact id counts

    child<QPushButton>("tier_fast")->click();
    EXPECT_EQ(p.editor()->mode().aiModel, QStringLiteral("gpt-4o-mini"));

    emit provider->activated(2);
    EXPECT_EQ(p.editor()->mode().aiProvider, AIProvider::custom);
    EXPECT_TRUE(p.editor()->mode().aiModel.isEmpty());
    EXPECT_FALSE(child<QWidget>("tierGroup")->isVisible());
}

TEST_F(ModesPageTest, TranslationHidesTheInstructionsAndNamesTheLanguage) {
    struct Case {
        QString translateTo;
        QString named;
    };
    for (const Case& c : {Case{"de", "German"}, Case{"tlh", "tlh"}}) {
        Mode mode = Mode::builtins()[1];
        mode.translateTo = c.translateTo;
        settings.setModes({mode, Mode::builtins()[0]});
        openPage().setEditingID(mode.id);
        EXPECT_FALSE(child<QWidget>("instructionsGroup")->isVisible()) << c.translateTo.toStdString();
        auto* caption = child<QLabel>("translateCaption");
        EXPECT_TRUE(caption->isVisible());
        EXPECT_TRUE(caption->text().contains(QStringLiteral("translated to %1.").arg(c.named)))
            << caption->text().toStdString();
        EXPECT_EQ(child<QComboBox>("translateBox")->currentData().toString(), c.translateTo);
    }
    // "Don't translate" brings the instructions back.
    auto* translate = child<QComboBox>("translateBox");
    emit translate->activated(0);
    EXPECT_EQ(page->editor()->mode().translateTo, std::nullopt);
    EXPECT_TRUE(child<QWidget>("instructionsGroup")->isVisible());
    child<QPushButton>("resetInstructionsButton")->click();
    EXPECT_EQ(child<QPlainTextEdit>("instructionsEdit")->toPlainText(), Mode::defaultCleanupPrompt());
}

// The engine picker's last entry is the speech server: the mode keeps an on-device engine (the one
// older versions and an unreachable server use), chosen in a second picker.
TEST_F(ModesPageTest, SpeechServerEntryKeepsAnOnDeviceEngine) {
    Mode mode = Mode::builtins()[0];
    mode.id = QUuid::createUuid();
    mode.transcriptionModel = TranscriptionModel::gpt4oTranscribe;
    settings.setModes({mode, Mode::builtins()[1]});
    ModesPage& p = openPage();
    p.setEditingID(mode.id);
    QSignalSpy keys(&p, &ModesPage::openKeysRequested);
    auto* engine = child<QComboBox>("engineBox");
    ASSERT_EQ(engine->count(), 4);
    EXPECT_FALSE(child<QWidget>("speechServerGroup")->isVisible());

    engine->setCurrentIndex(3);
    emit engine->activated(3);
    EXPECT_TRUE(p.editor()->mode().usesSpeechServer());
    EXPECT_EQ(p.editor()->mode().transcriptionModel, TranscriptionModel::parakeetV3);
    EXPECT_EQ(p.editor()->mode().summary(), QStringLiteral("Your speech server  \u00B7  types as spoken"));
    EXPECT_EQ(child<QLabel>("aiToggleCaption")->text(),
              QStringLiteral("Types exactly what you said, with no AI clean-up."));
    EXPECT_TRUE(child<QWidget>("speechServerGroup")->isVisible());
    EXPECT_FALSE(child<QWidget>("engineCaption")->isVisible());
    auto* warning = child<QPushButton>("speechServerWarning");
    EXPECT_TRUE(warning->isVisible());
    warning->click();
    EXPECT_EQ(keys.count(), 1);

    settings.setSpeechServerURL(QStringLiteral("http://192.168.1.20:8000"));
    EXPECT_FALSE(warning->isVisible());
    EXPECT_EQ(child<QLabel>("speechServerCaption")->text(),
              QStringLiteral("Audio is sent to your speech server at 192.168.1.20. When it can’t be reached, "
                             "Parakeet V3 on this computer transcribes instead."));
    auto* fallback = child<QComboBox>("fallbackEngineBox");
    emit fallback->activated(1);
    EXPECT_EQ(p.editor()->mode().transcriptionModel, TranscriptionModel::whisperLargeV3Turbo);
    EXPECT_EQ(engine->currentIndex(), 3);
    p.editor()->flush();
    ASSERT_NE(stored(mode.id), nullptr);
    EXPECT_EQ(stored(mode.id)->speechServer, std::optional<bool>(true));
    EXPECT_EQ(stored(mode.id)->transcriptionModel, TranscriptionModel::whisperLargeV3Turbo);

    // Back to an engine of its own: the stored mode loses the key again.
    emit engine->activated(0);
    EXPECT_EQ(p.editor()->mode().speechServer, std::nullopt);
    EXPECT_EQ(child<QLabel>("aiToggleCaption")->text(),
              QStringLiteral("Types exactly what you said. Fully offline, no API key needed."));
    EXPECT_EQ(p.editor()->mode().transcriptionModel, TranscriptionModel::parakeetV3);
    EXPECT_FALSE(child<QWidget>("speechServerGroup")->isVisible());
}

TEST_F(ModesPageTest, CustomEndpointOfSpacesWarnsAndIsQuoted) {
    settings.setCustomEndpointURL(QStringLiteral("   "));
    Mode mode = Mode::builtins()[1];
    mode.aiProvider = AIProvider::custom;
    mode.aiModel = QStringLiteral("llama3.1");
    settings.setModes({mode, Mode::builtins()[0]});
    ModesPage& p = openPage();
    p.setEditingID(mode.id);
    QSignalSpy keys(&p, &ModesPage::openKeysRequested);

    auto* warning = child<QPushButton>("endpointWarning");
    EXPECT_TRUE(warning->isVisible());
    EXPECT_EQ(
        child<QLabel>("endpointCaption")->text(),
        QStringLiteral("Runs against    . Set the model name your endpoint expects (e.g. “llama3.1”)."));
    warning->click();
    EXPECT_EQ(keys.count(), 1);

    settings.setCustomEndpointURL(QStringLiteral("http://localhost:11434/v1"));
    EXPECT_FALSE(warning->isVisible());
}

} // namespace
} // namespace kelvo
