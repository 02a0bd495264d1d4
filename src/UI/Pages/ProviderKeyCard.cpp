#include "UI/Pages/ProviderKeyCard.h"

#include "UI/Pages/KeyEntry.h"
#include "UI/Style/PageColors.h"
#include "UI/Style/Typography.h"
#include "UI/Widgets/StatusLine.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace kelvo {

ProviderKeyCard::Info ProviderKeyCard::anthropic() {
    const QUrl url(QStringLiteral("https://console.anthropic.com/settings/keys"));
    return {QStringLiteral("Anthropic (Claude)"),
            QStringLiteral("sk-ant-…"),
            KeychainStore::Key::anthropicAPIKey,
            QStringLiteral("Recommended for clean-up. Default model: claude-opus-4-8."),
            QStringLiteral("Get a key at ") + url.host(),
            url};
}

ProviderKeyCard::Info ProviderKeyCard::openAI() {
    const QUrl url(QStringLiteral("https://platform.openai.com/api-keys"));
    return {QStringLiteral("OpenAI (GPT)"),
            QStringLiteral("sk-…"),
            KeychainStore::Key::openAIAPIKey,
            QStringLiteral("Alternative provider. Choose the model per mode."),
            QStringLiteral("Get a key at ") + url.host(),
            url};
}

ProviderKeyCard::ProviderKeyCard(Info info, OneShotTimer::Factory timers, QWidget* parent)
    : Card(parent), m_info(std::move(info)) {
    auto* layout = contentLayout();

    m_badge = addTitleRow(m_info.name);
    addCaption(m_info.note);

    m_entry = new KeyEntry(m_info.key,
                           {m_info.placeholder, tr("Save"), tr("Saved to your encrypted key store."),
                            tr("Couldn’t save to the key store.")},
                           std::move(timers), this);
    layout->addWidget(m_entry);

    if (m_info.linkURL.isValid() && !m_info.linkURL.isRelative()) {
        // Opened in the browser through the desktop's URL handler.
        auto* link = new QLabel(this);
        link->setObjectName(QStringLiteral("keyLink"));
        link->setFont(Typography::font(TextStyle::caption));
        link->setText(
            QStringLiteral("<a href=\"%1\">%2</a>")
                .arg(m_info.linkURL.toString(QUrl::FullyEncoded), m_info.linkTitle.toHtmlEscaped()));
        link->setTextFormat(Qt::RichText);
        link->setOpenExternalLinks(true);
        layout->addWidget(link);
    }

    connect(m_entry, &KeyEntry::previewChanged, this, [this] { refreshBadge(); });
    refreshBadge();
}

QString ProviderKeyCard::badgeText() const {
    return m_badge->text();
}

void ProviderKeyCard::refreshBadge() {
    if (m_entry->preview()) {
        m_badge->setGlyph(QStringLiteral("✓"));
        m_badge->setStyle(PageColors::green(), TextStyle::caption, QFont::Medium);
        m_badge->setText(tr("Saved"));
    } else {
        m_badge->clearIcon();
        m_badge->setStyle(&PageColors::secondary, TextStyle::caption);
        m_badge->setText(tr("Not set"));
    }
}

} // namespace kelvo
