/*
 * Passes each trainer operation straight to the application state and keeps no recording state of
 * its own. It holds that state by reference, so the state must outlive it.
 */
#include "UI/Onboarding/AppStateWordTrainer.h"

#include "AppState/AppState.h"
#include "AppState/Clock.h"
#include "Storage/SettingsStore.h"

namespace kelvo {

AppStateWordTrainer::AppStateWordTrainer(AppState& state, QObject* parent)
    : WordTrainer(parent), m_state(state) {
    // Signal to signal: a change of the recording state reaches the trainer's listeners without a
    // slot here, and isRecording() then reads the value from the same source.
    connect(&m_state, &AppState::isTrainingRecordingChanged, this, &WordTrainer::recordingChanged);
}

bool AppStateWordTrainer::startRecording() {
    return m_state.trainerStartRecording();
}

QCoro::Task<QString> AppStateWordTrainer::stopAndCapture() {
    return m_state.trainerStopAndCapture();
}

void AppStateWordTrainer::cancel() {
    m_state.trainerCancel();
}

bool AppStateWordTrainer::isRecording() const {
    return m_state.isTrainingRecording();
}

void AppStateWordTrainer::learnReplacement(const QString& from, const QString& to) {
    m_state.learnReplacement(from, to);
}

const SpellChecker* AppStateWordTrainer::spellChecker() const {
    return m_state.settings().spellChecker();
}

QDateTime AppStateWordTrainer::now() const {
    return m_state.clock().now();
}

} // namespace kelvo
