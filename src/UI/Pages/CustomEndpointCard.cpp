/*
 * Lets the user enter the URL and optional key of a custom chat endpoint, and derives a badge and
 * a warning about unencrypted sending from the URL. Typing goes straight to the settings, while
 * changes made elsewhere come back through the settings' signal; both paths refresh the badge and
 * the warning. Permission to send the key unencrypted is kept as a single origin, so it stops
 * applying when the URL moves to another one.
 */
#include "UI/Pages/CustomEndpointCard.h"

#include "AI/AICleanupService.h"
#include "AI/NetworkAddress.h"
#include "Storage/SettingsStore.h"
#include "UI/Pages/KeyEntry.h"
#include "UI/Style/PageColors.h"
#include "UI/Style/Typography.h"
#include "UI/Widgets/StatusLine.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace kelvo {

CustomEndpointCard::CustomEndpointCard(SettingsStore& settings, OneShotTimer::Factory timers, QWidget* parent)
    : Card(parent), m_settings(settings) {
    auto* layout = contentLayout();

    m_badge = addTitleRow(tr("Custom endpoint (OpenAI-compatible)"));
    addCaption(tr("Point clean-up at a local or self-hosted model — Ollama, LM Studio, OpenRouter, Azure. A "
                  "localhost "
                  "endpoint works even in Airgap mode (it never leaves your computer). Then pick “Custom” as "
                  "the provider in a mode."));

    m_url = new QLineEdit(m_settings.customEndpointURL(), this);
    m_url->setObjectName(QStringLiteral("endpointURLField"));
    m_url->setPlaceholderText(QStringLiteral("http://localhost:11434/v1  or  https://openrouter.ai/api/v1"));
    layout->addWidget(m_url);

    m_cleartext = new StatusLine(this);
    m_cleartext->setObjectName(QStringLiteral("endpointCleartextWarning"));
    m_cleartext->setIcon(IconRole::warningFill);
    m_cleartext->setStyle(PageColors::orange(), TextStyle::caption);
    layout->addWidget(m_cleartext);
    m_allowKey = new QPushButton(tr("Send my key there unencrypted too"), this);
    m_allowKey->setAutoDefault(false);
    layout->addWidget(m_allowKey, 0, Qt::AlignLeft);
    connect(m_allowKey, &QPushButton::clicked, this, [this] {
        // Stores just the origin, so a different path on the same server needs no new permission.
        // The settings' change signal then runs refreshCleartext(), which hides this button. Text
        // that gives no usable URL stores nothing.
        if (const std::optional<QUrl> url = AICleanupService::normalizedChatURL(m_url->text()))
            m_settings.setCustomKeyInTheClearFor(NetworkAddress::origin(*url));
    });

    auto* caption = new QLabel(tr("“/chat/completions” is appended automatically if you omit it."), this);
    caption->setFont(Typography::font(TextStyle::caption));
    PageColors::followTextColor(caption, &PageColors::secondary);
    layout->addWidget(caption);

    m_entry = new KeyEntry(KeychainStore::Key::customAPIKey,
                           {tr("API key (optional — local servers ignore it)"), tr("Save key"), tr("Saved."),
                            tr("Couldn’t save the key.")},
                           std::move(timers), this);
    layout->addWidget(m_entry);
    // Whether a key is stored decides both the wording and the button, so a change there has to
    // refresh the warning too.
    connect(m_entry, &KeyEntry::previewChanged, this, &CustomEndpointCard::refreshCleartext);
    connect(&m_settings, &SettingsStore::customKeyInTheClearForChanged, this,
            &CustomEndpointCard::refreshCleartext);

    // The URL is in effect as soon as it is typed; the pipeline checks it when a dictation starts.
    connect(m_url, &QLineEdit::textEdited, this, [this](const QString& text) {
        // textEdited reports the user's typing but not setText(), so the update from the settings
        // below does not write back.
        m_settings.setCustomEndpointURL(text);
        refreshBadge();
        refreshCleartext();
    });
    connect(&m_settings, &SettingsStore::customEndpointURLChanged, this, [this] {
        // The user's own typing also ends up here. Setting the same text again would move the
        // cursor to the end of the field, hence the comparison.
        if (m_url->text() != m_settings.customEndpointURL())
            m_url->setText(m_settings.customEndpointURL());
        refreshBadge();
        refreshCleartext();
    });
    // Both refreshes need every widget in place, m_entry included, because refreshCleartext()
    // reads its preview.
    refreshBadge();
    refreshCleartext();
}

QString CustomEndpointCard::cleartextText(const QString& urlText, bool keyStored,
                                          const QString& allowedOrigin) {
    const std::optional<QUrl> url = AICleanupService::normalizedChatURL(urlText);
    // The empty string stands for "no warning", and refreshCleartext() hides both the line and the
    // button on it.
    if (!url || !NetworkAddress::sendsInTheClear(*url))
        return {};
    return keyStored && NetworkAddress::origin(*url) == allowedOrigin
               ? tr("Text and key are sent unencrypted to %1.").arg(url->host())
               : tr("Text is sent unencrypted to %1 (plain http, outside your local network).")
                     .arg(url->host());
}

void CustomEndpointCard::refreshCleartext() {
    const std::optional<QUrl> url = AICleanupService::normalizedChatURL(m_url->text());
    const bool keyStored = m_entry->preview().has_value();
    const bool allowed = url && m_settings.customKeyInTheClearFor() == NetworkAddress::origin(*url);
    const QString text = cleartextText(m_url->text(), keyStored, m_settings.customKeyInTheClearFor());
    m_cleartext->setText(text);
    m_cleartext->setVisible(!text.isEmpty());
    // With a warning showing, a stored key that is not yet allowed shows the button as well. With
    // no key, or with the key already allowed for this origin, the warning stands alone.
    m_allowKey->setVisible(!text.isEmpty() && keyStored && !allowed);
}

bool CustomEndpointCard::isLoopback(const QString& urlText) {
    const QUrl url(urlText, QUrl::StrictMode);
    if (!url.isValid())
        return false;
    const QString host = url.host().toLower();
    return host == u"localhost" || host == u"127.0.0.1" || host == u"::1";
}

QString CustomEndpointCard::badgeText() const {
    return m_badge->text();
}

// Goes by the text in the field. Any text at all moves the badge off "Not set", so "Set" does not
// mean the address was checked.
void CustomEndpointCard::refreshBadge() {
    const QString text = m_url->text();
    if (text.isEmpty()) {
        m_badge->clearIcon();
        m_badge->setStyle(&PageColors::secondary, TextStyle::caption);
        m_badge->setText(tr("Not set"));
        return;
    }
    const bool local = isLoopback(text);
    m_badge->setGlyph(local ? QStringLiteral("⌂") : QStringLiteral("✓"));
    m_badge->setStyle(PageColors::green(), TextStyle::caption, QFont::Medium);
    m_badge->setText(local ? tr("Local") : tr("Set"));
}

} // namespace kelvo
