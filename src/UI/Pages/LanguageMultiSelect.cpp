/*
 * Shows a list of language codes as chips and offers a menu to change it, without ever changing
 * the list itself. setSelected() is the one way in: it stores the codes, turns them into names and
 * rebuilds the menu's checks. A menu choice only calls m_onToggle, so nothing changes on screen
 * until the owner calls setSelected() with the new list.
 */
#include "UI/Pages/LanguageMultiSelect.h"

#include "Models/DictationLanguage.h"
#include "UI/Style/PageColors.h"
#include "UI/Style/PaletteFollower.h"
#include "UI/Widgets/FlowChips.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QToolButton>

namespace kelvo {

namespace {

QIcon plainIcon(bool plus, const QColor& color) {
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    if (plus) {
        painter.drawEllipse(QRectF(1.5, 1.5, 13, 13));
        painter.drawLine(QPointF(8, 5), QPointF(8, 11));
        painter.drawLine(QPointF(5, 8), QPointF(11, 8));
    } else {
        painter.drawPolyline(QPolygonF({QPointF(3.5, 8.5), QPointF(6.5, 11.5), QPointF(12.5, 4.5)}));
    }
    return QIcon(pixmap);
}

} // namespace

LanguageMultiSelect::LanguageMultiSelect(std::function<void(const QString&)> onToggle, QWidget* parent)
    : QWidget(parent), m_onToggle(std::move(onToggle)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    m_chips = new FlowChips(this);
    row->addWidget(m_chips);
    m_any = new QLabel(tr("Any language"), this);
    PageColors::followTextColor(m_any, &PageColors::secondary);
    row->addWidget(m_any);
    row->addStretch(1);
    m_add = new QToolButton(this);
    m_add->setAutoRaise(true);
    m_add->setText(tr("Add"));
    // The colour is painted into the pixmap, so the icon has to be drawn again when the palette
    // changes.
    PaletteFollower::follow(
        m_add, [this] { m_add->setIcon(plainIcon(true, PageColors::accent(m_add->palette()))); });
    m_add->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_add->setPopupMode(QToolButton::InstantPopup);
    m_add->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; }"));
    m_menu = new QMenu(m_add);
    m_add->setMenu(m_menu);
    row->addWidget(m_add);
    // Starts with nothing selected, which also fills the menu for the first time.
    setSelected({});
}

// Names follow the order of the codes, not of the language list. A code with no match yields no
// chip but stays in m_selected, so a list of unknown codes alone shows "Any language". The toggle
// callback is not called from here.
void LanguageMultiSelect::setSelected(const QStringList& codes) {
    m_selected = codes;
    QStringList names;
    for (const QString& code : codes) {
        for (const DictationLanguage& language : DictationLanguage::all()) {
            if (language.code == code) {
                names << language.name;
                break;
            }
        }
    }
    m_chips->setItems(names);
    m_chips->setVisible(!names.isEmpty());
    m_any->setVisible(names.isEmpty());
    rebuildMenu();
}

// isHidden() tells whether the chips were hidden explicitly. isVisible() would also be false while
// a parent is not yet shown, and would give a wrong answer then.
QStringList LanguageMultiSelect::chipTexts() const {
    return m_chips->isHidden() ? QStringList() : m_chips->items();
}

bool LanguageMultiSelect::showsAnyLanguage() const {
    return !m_any->isHidden();
}

void LanguageMultiSelect::rebuildMenu() {
    m_menu->clear();
    const QIcon check = plainIcon(false, palette().color(QPalette::WindowText));
    for (const DictationLanguage& language : DictationLanguage::all()) {
        // The entry without a code stands for no particular language, so there is nothing to
        // toggle.
        if (!language.code)
            continue;
        const QString code = *language.code;
        QAction* action = m_menu->addAction(language.name, this, [this, code] {
            if (m_onToggle)
                m_onToggle(code);
        });
        if (m_selected.contains(code))
            action->setIcon(check);
    }
}

} // namespace kelvo
