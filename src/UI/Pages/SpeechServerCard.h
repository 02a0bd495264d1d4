#pragma once

#include "AI/CancellationToken.h"
#include "UI/Widgets/Card.h"
#include "UI/Widgets/OneShotTimer.h"

#include <qcoro/qcorotask.h>

class QLineEdit;
class QNetworkAccessManager;
class QPushButton;

namespace kelvo {

class KeyEntry;
class SettingsStore;
class StatusLine;

// The card of the user's own speech server: its base address and model name, written to the
// settings on every edit, an optional key in the key store, and "Test", which sends one second of
// silence and shows what the server answered or why it failed.
class SpeechServerCard : public Card {
    Q_OBJECT
public:
    // `network` may be null: the card then makes its own.
    SpeechServerCard(SettingsStore& settings, QNetworkAccessManager* network, OneShotTimer::Factory timers,
                     QWidget* parent = nullptr);
    ~SpeechServerCard() override;

    // Sends one second of silence to the server with the stored address, model and key.
    void test();
    bool testing() const { return m_testing; }

    KeyEntry& entry() const { return *m_entry; }
    QLineEdit* urlField() const { return m_url; }
    QLineEdit* modelField() const { return m_model; }
    QPushButton* testButton() const { return m_testButton; }
    QString badgeText() const;
    // What the address field's check says (empty when the address can be used or is empty).
    QString addressProblem() const;
    // The last test's outcome ("Testing…" while it runs); empty before the first test.
    QString testResult() const;

private:
    void refreshBadge();
    void showResult(const QString& text, bool success);
    QCoro::Task<> runTest(CancellationToken::Ptr cancel);

    SettingsStore& m_settings;
    QNetworkAccessManager* m_network = nullptr;
    QLineEdit* m_url = nullptr;
    StatusLine* m_addressProblem = nullptr;
    QLineEdit* m_model = nullptr;
    KeyEntry* m_entry = nullptr;
    StatusLine* m_badge = nullptr;
    QPushButton* m_testButton = nullptr;
    StatusLine* m_result = nullptr;
    bool m_testing = false;
    CancellationToken::Ptr m_cancel;
};

} // namespace kelvo
