#pragma once

#include "Models/Mode.h"
#include "Models/TranscriptRecord.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QToolButton;
class QVBoxLayout;
class QWidget;

namespace kelvo {

class SettingsStore;
class TranscriptHistory;

// The "History" page: the recent transcripts, searchable, each with copy and reprocess actions, and
// a button that empties the history. It changes the history only by clearing it; reprocessing goes
// through the callback (the application state's reprocess).
class HistoryPage : public QWidget {
    Q_OBJECT
public:
    using Reprocess = std::function<void(const TranscriptRecord&, const Mode&)>;

    HistoryPage(TranscriptHistory& history, SettingsStore& settings, Reprocess reprocess,
                QWidget* parent = nullptr);

    // The cleaned text, else the raw text.
    static QString displayText(const TranscriptRecord& record);
    // The records whose display text, raw text or mode name contains the trimmed, lower-cased
    // query; all of them for a blank query. Order is kept.
    static std::vector<TranscriptRecord> filter(const std::vector<TranscriptRecord>& records,
                                                const QString& query);
    // Puts `text` on the clipboard as plain text, replacing what was there.
    static void copyToClipboard(const QString& text);

    QString query() const;
    void setQuery(const QString& query);
    const std::vector<TranscriptRecord>& filtered() const { return m_filtered; }

    QPushButton* clearButton() const { return m_clear; }
    // The search row (hidden while the history is empty) and its field.
    QWidget* searchRow() const { return m_searchRow; }
    QLineEdit* searchField() const { return m_search; }
    QToolButton* clearQueryButton() const { return m_clearQuery; }
    // The placeholder title and description shown instead of the list (empty when the list shows).
    QString placeholderTitle() const;
    QString placeholderDescription() const;
    // The "More actions" menu of a record, built the way its row builds it.
    std::unique_ptr<QMenu> makeActionsMenu(const TranscriptRecord& record, QWidget* parent = nullptr);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    QWidget* makeRow(const TranscriptRecord& record, QWidget* parent);

    TranscriptHistory& m_history;
    SettingsStore& m_settings;
    Reprocess m_reprocess;
    std::vector<TranscriptRecord> m_filtered;

    QPushButton* m_clear = nullptr;
    QWidget* m_searchRow = nullptr;
    QLineEdit* m_search = nullptr;
    QToolButton* m_clearQuery = nullptr;
    QWidget* m_placeholder = nullptr;
    QLabel* m_placeholderIcon = nullptr;
    QLabel* m_placeholderTitle = nullptr;
    QLabel* m_placeholderDescription = nullptr;
    QWidget* m_listArea = nullptr;
    QWidget* m_list = nullptr;
    QVBoxLayout* m_listLayout = nullptr;
};

} // namespace kelvo
