#pragma once

#include "Permissions/SetupItem.h"

#include <QWidget>

class QLabel;
class QPushButton;

namespace kelvo {

class Keycap;
class ProminentButton;

// One row of "what works on this desktop": a state mark, the title with its status word (and the
// shortcut's keys), one sentence that wraps, the line to copy where there is one, and at most one
// action — prominent while the row needs it, a plain button otherwise.
class SetupRow : public QWidget {
    Q_OBJECT
public:
    explicit SetupRow(QWidget* parent = nullptr);

    void setItem(const SetupItem& item);
    const SetupItem& item() const { return m_item; }
    // What went wrong when the action ran (empty hides it).
    void setError(const QString& error);
    // The action's button shows "Copied" until the row changes.
    void markCopied();

    QLabel* titleLabel() const { return m_title; }
    QLabel* statusLabel() const { return m_status; }
    QLabel* sentenceLabel() const { return m_sentence; }
    QLabel* configLineLabel() const { return m_configLine; }
    QLabel* errorLabel() const { return m_error; }
    Keycap* keycap() const { return m_keys; }
    // The visible action button, or null when the row has none.
    QPushButton* actionButton() const;

signals:
    void actionRequested();

private:
    void repaintMarks();

    SetupItem m_item;
    QLabel* m_icon = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_status = nullptr;
    Keycap* m_keys = nullptr;
    ProminentButton* m_primary = nullptr;
    QPushButton* m_secondary = nullptr;
    QLabel* m_sentence = nullptr;
    QLabel* m_configLine = nullptr;
    QLabel* m_error = nullptr;
};

} // namespace kelvo
