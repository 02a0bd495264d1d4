#pragma once

#include "Models/Mode.h"
#include "UI/Widgets/OneShotTimer.h"

#include <QWidget>

#include <array>
#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace kelvo {

class SettingsStore;
class StatusLine;

// The form that edits one mode. It works on its own copy, taken when it is created, and writes the
// whole copy back to the settings 0.4 s after the last change (one save pending at most) and at once
// when it goes away — unless the mode was deleted meanwhile, or nothing changed.
class ModeEditor : public QWidget {
    Q_OBJECT
public:
    ModeEditor(SettingsStore& settings, Mode mode, OneShotTimer::Factory timers, QWidget* parent = nullptr);
    ~ModeEditor() override;

    const Mode& mode() const { return m_mode; }
    bool savePending() const { return m_saveTimer->isPending(); }

    // "Clean up with AI": on picks Anthropic with its default model; off drops the AI and command mode.
    bool usesAI() const { return m_mode.aiProvider != AIProvider::none; }
    // Speech is turned into text on this computer (not by the cloud engine or a speech server).
    bool onDeviceSpeech() const {
        return !m_mode.usesSpeechServer() && m_mode.transcriptionModel != TranscriptionModel::gpt4oTranscribe;
    }
    void setUsesAI(bool on);
    // Command mode needs an AI: switching it on for a mode without one picks Anthropic.
    void setCommandMode(bool on);
    // A provider picked in the editor brings its default model (none for the custom endpoint).
    void setProvider(AIProvider provider);
    void chooseTier(ModelTier tier);
    void resetInstructions();
    void setTranslateTo(const std::optional<QString>& code);
    // The engine picker: an engine of TranscriptionModel, or the user's speech server (which keeps
    // an on-device engine as the mode's engine, for when the server can't be reached).
    void chooseEngine(TranscriptionModel engine);
    void chooseSpeechServer();
    // The engine on this computer that stands in for the speech server.
    void setFallbackEngine(TranscriptionModel engine);

    // Cancels the pending save and stores the copy now, if it changed and the mode still exists.
    void flush();

    static constexpr std::chrono::milliseconds saveDelay{400};

signals:
    // A warning asked for the API Keys page.
    void openKeysRequested();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    struct Toggle {
        QCheckBox* box = nullptr;
        QLabel* caption = nullptr;
    };

    void build();
    void edit(const std::function<void(Mode&)>& change);
    void scheduleSave();
    void refresh();
    void refreshStatus();
    Toggle addToggle(QLayout* layout, const QString& title, const QString& objectName);
    QPushButton* addWarning(QLayout* layout, const QString& text, const QString& objectName);

    SettingsStore& m_settings;
    Mode m_mode;
    Mode m_lastWritten; // what the store held for this mode when last written or read
    std::unique_ptr<OneShotTimer> m_saveTimer;

    StatusLine* m_status = nullptr;
    QPushButton* m_makeActive = nullptr;
    QLineEdit* m_name = nullptr;
    QComboBox* m_engine = nullptr;
    QPushButton* m_engineKeyWarning = nullptr;
    QLabel* m_engineCaption = nullptr;
    QWidget* m_serverGroup = nullptr;
    QComboBox* m_fallbackEngine = nullptr;
    QPushButton* m_serverWarning = nullptr;
    QLabel* m_serverCaption = nullptr;
    QComboBox* m_language = nullptr;
    Toggle m_command;
    Toggle m_ai;
    QWidget* m_noAIGroup = nullptr;
    Toggle m_fillers;
    Toggle m_tidy;
    QWidget* m_aiGroup = nullptr;
    QComboBox* m_provider = nullptr;
    QPushButton* m_providerKeyWarning = nullptr;
    QPushButton* m_endpointWarning = nullptr;
    QLabel* m_endpointCaption = nullptr;
    QWidget* m_tierGroup = nullptr;
    std::array<QPushButton*, 3> m_tierButtons{};
    std::array<QLabel*, 3> m_tierModelLabels{};
    QLineEdit* m_model = nullptr;
    Toggle m_tone;
    QComboBox* m_translate = nullptr;
    QLabel* m_translateCaption = nullptr;
    QWidget* m_instructionsGroup = nullptr;
    QPlainTextEdit* m_instructions = nullptr;
    Toggle m_autoInsert;
    Toggle m_pressReturn;
};

} // namespace kelvo
