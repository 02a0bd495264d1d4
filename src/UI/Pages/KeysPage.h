#pragma once

#include "UI/Widgets/OneShotTimer.h"

#include <QWidget>

class QNetworkAccessManager;

namespace kelvo {

class CustomEndpointCard;
class KeyringCard;
class ProviderKeyCard;
class SettingsStore;
class SpeechServerCard;
class UnreadableKeysCard;

// The "API Keys" page: the Anthropic and OpenAI key cards, the custom endpoint card and the card of
// the user's own speech server. Stored keys are only ever shown as masked previews.
class KeysPage : public QWidget {
    Q_OBJECT
public:
    // `network` carries the speech server's test request; null: the card makes its own.
    explicit KeysPage(SettingsStore& settings, OneShotTimer::Factory timers = OneShotTimer::qtFactory(),
                      QWidget* parent = nullptr, QNetworkAccessManager* network = nullptr);

    ProviderKeyCard& anthropicCard() const { return *m_anthropic; }
    ProviderKeyCard& openAICard() const { return *m_openAI; }
    CustomEndpointCard& customCard() const { return *m_custom; }
    SpeechServerCard& speechServerCard() const { return *m_speechServer; }
    KeyringCard& keyringCard() const { return *m_keyring; }
    UnreadableKeysCard& unreadableKeysCard() const { return *m_unreadable; }

protected:
    // Each visit asks again whether a keyring answers: one may have started since.
    void showEvent(QShowEvent* event) override;

private:
    ProviderKeyCard* m_anthropic = nullptr;
    ProviderKeyCard* m_openAI = nullptr;
    CustomEndpointCard* m_custom = nullptr;
    SpeechServerCard* m_speechServer = nullptr;
    KeyringCard* m_keyring = nullptr;
    UnreadableKeysCard* m_unreadable = nullptr;
};

} // namespace kelvo
