#pragma once

#include "UI/Widgets/OneShotTimer.h"

#include <QWidget>

namespace kelvo {

class CustomEndpointCard;
class KeyringCard;
class ProviderKeyCard;
class SettingsStore;

// The "API Keys" page: the Anthropic and OpenAI key cards and the custom endpoint card. Stored keys
// are only ever shown as masked previews.
class KeysPage : public QWidget {
    Q_OBJECT
public:
    explicit KeysPage(SettingsStore& settings, OneShotTimer::Factory timers = OneShotTimer::qtFactory(),
                      QWidget* parent = nullptr);

    ProviderKeyCard& anthropicCard() const { return *m_anthropic; }
    ProviderKeyCard& openAICard() const { return *m_openAI; }
    CustomEndpointCard& customCard() const { return *m_custom; }
    KeyringCard& keyringCard() const { return *m_keyring; }

private:
    ProviderKeyCard* m_anthropic = nullptr;
    ProviderKeyCard* m_openAI = nullptr;
    CustomEndpointCard* m_custom = nullptr;
    KeyringCard* m_keyring = nullptr;
};

} // namespace kelvo
