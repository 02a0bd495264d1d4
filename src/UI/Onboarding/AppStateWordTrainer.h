#pragma once

#include "UI/Onboarding/WordTrainer.h"

namespace kelvo {

class AppState;

// The word trainer of the running app: the application state's trainer operations, its recorder
// and on-device recogniser, and the settings store's dictionary and spell checker.
class AppStateWordTrainer : public WordTrainer {
    Q_OBJECT
public:
    explicit AppStateWordTrainer(AppState& state, QObject* parent = nullptr);

    bool startRecording() override;
    QCoro::Task<QString> stopAndCapture() override;
    void cancel() override;
    bool isRecording() const override;
    void learnReplacement(const QString& from, const QString& to) override;
    const SpellChecker* spellChecker() const override;
    QDateTime now() const override;

private:
    AppState& m_state;
};

} // namespace kelvo
