#pragma once

#include "Storage/KeychainStore.h"
#include "UI/Widgets/OneShotTimer.h"

#include <QWidget>

#include <memory>
#include <optional>

class QLineEdit;
class QPushButton;

namespace kelvo {

class StatusLine;

// The key part of a key card: a masked field with Save/Replace, the stored key's masked preview
// with Remove, the timed "saved" confirmation and the last save error.
//
// Typed secrets live only in the field: a successful save empties it, and nothing here logs them.
class KeyEntry : public QWidget {
    Q_OBJECT
public:
    struct Texts {
        QString emptyPlaceholder; // field placeholder when no key is stored
        QString saveTitle;        // button title when no key is stored ("Save", "Save key")
        QString savedText;        // the confirmation after a save
        QString fallbackError;    // shown when the store gives no reason
    };

    KeyEntry(KeychainStore::Key key, Texts texts, OneShotTimer::Factory timers, QWidget* parent = nullptr);

    // Trims the typed text and stores it; empty text does nothing.
    void save();
    // Deletes the stored key and clears the field, the preview, the confirmation and the error.
    void remove();
    // Re-reads the masked preview from the store.
    void reloadPreview();

    const std::optional<QString>& preview() const { return m_preview; }
    const std::optional<QString>& errorText() const { return m_errorText; }
    bool justSaved() const { return m_justSaved; }

    QLineEdit* field() const { return m_field; }
    QPushButton* saveButton() const { return m_saveButton; }
    QPushButton* removeButton() const { return m_removeButton; }

    static constexpr std::chrono::milliseconds savedConfirmationDuration{2000};

signals:
    void previewChanged();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void refresh();

    KeychainStore::Key m_key;
    Texts m_texts;
    std::unique_ptr<OneShotTimer> m_savedTimer;
    std::optional<QString> m_preview;
    std::optional<QString> m_errorText;
    bool m_justSaved = false;

    QLineEdit* m_field = nullptr;
    QPushButton* m_saveButton = nullptr;
    QWidget* m_previewRow = nullptr;
    StatusLine* m_previewLine = nullptr;
    QPushButton* m_removeButton = nullptr;
    StatusLine* m_savedLine = nullptr;
    StatusLine* m_errorLine = nullptr;
};

} // namespace kelvo
