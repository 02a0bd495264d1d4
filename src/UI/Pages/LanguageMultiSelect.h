#pragma once

#include <QStringList>
#include <QWidget>

#include <functional>

class QLabel;
class QMenu;
class QToolButton;

namespace kelvo {

class FlowChips;

// The spoken-languages picker: chips of the selected languages in selection order (or "Any
// language"), and an "Add" menu listing every coded language with a check on the selected ones.
// Choosing a language hands its code to the toggle callback; the owner updates the selection.
class LanguageMultiSelect : public QWidget {
    Q_OBJECT
public:
    explicit LanguageMultiSelect(std::function<void(const QString&)> onToggle, QWidget* parent = nullptr);

    void setSelected(const QStringList& codes);
    const QStringList& selected() const { return m_selected; }

    // The chip texts shown (empty while "Any language" shows).
    QStringList chipTexts() const;
    bool showsAnyLanguage() const;
    QMenu* menu() const { return m_menu; }
    QToolButton* addButton() const { return m_add; }

private:
    void rebuildMenu();

    std::function<void(const QString&)> m_onToggle;
    QStringList m_selected;
    FlowChips* m_chips = nullptr;
    QLabel* m_any = nullptr;
    QToolButton* m_add = nullptr;
    QMenu* m_menu = nullptr;
};

} // namespace kelvo
