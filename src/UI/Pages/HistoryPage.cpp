/*
 * Lists the stored transcripts with a search field and lets the user copy, reprocess or clear
 * them. All redrawing goes through refresh(): search edits, changes to the history, the trigger or
 * the modes, a palette switch and each fresh showing lead there. It filters the records into
 * m_filtered, drops the old rows and builds new ones, or shows a placeholder instead of the list.
 * Rows do not update themselves; their buttons and menus hold copies of the record they were built
 * from. The constructor makes its widgets before anything can call refresh(), which uses nearly
 * all of them.
 */
#include "UI/Pages/HistoryPage.h"

#include "Storage/SettingsStore.h"
#include "Storage/TranscriptHistory.h"
#include "UI/Pages/PageHeader.h"
#include "UI/Style/Icons.h"
#include "UI/Style/PageColors.h"
#include "UI/Style/PaletteFollower.h"
#include "UI/Style/Typography.h"
#include "UI/Widgets/Divider.h"
#include "UI/Widgets/MenuText.h"
#include "UI/Widgets/StyledLabel.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QShowEvent>
#include <QToolButton>
#include <QVBoxLayout>

namespace kelvo {

namespace {

enum class Glyph { magnifier, clearCircle, ellipsisCircle };

// Paints the glyph from fractions of `size`, so one drawing serves the 14, 16 and 40 pixel uses.
// The colour is baked into the pixmap, so a palette change needs a new icon.
QIcon glyphIcon(Glyph glyph, const QColor& color, int size = 16) {
    const qreal dpr = qApp ? qApp->devicePixelRatio() : 1.0;
    // The pixmap is allocated in device pixels but painted in logical ones: size 16 at a ratio of
    // 2 gives 32 x 32 real pixels while the coordinates below still run from 0 to 16.
    QPixmap pixmap(QSize(size, size) * dpr);
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    QPen pen(color, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    switch (glyph) {
    case Glyph::magnifier:
        painter.setPen(pen);
        painter.drawEllipse(QRectF(s * 0.15, s * 0.15, s * 0.5, s * 0.5));
        painter.drawLine(QPointF(s * 0.58, s * 0.58), QPointF(s * 0.85, s * 0.85));
        break;
    case Glyph::clearCircle: {
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawEllipse(QRectF(s * 0.1, s * 0.1, s * 0.8, s * 0.8));
        // The cross is cut out of the filled circle.
        painter.setCompositionMode(QPainter::CompositionMode_Clear);
        // Clear mode erases whatever the pen covers, so the black never shows; the cross becomes
        // transparent and lets the background through.
        QPen cross(Qt::black, 1.5, Qt::SolidLine, Qt::RoundCap);
        painter.setPen(cross);
        painter.drawLine(QPointF(s * 0.36, s * 0.36), QPointF(s * 0.64, s * 0.64));
        painter.drawLine(QPointF(s * 0.64, s * 0.36), QPointF(s * 0.36, s * 0.64));
        break;
    }
    case Glyph::ellipsisCircle:
        painter.setPen(pen);
        painter.drawEllipse(QRectF(s * 0.1, s * 0.1, s * 0.8, s * 0.8));
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        // Three dots around the centre: at size 16 they sit at x = 5.12, 8 and 10.88, with a
        // radius of 0.88.
        for (int i = -1; i <= 1; ++i)
            painter.drawEllipse(QPointF(s * 0.5 + i * s * 0.18, s * 0.5), s * 0.055, s * 0.055);
        break;
    }
    // Finish painting before the pixmap is handed to the icon; it must not be shared while a
    // painter is still active on it.
    painter.end();
    return QIcon(pixmap);
}

// The locale's long date with abbreviated month and no weekday ("Dec 14, 2026", "14. Dez. 2026"),
// then the short time.
QString abbreviatedDateTime(const QDateTime& date) {
    // The date is stored as a moment in time; both the date and the time shown are those of the
    // user's time zone.
    const QLocale locale;
    const QDateTime local = date.toLocalTime();
    QString pattern = locale.dateFormat(QLocale::LongFormat);
    // Four d's stand for the full weekday name. With "dddd, MMMM d, yyyy" this drops "dddd, ", and
    // the next step shortens the rest to "MMM d, yyyy". A single d, the day number, does not
    // match.
    pattern.remove(QRegularExpression(QStringLiteral("d{4}[,.]?\\s*")));
    pattern.replace(QStringLiteral("MMMM"), QStringLiteral("MMM"));
    // Trimming matters for locales that put the weekday last, where removing it can leave a space
    // at the end.
    return locale.toString(local.date(), pattern.trimmed()) + QStringLiteral(", ") +
           locale.toString(local.time(), QLocale::ShortFormat);
}

} // namespace

// The history and the settings are kept by reference and must outlive the page. `reprocess` may be
// empty; the menu actions then do nothing.
HistoryPage::HistoryPage(TranscriptHistory& history, SettingsStore& settings, Reprocess reprocess,
                         QWidget* parent)
    : QWidget(parent), m_history(history), m_settings(settings), m_reprocess(std::move(reprocess)) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(24, 24, 24, 12);
    header->addWidget(
        new PageHeader(tr("History"), tr("Your recent dictations. Stored only on this computer."), this), 1,
        Qt::AlignTop);
    m_clear = new QPushButton(tr("Clear"), this);
    // Destructive red while enabled; the disabled look stays the theme's.
    QPalette clearPalette = m_clear->palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
        clearPalette.setColor(group, QPalette::ButtonText, QColor(0xd0, 0x3a, 0x2f));
    m_clear->setPalette(clearPalette);
    m_clear->setToolTip(tr("Delete every transcript in the history"));
    // Clears at once, without asking. The rows disappear through the recordsChanged connection
    // made below, not from here.
    connect(m_clear, &QPushButton::clicked, this, [this] { m_history.clear(); });
    header->addWidget(m_clear, 0, Qt::AlignTop);
    outer->addLayout(header);

    // The search row sits on a softly filled rounded field.
    auto* searchWrap = new QWidget(this);
    auto* wrapLayout = new QHBoxLayout(searchWrap);
    wrapLayout->setContentsMargins(24, 0, 24, 12);
    m_searchRow = searchWrap;
    auto* field = new QFrame(searchWrap);
    field->setObjectName(QStringLiteral("historySearchField"));
    auto* row = new QHBoxLayout(field);
    row->setContentsMargins(10, 7, 10, 7);
    row->setSpacing(8);
    auto* magnifier = new QLabel(field);
    row->addWidget(magnifier);
    m_search = new QLineEdit(field);
    m_search->setFrame(false);
    m_search->setStyleSheet(QStringLiteral("background: transparent;"));
    m_search->setPlaceholderText(tr("Search transcripts…"));
    row->addWidget(m_search, 1);
    m_clearQuery = new QToolButton(field);
    m_clearQuery->setAutoRaise(true);
    // Registered only after the clear-query button exists, because the callback sets its icon. The
    // fill and both icons carry fixed colours, so they are made again for each palette.
    PaletteFollower::follow(field, [this, field, magnifier] {
        const QPalette palette = PageColors::inheritedPalette(field);
        QColor fill = PageColors::quaternary(palette);
        fill.setAlphaF(fill.alphaF() * 0.4);
        // The object name in the selector keeps the fill and the rounded corners on the frame
        // itself, away from the labels and buttons inside it.
        field->setStyleSheet(QStringLiteral("#historySearchField { background: %1; border-radius: 8px; }")
                                 .arg(fill.name(QColor::HexArgb)));
        magnifier->setPixmap(glyphIcon(Glyph::magnifier, PageColors::secondary(palette)).pixmap(16, 16));
        m_clearQuery->setIcon(glyphIcon(Glyph::clearCircle, PageColors::secondary(palette)));
    });
    m_clearQuery->setToolTip(tr("Clear search"));
    // Clearing the field emits textChanged, which leads to refresh(); the button needs no refresh
    // of its own.
    connect(m_clearQuery, &QToolButton::clicked, m_search, &QLineEdit::clear);
    row->addWidget(m_clearQuery);
    wrapLayout->addWidget(field);
    outer->addWidget(searchWrap);
    connect(m_search, &QLineEdit::textChanged, this, &HistoryPage::refresh);

    // Placeholder for an empty history or a search without results.
    m_placeholder = new QWidget(this);
    auto* ph = new QVBoxLayout(m_placeholder);
    ph->setContentsMargins(24, 24, 24, 24);
    ph->addStretch(1);
    m_placeholderIcon = new QLabel(m_placeholder);
    m_placeholderIcon->setAlignment(Qt::AlignCenter);
    ph->addWidget(m_placeholderIcon);
    m_placeholderTitle = StyledLabel::create(QString(),
                                             {.style = TextStyle::title,
                                              .weight = QFont::Bold,
                                              .format = Qt::PlainText}, // holds the user's search
                                             m_placeholder);
    m_placeholderTitle->setAlignment(Qt::AlignCenter);
    ph->addWidget(m_placeholderTitle);
    m_placeholderDescription = StyledLabel::create(
        QString(), {.style = TextStyle::callout, .secondary = true, .wordWrap = true}, m_placeholder);
    m_placeholderDescription->setAlignment(Qt::AlignCenter);
    ph->addWidget(m_placeholderDescription);
    ph->addStretch(2);
    outer->addWidget(m_placeholder, 1);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    m_listArea = scroll;
    m_list = new QWidget(scroll);
    m_listLayout = new QVBoxLayout(m_list);
    m_listLayout->setContentsMargins(24, 0, 24, 16);
    m_listLayout->setSpacing(0);
    scroll->setWidget(m_list);
    outer->addWidget(scroll, 1);

    // The trigger is named in the empty-history placeholder and the modes fill each row's
    // "Reprocess with" menu, so a change to either needs a redraw just as a changed history does.
    connect(&m_history, &TranscriptHistory::recordsChanged, this, &HistoryPage::refresh);
    connect(&m_settings, &SettingsStore::triggerChanged, this, &HistoryPage::refresh);
    connect(&m_settings, &SettingsStore::modesChanged, this, &HistoryPage::refresh);
    // Rows and placeholder icons are tinted from the palette: drawn again after a light/dark switch.
    PaletteFollower::follow(this, [this] { refresh(); });
}

QString HistoryPage::displayText(const TranscriptRecord& record) {
    // A cleaned text that is present but empty is still used; the raw text stands in only when
    // there is no cleaned text at all.
    return record.cleaned.value_or(record.raw);
}

std::vector<TranscriptRecord> HistoryPage::filter(const std::vector<TranscriptRecord>& records,
                                                  const QString& query) {
    // Both sides are lower-cased, so " Mail " is searched as "mail" and also finds a record made
    // with a mode called "Email". Trimming affects only the ends; inner spaces must match.
    const QString q = query.trimmed().toLower();
    if (q.isEmpty())
        return records;
    std::vector<TranscriptRecord> kept;
    for (const TranscriptRecord& record : records) {
        // The raw text is searched even where the cleaned text is shown, so a record can match on
        // a word that its row does not display.
        if (displayText(record).toLower().contains(q) || record.raw.toLower().contains(q) ||
            record.modeName.toLower().contains(q))
            kept.push_back(record);
    }
    return kept;
}

void HistoryPage::copyToClipboard(const QString& text) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(text);
}

QString HistoryPage::query() const {
    return m_search->text();
}

void HistoryPage::setQuery(const QString& query) {
    m_search->setText(query);
}

QString HistoryPage::placeholderTitle() const {
    // isHidden() tells whether the placeholder itself was hidden, whereas isVisible() would also
    // be false while the page is not on screen. The answer is therefore right before the first
    // showing too.
    return m_placeholder->isHidden() ? QString() : m_placeholderTitle->text();
}

QString HistoryPage::placeholderDescription() const {
    return m_placeholder->isHidden() ? QString() : m_placeholderDescription->text();
}

void HistoryPage::showEvent(QShowEvent* event) {
    // Each showing starts afresh (a window restored from the taskbar is not a new showing).
    if (!event->spontaneous()) {
        // Clearing reaches refresh() through textChanged only if there was a query, so the
        // explicit call below covers a field that was already empty.
        m_search->clear();
        refresh();
    }
    QWidget::showEvent(event);
}

// The actions capture copies of the texts, the record and the mode, so they still work after the
// history or the modes have changed. With a parent given, the caller must release or destroy the
// menu before that parent goes.
std::unique_ptr<QMenu> HistoryPage::makeActionsMenu(const TranscriptRecord& record, QWidget* parent) {
    auto menu = std::make_unique<QMenu>(parent);
    const QString shown = displayText(record);
    menu->addAction(tr("Copy"), [shown] { copyToClipboard(shown); });
    // Without a cleaned text, "Copy" already yields the raw text and a second entry would do the
    // same.
    if (record.cleaned) {
        const QString raw = record.raw;
        menu->addAction(tr("Copy raw transcript"), [raw] { copyToClipboard(raw); });
    }
    QMenu* reprocess = menu->addMenu(tr("Reprocess with"));
    // The modes are read once, when the menu is built. Rows pick up later changes because
    // modesChanged rebuilds them.
    for (const Mode& mode : m_settings.modes()) {
        reprocess->addAction(MenuText::literal(mode.name), this, [this, record, mode] {
            if (m_reprocess)
                m_reprocess(record, mode);
        });
    }
    return menu;
}

// Builds one row: the selectable text above a line with mode, date and buttons. The colours are
// taken from the palette now and stay fixed, which is why a light/dark switch rebuilds the rows.
QWidget* HistoryPage::makeRow(const TranscriptRecord& record, QWidget* parent) {
    const QPalette& pal = palette();
    auto* rowWidget = new QWidget(parent);
    auto* column = new QVBoxLayout(rowWidget);
    column->setContentsMargins(0, 4, 0, 4);
    column->setSpacing(4);

    auto* text = new QLabel(displayText(record), rowWidget);
    text->setWordWrap(true);
    // Dictated text may contain angle brackets or tags; as plain text it is shown letter for
    // letter.
    text->setTextFormat(Qt::PlainText);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    text->setFont(Typography::font(TextStyle::body));
    column->addWidget(text);

    auto* meta = new QHBoxLayout;
    meta->setSpacing(6);
    const QColor secondary = PageColors::secondary(pal);
    const StyledLabel::Options metaText{.style = TextStyle::caption2, .color = secondary};
    // The user names the modes: plain text.
    meta->addWidget(StyledLabel::create(
        record.modeName, {.style = TextStyle::caption2, .color = secondary, .format = Qt::PlainText},
        rowWidget));
    meta->addWidget(StyledLabel::create(QStringLiteral("·"), metaText, rowWidget));
    const QString date = abbreviatedDateTime(record.date);
    meta->addWidget(StyledLabel::create(date, metaText, rowWidget));
    meta->addStretch(1);

    auto* copy = new QToolButton(rowWidget);
    copy->setAutoRaise(true);
    copy->setIcon(Icons::icon(IconRole::copy, secondary, 14));
    copy->setToolTip(tr("Copy"));
    copy->setObjectName(QStringLiteral("copyButton"));
    const QString shown = displayText(record);
    connect(copy, &QToolButton::clicked, this, [shown] { copyToClipboard(shown); });
    meta->addWidget(copy);

    auto* more = new QToolButton(rowWidget);
    more->setAutoRaise(true);
    more->setIcon(glyphIcon(Glyph::ellipsisCircle, secondary, 14));
    more->setToolTip(tr("More actions"));
    more->setObjectName(QStringLiteral("moreButton"));
    more->setPopupMode(QToolButton::InstantPopup);
    more->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; }"));
    // The menu's parent is the button, which deletes it together with the row. setMenu() does not
    // take ownership, and keeping the unique_ptr would delete the menu at the end of this method.
    QMenu* menu = makeActionsMenu(record, more).release();
    more->setMenu(menu);
    meta->addWidget(more);
    column->addLayout(meta);
    return rowWidget;
}

void HistoryPage::refresh() {
    const auto& records = m_history.records();
    const bool empty = records.empty();
    m_clear->setEnabled(!empty);
    m_searchRow->setVisible(!empty);
    // Tests the untrimmed text, so a query of spaces still offers the button although it filters
    // nothing out.
    m_clearQuery->setVisible(!m_search->text().isEmpty());
    m_filtered = filter(records, m_search->text());

    // takeAt() hands over the layout item, which is deleted here, while its widget is deleted
    // later. The stretch at the end has no widget, hence the check.
    while (QLayoutItem* item = m_listLayout->takeAt(0)) {
        // Later, not now: a row's own menu may be what triggered this refresh.
        if (QWidget* widget = item->widget()) {
            widget->hide();
            // Detached at once, so the old rows are no longer children of the list while they wait
            // for deletion.
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        delete item;
    }

    if (empty) {
        m_placeholderIcon->setPixmap(
            Icons::pixmap(IconRole::history, 40, PageColors::secondary(palette()), devicePixelRatioF()));
        m_placeholderTitle->setText(tr("No dictations yet"));
        m_placeholderDescription->setText(
            tr("Dictate with %1, then it shows up here.").arg(m_settings.trigger().displayText()));
    } else if (m_filtered.empty()) {
        m_placeholderIcon->setPixmap(
            glyphIcon(Glyph::magnifier, PageColors::secondary(palette()), 40).pixmap(40, 40));
        m_placeholderTitle->setText(tr("No Results for “%1”").arg(m_search->text()));
        m_placeholderDescription->setText(tr("Check the spelling or try a new search."));
    }
    // Exactly one of the placeholder and the list is shown. An empty history is told apart from a
    // search without hits above, by the texts set.
    const bool showList = !empty && !m_filtered.empty();
    m_placeholder->setVisible(!showList);
    m_listArea->setVisible(showList);
    if (!showList)
        return;

    for (size_t i = 0; i < m_filtered.size(); ++i) {
        // Dividers go between rows only: three records give two dividers.
        if (i > 0) {
            m_listLayout->addWidget(new Divider(m_list));
        }
        m_listLayout->addWidget(makeRow(m_filtered[i], m_list));
    }
    // Takes up the spare height, so a short list stays at the top instead of being spread over the
    // page.
    m_listLayout->addStretch(1);
}

} // namespace kelvo
