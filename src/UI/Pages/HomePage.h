#pragma once

#include "UI/Widgets/OneShotTimer.h"

#include <QWidget>

#include <memory>

class QLabel;
class QMimeData;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QToolButton;
class QVBoxLayout;
class QVariantAnimation;

namespace kelvo {

class AppState;
class Card;
class StatusLine;
class Keycap;
class TriggerKeycap;

// The Home page: whether dictation is ready (or a set-up checklist when it is not), a box to try
// dictation in, a card that transcribes a dropped or chosen file, and the latest transcripts. Every
// part follows the application state as it changes.
class HomePage : public QWidget {
    Q_OBJECT
public:
    explicit HomePage(AppState& app, OneShotTimer::Factory timers = OneShotTimer::qtFactory(),
                      QWidget* parent = nullptr);
    ~HomePage() override;

    // Microphone authorised, input control possible and the speech model ready.
    bool isSetUp() const;
    QString modelDetail() const;

    // Hands the first file URL of a drop to the file transcription; refused (false) without a URL
    // or while a file or a dictation is in progress.
    bool dropFiles(const QMimeData& data);

    bool shimmerOn() const { return m_shimmerOn; }

    Card* readyCard() const { return m_readyCard; }
    Card* tryCard() const { return m_tryCard; }
    Card* fileCard() const { return m_fileCard; }
    Card* checklistCard() const { return m_checklistCard; }
    QWidget* modelBanner() const { return m_banner; }
    QPushButton* chooseButton() const { return m_choose; }
    QPushButton* copyButton() const { return m_copy; }
    QToolButton* dismissButton() const { return m_dismiss; }
    QLabel* transcriptLabel() const { return m_transcript; }
    QLabel* fileProgressLabel() const { return m_fileProgress; }
    QPushButton* cancelFileButton() const { return m_cancelFile; }
    StatusLine* fileErrorLine() const { return m_fileError; }
    StatusLine* fileCancelledLine() const { return m_fileCancelled; }
    StatusLine* lastProblemLine() const { return m_lastProblem; }
    QPushButton* dismissProblemButton() const { return m_dismissProblem; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void buildHeader(QVBoxLayout* layout);
    void buildBanner(QVBoxLayout* layout);
    void buildReadyCard(QVBoxLayout* layout);
    void buildTryCard(QVBoxLayout* layout);
    void buildFileCard(QVBoxLayout* layout);
    void buildChecklist(QVBoxLayout* layout);
    void buildRecentCard(QVBoxLayout* layout);
    void refresh();
    void refreshFile();
    void refreshRecent();
    void refreshChecklist();
    void setDropTargeted(bool targeted);
    void playHighlight();

    AppState& m_app;
    std::unique_ptr<OneShotTimer> m_highlightTimer;
    bool m_shimmerOn = false;
    double m_shimmerX = -1.0;
    double m_shimmerOpacity = 1.0;
    int m_lastHighlight = 0;
    bool m_dropTargeted = false;

    QWidget* m_banner = nullptr;
    QProgressBar* m_bannerSpinner = nullptr;
    QLabel* m_bannerIcon = nullptr;
    QLabel* m_bannerTitle = nullptr;
    QLabel* m_bannerDetail = nullptr;
    QPushButton* m_retry = nullptr;
    StatusLine* m_lastProblem = nullptr;
    QPushButton* m_dismissProblem = nullptr;
    Card* m_readyCard = nullptr;
    TriggerKeycap* m_triggerKeycap = nullptr;
    QLabel* m_triggerAction = nullptr; // what the shortcut does: "start / stop", "hold to talk"…
    Keycap* m_escapeKeycap = nullptr;  // shown only where Esc cancels
    QLabel* m_cancelText = nullptr;    // "cancel", or what cancels where Esc doesn't
    QLabel* m_modeName = nullptr;
    QLabel* m_modeSummary = nullptr;
    Card* m_tryCard = nullptr;
    QLabel* m_tryCaption = nullptr;
    QPlainTextEdit* m_tryText = nullptr;
    QPushButton* m_clearTry = nullptr;
    Card* m_fileCard = nullptr;
    QWidget* m_dropZone = nullptr;
    QLabel* m_dropIcon = nullptr;
    QLabel* m_dropText = nullptr;
    QPushButton* m_choose = nullptr;
    QWidget* m_fileProgressRow = nullptr;
    QLabel* m_fileProgress = nullptr;
    QPushButton* m_cancelFile = nullptr;
    StatusLine* m_fileError = nullptr;
    StatusLine* m_fileCancelled = nullptr;
    QWidget* m_resultBox = nullptr;
    QLabel* m_transcript = nullptr;
    QPushButton* m_copy = nullptr;
    QToolButton* m_dismiss = nullptr;
    QWidget* m_overlay = nullptr;
    QVariantAnimation* m_shimmer = nullptr;
    Card* m_checklistCard = nullptr;
    QVBoxLayout* m_checklistRows = nullptr;
    Card* m_recentCard = nullptr;
    QVBoxLayout* m_recentRows = nullptr;
    QWidget* m_recentBody = nullptr;
    QPushButton* m_seeAll = nullptr;
};

} // namespace kelvo
