#pragma once

#include "Models/WordReplacement.h"

#include <QDialog>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <vector>

class QDialog;
class QPushButton;
class QVBoxLayout;

namespace kelvo {

class SettingsStore;

// The "Dictionary & Snippets" page: the dictionary fixes grouped by their correct spelling, and the
// snippets. Every edit writes through to the settings store at once; the page rebuilds itself from
// the store whenever its lists change elsewhere (word training, onboarding).
class DictionaryPage : public QWidget {
    Q_OBJECT
public:
    // Builds the "Teach a word" sheet for the page; the page shows it modally and deletes it once
    // it closes.
    using TrainerFactory = std::function<QDialog*(QWidget* parent)>;

    explicit DictionaryPage(SettingsStore& settings, QWidget* parent = nullptr);

    // Without a factory the "Teach a word" button stays disabled.
    void setTrainerFactory(TrainerFactory factory);

    // One representative entry per distinct `to` (compared exactly), in order of first occurrence.
    static std::vector<WordReplacement> wordGroups(const std::vector<WordReplacement>& list);
    // Every entry whose `to` equals `to` exactly, in list order.
    static std::vector<WordReplacement> variants(const std::vector<WordReplacement>& list, const QString& to);
    // "New word", else "New word 2", "New word 3", … — the first not used as any entry's `to`.
    static QString nextWordName(const std::vector<WordReplacement>& list);

    // The page's edits; each writes the store's fixes.
    void addWord();
    void addVariant(const QString& to);
    void deleteGroup(const QString& to);
    void setFrom(const QUuid& id, const QString& from);
    // Gives every entry of the representative's group the new spelling.
    void setTarget(const QUuid& representativeID, const QString& to);

    // Whether the "Teach a word" sheet is open.
    bool showTrainer() const { return m_trainer && m_trainer->isVisible(); }
    void openTrainer();

    QPushButton* teachButton() const { return m_teachButton; }
    QPushButton* addWordButton() const { return m_addWordButton; }
    QPushButton* addSnippetButton() const { return m_addSnippetButton; }
    // Expands or collapses a group's row; rows start collapsed.
    void setExpanded(const QString& to, bool expanded);
    bool isExpanded(const QString& to) const { return m_expanded.contains(to); }

private:
    void refresh();
    void rebuildWords();
    void rebuildSnippets();
    void buildWords();
    void buildSnippets();
    QWidget* makeGroupRow(const WordReplacement& representative, QWidget* parent);
    QWidget* makeSnippetRow(const QUuid& id, QWidget* parent);
    void writeReplacements(std::vector<WordReplacement> list);

    SettingsStore& m_settings;
    TrainerFactory m_trainerFactory;
    QPointer<QDialog> m_trainer; // the open "Teach a word" sheet
    // While the page writes a text as typed, the store's change signal must not rebuild the field
    // under the user's cursor.
    bool m_writing = false;
    QSet<QString> m_expanded;
    QVBoxLayout* m_wordsLayout = nullptr;
    QVBoxLayout* m_snippetsLayout = nullptr;
    QWidget* m_wordsBody = nullptr;
    QWidget* m_snippetsBody = nullptr;
    QPushButton* m_teachButton = nullptr;
    QPushButton* m_addWordButton = nullptr;
    QPushButton* m_addSnippetButton = nullptr;
};

} // namespace kelvo
