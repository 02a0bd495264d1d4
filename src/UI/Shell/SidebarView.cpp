/*
 * A list widget whose rows carry their page as item data, so rows are found and reported by page
 * and not by position. The constructor fills the rows, then connects the selection to pageChosen
 * and tints the icons from the palette. A user's choice leaves as pageChosen, while setCurrentPage
 * moves the selection silently. The badge is a flag on the Permissions item that BadgeDelegate
 * reads when it paints.
 */
#include "UI/Shell/SidebarView.h"

#include "UI/Style/Icons.h"
#include "UI/Style/PaletteFollower.h"
#include "UI/Style/Typography.h"

#include <QPainter>
#include <QStyledItemDelegate>

namespace kelvo {

namespace {

// Holds the MainPage as an int, or -1 for a heading. An item without this data would read as 0 and
// pass the >= 0 tests as a page, so each new heading must set -1.
constexpr int pageRole = Qt::UserRole + 1;
constexpr int badgeRole = Qt::UserRole + 2;

// Draws the "!" badge at the trailing end of a row.
class BadgeDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        // The normal row goes first so that the badge lies over its background and selection.
        QStyledItemDelegate::paint(painter, option, index);
        if (!index.data(badgeRole).toBool())
            return;
        // The view paints its rows with one painter, so the pen, brush and font must not leak into
        // the next row.
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const int d = 16;
        // For a row 200 wide and 28 high at the origin, right() is 199 and the centre is at y 13,
        // so the circle starts at x 175, y 5.
        const QRect badge(option.rect.right() - d - 8, option.rect.center().y() - d / 2, d, d);
        painter->setPen(Qt::NoPen);
        painter->setBrush(QColor(230, 57, 50));
        painter->drawEllipse(badge);
        painter->setPen(Qt::white);
        QFont f = Typography::font(TextStyle::caption, QFont::Bold);
        painter->setFont(f);
        painter->drawText(badge, Qt::AlignCenter, QStringLiteral("!"));
        painter->restore();
    }
    // Raises low rows to 28 pixels, which leaves room for the 16 pixel badge; a hint of 34 stays
    // 34.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize s = QStyledItemDelegate::sizeHint(option, index);
        s.setHeight(std::max(s.height(), 28));
        return s;
    }
};

} // namespace

SidebarView::SidebarView(QWidget* parent) : QListWidget(parent) {
    setItemDelegate(new BadgeDelegate(this));
    setFrameShape(QFrame::NoFrame);
    setIconSize(QSize(16, 16));
    setFont(Typography::font(TextStyle::body));
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setStyleSheet(QStringLiteral("QListWidget { background: transparent; outline: 0; }"
                                 "QListWidget::item { border-radius: 6px; padding: 2px 6px; }"
                                 "QListWidget::item:selected { background: palette(highlight);"
                                 " color: palette(highlighted-text); }"));
    auto addPage = [&](MainPage page) {
        // Passing the list as parent appends the item and gives the list ownership, so the order
        // of the calls is the order of the rows.
        auto* item = new QListWidgetItem(mainPageTitle(page), this);
        item->setData(pageRole, static_cast<int>(page));
    };
    for (MainPage page : {MainPage::home, MainPage::modes, MainPage::history, MainPage::usage})
        addPage(page);
    auto* section = new QListWidgetItem(QStringLiteral("Configuration"), this);
    // Without flags the heading can be neither selected nor clicked.
    section->setFlags(Qt::NoItemFlags);
    section->setFont(Typography::font(TextStyle::caption, QFont::DemiBold));
    section->setForeground(QColor(127, 127, 127));
    section->setData(pageRole, -1);
    for (MainPage page : {MainPage::dictionary, MainPage::keys, MainPage::settings, MainPage::permissions})
        addPage(page);
    connect(this, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item) {
        // The item is null when the list loses its current row.
        if (item && item->data(pageRole).toInt() >= 0)
            emit pageChosen(static_cast<MainPage>(item->data(pageRole).toInt()));
    });
    // The page icons in the text colour, tinted again after a light/dark switch.
    PaletteFollower::follow(this, [this] {
        const QColor iconColor = palette().color(QPalette::WindowText);
        for (int i = 0; i < count(); ++i) {
            const int page = item(i)->data(pageRole).toInt();
            if (page >= 0)
                item(i)->setIcon(Icons::icon(mainPageIcon(static_cast<MainPage>(page)), iconColor));
        }
    });
}

QListWidgetItem* SidebarView::itemFor(MainPage page) const {
    for (int i = 0; i < count(); ++i)
        if (item(i)->data(pageRole).toInt() == static_cast<int>(page))
            return item(i);
    return nullptr;
}

void SidebarView::setCurrentPage(MainPage page) {
    if (QListWidgetItem* it = itemFor(page); it && it != currentItem()) {
        // Keeps currentItemChanged from firing, so a page set by the program is not sent back as
        // pageChosen. The highlight still moves, because the selection model is a separate object
        // that is not blocked.
        const QSignalBlocker block(this);
        setCurrentItem(it);
    }
}

// Falls back to Home while no row is current.
MainPage SidebarView::currentPage() const {
    const QListWidgetItem* it = currentItem();
    return it ? static_cast<MainPage>(it->data(pageRole).toInt()) : MainPage::home;
}

void SidebarView::setPermissionsBadge(bool shown) {
    m_badge = shown;
    // Changing the item's data makes the view repaint the row, which is when the delegate picks up
    // the flag.
    if (QListWidgetItem* it = itemFor(MainPage::permissions))
        it->setData(badgeRole, shown);
}

QList<MainPage> SidebarView::rowOrder() const {
    QList<MainPage> order;
    for (int i = 0; i < count(); ++i)
        if (const int page = item(i)->data(pageRole).toInt(); page >= 0)
            order << static_cast<MainPage>(page);
    return order;
}

} // namespace kelvo
