/*
 * Stacks the key cards in a scrolling column and keeps them in step with the key store. The page
 * holds no key state itself: it tells the entries to reload after unreadable keys are removed, and
 * refreshes the keyring and unreadable-keys cards when it is shown.
 */
#include "UI/Pages/KeysPage.h"

#include "UI/Pages/CustomEndpointCard.h"
#include "UI/Pages/KeyEntry.h"
#include "UI/Pages/KeyringCard.h"
#include "UI/Pages/PageHeader.h"
#include "UI/Pages/ProviderKeyCard.h"
#include "UI/Pages/ScrollingPage.h"
#include "UI/Pages/SpeechServerCard.h"
#include "UI/Pages/UnreadableKeysCard.h"

#include <QVBoxLayout>

namespace kelvo {

KeysPage::KeysPage(SettingsStore& settings, OneShotTimer::Factory timers, QWidget* parent,
                   QNetworkAccessManager* network)
    : QWidget(parent) {
    // The frame is a local helper. The cards are parented to its content widget, so Qt's parent
    // ownership deletes them and the page's pointers own nothing.
    const ScrollingPage frame(this, 16);
    QWidget* content = frame.content();
    QVBoxLayout* layout = frame.layout();
    layout->addWidget(new PageHeader(tr("API Keys"),
                                     tr("Optional. Add a key to unlock AI clean-up & rewrite modes. Keys are "
                                        "stored encrypted on this computer "
                                        "and only sent to the provider you choose."),
                                     content));
    m_anthropic = new ProviderKeyCard(ProviderKeyCard::anthropic(), timers, content);
    m_openAI = new ProviderKeyCard(ProviderKeyCard::openAI(), timers, content);
    m_custom = new CustomEndpointCard(settings, timers, content);
    m_speechServer = new SpeechServerCard(settings, network, timers, content);
    layout->addWidget(m_anthropic);
    layout->addWidget(m_openAI);
    layout->addWidget(m_custom);
    layout->addWidget(m_speechServer);
    m_keyring = new KeyringCard(content);
    layout->addWidget(m_keyring);
    m_unreadable = new UnreadableKeysCard(content);
    layout->addWidget(m_unreadable);
    // The removal happens in the store, behind the entries' backs. Without the reload they would
    // go on showing previews read earlier.
    connect(m_unreadable, &UnreadableKeysCard::removed, this, [this] {
        for (KeyEntry* entry :
             {&m_anthropic->entry(), &m_openAI->entry(), &m_custom->entry(), &m_speechServer->entry()})
            entry->reloadPreview();
    });
}

void KeysPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The key entries are absent here because they reload themselves in their own showEvent().
    m_keyring->refresh();
    m_unreadable->refresh();
}

} // namespace kelvo
