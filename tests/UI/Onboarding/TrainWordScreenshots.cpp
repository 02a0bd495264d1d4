// Renders the "Teach a word" sheet over an application state built on fakes into PNG files for
// review, in the light and the dark palette: before the start, a sentence step, a word step, and
// the summary with and without fixes.
//   KELVO_SCREENSHOT_DIR=<folder> ui_train_word_screenshots
// Built as a test program (fresh HOME, offscreen QApplication) but not registered with ctest.
#include "ScreenshotFixture.h"
#include "UI/Onboarding/AppStateWordTrainer.h"
#include "UI/Onboarding/TrainWordSheet.h"

namespace kelvo::test {
namespace {

class TrainWordScreenshots : public ScreenshotFixture {
protected:
    void SetUp() override {
        ScreenshotFixture::SetUp();
        trainer = std::make_unique<AppStateWordTrainer>(*state);
        sheet = std::make_unique<TrainWordSheet>(*trainer);
        sheet->show();
        sheet->setWord(QStringLiteral("Nadia"));
    }
    void TearDown() override {
        sheet.reset();
        trainer.reset();
    }

    void capture(const QString& heard) {
        speak();
        parakeet->answers.push(TextResult::success(heard));
        sheet->nextStep();
    }
    void save(const QString& name) { ScreenshotFixture::save(*sheet, name); }

    std::unique_ptr<AppStateWordTrainer> trainer;
    std::unique_ptr<TrainWordSheet> sheet;
};

TEST_P(TrainWordScreenshots, BeforeTheStart) {
    save(QStringLiteral("train-word-start"));
}

TEST_P(TrainWordScreenshots, SentenceStepAfterACapture) {
    sheet->startTraining();
    capture(QStringLiteral("I really like Nadja a lot."));
    capture(QStringLiteral("We all use Nadia every day."));
    capture(QStringLiteral("I think Natia is very good."));
    save(QStringLiteral("train-word-step"));
}

TEST_P(TrainWordScreenshots, WordStepWhileProcessing) {
    sheet->startTraining();
    for (int i = 0; i < 5; ++i)
        capture(QString());
    parakeet->gate.close();
    capture(QStringLiteral("Nadja"));
    save(QStringLiteral("train-word-processing"));
    parakeet->gate.open();
}

TEST_P(TrainWordScreenshots, SummaryWithFixes) {
    sheet->startTraining();
    const QStringList heard = {QStringLiteral("I really like Nadja a lot."),
                               QStringLiteral("We all use Natia every day."),
                               QStringLiteral("I think Nadia is very good."),
                               QStringLiteral("They often sell nadja in stores."),
                               QStringLiteral("My friends love Nadia so much."),
                               QStringLiteral("Nadja."),
                               QStringLiteral("Nadia"),
                               QStringLiteral("Nadya")};
    for (const QString& text : heard)
        capture(text);
    save(QStringLiteral("train-word-summary"));
}

TEST_P(TrainWordScreenshots, SummaryWithoutFixes) {
    sheet->startTraining();
    for (int i = 0; i < 8; ++i)
        capture(QStringLiteral("Nadia"));
    save(QStringLiteral("train-word-summary-empty"));
}

INSTANTIATE_TEST_SUITE_P(Palettes, TrainWordScreenshots, ::testing::Bool());

} // namespace
} // namespace kelvo::test
