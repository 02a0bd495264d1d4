/*
 * Lays out the API keys page: a scroll area filling the page, with a heading, two provider key
 * cards and a card for a custom endpoint. The constructor does all the work; the three cards get
 * the same timer factory, and only the custom card gets the settings store.
 */
#include "UI/KeysPage.h"

#include "UI/CustomEndpointCard.h"
#include "UI/PageHeader.h"
#include "UI/ProviderKeyCard.h"

#include <QScrollArea>
#include <QVBoxLayout>

namespace kelvo {

KeysPage::KeysPage(SettingsStore& settings, OneShotTimer::Factory timers, QWidget* parent) : QWidget(parent) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    outer->addWidget(scroll);

    auto* content = new QWidget(scroll);
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(16);
    layout->addWidget(new PageHeader(tr("API Keys"),
                                     tr("Optional. Add a key to unlock AI clean-up & rewrite modes. Keys are "
                                        "stored encrypted on this computer "
                                        "and only sent to the provider you choose."),
                                     content));
    m_anthropic = new ProviderKeyCard(ProviderKeyCard::anthropic(), timers, content);
    m_openAI = new ProviderKeyCard(ProviderKeyCard::openAI(), timers, content);
    m_custom = new CustomEndpointCard(settings, timers, content);
    layout->addWidget(m_anthropic);
    layout->addWidget(m_openAI);
    layout->addWidget(m_custom);
    // Takes up the spare height, so the cards stay together at the top of a tall window.
    layout->addStretch(1);
    scroll->setWidget(content);
}

} // namespace kelvo
