/*
 * Takes a typed secret, hands it to KeychainStore and shows what the store then holds, only ever
 * as a masked preview. The handlers change m_preview, m_errorText and m_justSaved and then call
 * refresh(), which derives titles, visibility and the enabled state from those three and the
 * field's text. Saving and removing both go through reloadPreview(), so the display follows the
 * store and not the typed text. Hiding the widget resets the field, the confirmation and the
 * error, while showing it reads the store again.
 */
#include "UI/Pages/KeyEntry.h"

#include "UI/Style/PageColors.h"
#include "UI/Widgets/StatusLine.h"

#include <QHBoxLayout>
#include <QHideEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace kelvo {

namespace {

// Only spaces and tabs count as blank for the button; the save itself trims all white space.
bool isBlank(const QString& text) {
    // An empty string never enters the loop and so counts as blank, which keeps the button
    // disabled on an empty field.
    for (const QChar c : text)
        if (c != u' ' && c != u'\t')
            return false;
    return true;
}

} // namespace

// The timer comes from the factory, so whoever creates the entry decides how the confirmation is
// timed. Each entry owns its own timer.
KeyEntry::KeyEntry(KeychainStore::Key key, Texts texts, OneShotTimer::Factory timers, QWidget* parent)
    : QWidget(parent), m_key(key), m_texts(std::move(texts)), m_savedTimer(timers()) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);

    auto* fieldRow = new QHBoxLayout;
    fieldRow->setSpacing(8);
    m_field = new QLineEdit(this);
    m_field->setObjectName(QStringLiteral("keyField"));
    m_field->setEchoMode(QLineEdit::Password);
    m_field->setClearButtonEnabled(false);
    m_saveButton = new QPushButton(this);
    m_saveButton->setObjectName(QStringLiteral("saveKeyButton"));
    // Inside a dialog, Qt lets Return press an auto-default button. Switching that off here and on
    // Remove keeps a key press from storing or deleting a key.
    m_saveButton->setAutoDefault(false);
    fieldRow->addWidget(m_field, 1);
    fieldRow->addWidget(m_saveButton);
    layout->addLayout(fieldRow);

    m_previewRow = new QWidget(this);
    auto* previewLayout = new QHBoxLayout(m_previewRow);
    previewLayout->setContentsMargins(0, 0, 0, 0);
    m_previewLine = new StatusLine(m_previewRow);
    m_previewLine->setIcon(IconRole::key);
    m_previewLine->setStyle(PageColors::green(), TextStyle::caption);
    m_removeButton = new QPushButton(tr("Remove"), m_previewRow);
    m_removeButton->setObjectName(QStringLiteral("removeKeyButton"));
    m_removeButton->setAutoDefault(false);
    PageColors::setTextColor(m_removeButton, QColor(0xd7, 0x3a, 0x3a));
    previewLayout->addWidget(m_previewLine);
    previewLayout->addStretch(1);
    previewLayout->addWidget(m_removeButton);
    layout->addWidget(m_previewRow);

    m_savedLine = new StatusLine(this);
    m_savedLine->setGlyph(QStringLiteral("✓"));
    m_savedLine->setStyle(PageColors::green(), TextStyle::caption);
    m_savedLine->setText(m_texts.savedText);
    layout->addWidget(m_savedLine);

    m_errorLine = new StatusLine(this);
    m_errorLine->setIcon(IconRole::warningFill);
    m_errorLine->setStyle(PageColors::orange(), TextStyle::caption);
    layout->addWidget(m_errorLine);

    // Return in the field does nothing on purpose: only the button stores a key.
    connect(m_field, &QLineEdit::textChanged, this, [this] { refresh(); });
    connect(m_saveButton, &QPushButton::clicked, this, [this] { save(); });
    connect(m_removeButton, &QPushButton::clicked, this, [this] { remove(); });

    // Assigned directly and not through reloadPreview(), so construction emits no previewChanged.
    // It must come before refresh(), which picks "Replace" or the save title from it.
    m_preview = KeychainStore::maskedPreview(m_key);
    refresh();
}

void KeyEntry::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The key may have been changed elsewhere while this widget was hidden.
    reloadPreview();
}

void KeyEntry::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // A minimised window keeps what the user is typing.
    if (event->spontaneous())
        return;
    // Leaving the page starts the card afresh next time, and no typed secret waits in a hidden field.
    m_field->setText(QString());
    // Cancelled along with the flag, so a confirmation still running does not fire after the
    // reset.
    m_savedTimer->cancel();
    m_justSaved = false;
    m_errorText.reset();
    // Needed even though clearing the field can trigger a refresh: that one runs before the flag
    // and error are reset, and an already empty field emits no textChanged.
    refresh();
}

void KeyEntry::reloadPreview() {
    const auto preview = KeychainStore::maskedPreview(m_key);
    // Compared before m_preview is overwritten. Going from no key to a key counts as a change, but
    // replacing a key with one that masks to the same text does not.
    const bool changed = preview != m_preview;
    m_preview = preview;
    refresh();
    // Emitted after refresh(), so a listener that looks at the entry finds it up to date.
    if (changed)
        emit previewChanged();
}

void KeyEntry::save() {
    const QString trimmed = m_field->text().trimmed();
    if (trimmed.isEmpty())
        return;
    m_errorText.reset();
    if (KeychainStore::save(trimmed, m_key)) {
        // setText also drops the field's undo history, so the secret cannot be brought back.
        m_field->setText(QString());
        m_justSaved = true;
        m_savedTimer->start(savedConfirmationDuration, [this] {
            m_justSaved = false;
            refresh();
        });
    } else {
        // On failure the typed text stays in the field for another try. A missing message and an
        // empty one both lead to the fallback text, so the error line is not left without words.
        const auto message = KeychainStore::lastErrorMessage();
        m_errorText = message && !message->isEmpty() ? *message : m_texts.fallbackError;
    }
    reloadPreview();
    refresh();
}

void KeyEntry::remove() {
    QString error;
    // The field, confirmation and old error are cleared whether or not the store succeeds; only
    // the error set afterwards depends on the result.
    const bool removed = KeychainStore::remove(m_key, &error);
    m_field->setText(QString());
    m_savedTimer->cancel();
    m_justSaved = false;
    m_errorText.reset();
    // The preview below shows what the store holds afterwards; a key that is still there says why.
    if (!removed)
        m_errorText = error;
    reloadPreview();
    refresh();
}

// Changes no state and does not write the field's text, so it can run from textChanged without
// triggering itself.
void KeyEntry::refresh() {
    const bool stored = m_preview.has_value();
    m_field->setPlaceholderText(stored ? tr("Paste a new key to replace") : m_texts.emptyPlaceholder);
    m_saveButton->setText(stored ? tr("Replace") : m_texts.saveTitle);
    m_saveButton->setEnabled(!isBlank(m_field->text()));
    m_previewRow->setVisible(stored);
    // Written even when the row is hidden, so the label does not hold on to the preview of a
    // removed key.
    m_previewLine->setText(m_preview.value_or(QString()));
    m_savedLine->setVisible(m_justSaved);
    m_errorLine->setVisible(m_errorText.has_value());
    m_errorLine->setText(m_errorText.value_or(QString()));
}

} // namespace kelvo
