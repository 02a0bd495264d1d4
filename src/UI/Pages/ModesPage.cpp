/*
 * Shows the modes as a list beside an editor for the one that is open. m_editingID ties the two
 * halves together: a click on a row, a button or a show or hide of the page changes it through
 * setEditingID, which redraws the rows and then has syncEditor swap the editor. Data comes back
 * through the store: the editor and the buttons write there, and its change signals rebuild the
 * list from what it now holds. Saves can therefore re-enter these methods while they run, which is
 * why the order of steps in syncEditor and the signal blocker in rebuildList matter.
 */
#include "UI/Pages/ModesPage.h"

#include "Storage/SettingsStore.h"
#include "UI/Pages/ModeEditor.h"
#include "UI/Pages/PageHeader.h"
#include "UI/Style/Icons.h"
#include "UI/Style/PageColors.h"
#include "UI/Style/PaletteFollower.h"
#include "UI/Style/Typography.h"
#include "UI/Widgets/Divider.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QScrollArea>
#include <QShowEvent>
#include <QStackedWidget>
#include <QTextDocument>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace kelvo {

namespace {

constexpr int listIconSize = 18;

// Small line drawings for the list and its buttons, in the given colour.
enum class Glyph { textLines, plus, duplicate, minus };

// The pixmap holds size times dpr real pixels, but drawing stays in logical units once the ratio
// is set: at size 18 and dpr 2 it is 36 pixels wide and s is still 18. Shapes are fractions of s,
// so they scale with the size, while the pen stays 1.6 units wide.
QIcon glyphIcon(Glyph glyph, const QColor& color, int size, qreal dpr) {
    QPixmap pixmap(QSize(size, size) * dpr);
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(color, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    const qreal s = size;
    switch (glyph) {
    case Glyph::textLines:
        // Odd lines stop short to look like the ragged edge of a paragraph. At size 18 the lines
        // sit at y = 4.5, 7.56, 10.62 and 13.68 and end at x = 15.3 or 11.16.
        for (int i = 0; i < 4; ++i) {
            const qreal y = s * (0.25 + 0.17 * i);
            painter.drawLine(QPointF(s * 0.15, y), QPointF(s * (i % 2 ? 0.62 : 0.85), y));
        }
        break;
    case Glyph::plus:
        painter.drawLine(QPointF(s * 0.5, s * 0.2), QPointF(s * 0.5, s * 0.8));
        painter.drawLine(QPointF(s * 0.2, s * 0.5), QPointF(s * 0.8, s * 0.5));
        break;
    case Glyph::minus:
        painter.drawLine(QPointF(s * 0.2, s * 0.5), QPointF(s * 0.8, s * 0.5));
        break;
    case Glyph::duplicate:
        painter.drawRoundedRect(QRectF(s * 0.15, s * 0.15, s * 0.5, s * 0.5), 2, 2);
        painter.setBrush(Qt::transparent);
        painter.drawRoundedRect(QRectF(s * 0.35, s * 0.35, s * 0.5, s * 0.5), 2, 2);
        // The plus is centred on 0.6, the middle of the front square, which runs from 0.35 to
        // 0.85.
        painter.drawLine(QPointF(s * 0.6, s * 0.48), QPointF(s * 0.6, s * 0.72));
        painter.drawLine(QPointF(s * 0.48, s * 0.6), QPointF(s * 0.72, s * 0.6));
        break;
    }
    return QIcon(pixmap);
}

// The button shows no text, so the help string serves both as the tool tip and as the name a
// screen reader speaks.
QToolButton* makeListButton(QWidget* parent, Glyph glyph, const QString& help) {
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setToolTip(help);
    button->setAccessibleName(help);
    button->setIcon(
        glyphIcon(glyph, parent->palette().color(QPalette::WindowText), 16, parent->devicePixelRatioF()));
    button->setIconSize(QSize(16, 16));
    return button;
}

} // namespace

ModesPage::ModesPage(SettingsStore& settings, OneShotTimer::Factory timers, QWidget* parent)
    : QWidget(parent), m_settings(settings), m_timers(std::move(timers)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* header =
        new PageHeader(tr("Modes"),
                       tr("A mode decides what happens to your words after Voxtrel hears them. Pick the "
                          "active one (★) from the tray before you dictate."),
                       this);
    header->setContentsMargins(24, 24, 24, 24);
    layout->addWidget(header);
    layout->addWidget(new Divider(this));

    auto* split = new QHBoxLayout;
    split->setSpacing(0);
    layout->addLayout(split, 1);

    auto* listPane = new QWidget(this);
    listPane->setObjectName(QStringLiteral("modeList"));
    listPane->setMinimumWidth(210);
    listPane->setMaximumWidth(250);
    auto* listLayout = new QVBoxLayout(listPane);
    listLayout->setContentsMargins(0, 0, 0, 0);
    listLayout->setSpacing(0);
    m_list = new QListWidget(listPane);
    m_list->setFrameShape(QFrame::NoFrame);
    // A long summary is clipped at the pane's edge rather than scrolling the whole list sideways.
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setIconSize(QSize(listIconSize, listIconSize));
    m_list->setSpacing(1);
    // A light selection keeps the rows' own text colours readable.
    PaletteFollower::follow(m_list, [this] {
        // The format must be HexArgb, since the default form of name() drops the alpha and would
        // give a solid bar. An alpha of 0.22 comes out as 38 in front of the colour, as in
        // #38rrggbb.
        QColor selection = PageColors::accent(PageColors::inheritedPalette(m_list));
        selection.setAlphaF(0.22);
        m_list->setStyleSheet(QStringLiteral("QListWidget::item { border-radius: 6px; }"
                                             "QListWidget::item:selected { background: %1; }")
                                  .arg(selection.name(QColor::HexArgb)));
    });
    listLayout->addWidget(m_list, 1);
    listLayout->addWidget(new Divider(listPane));
    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(8, 8, 8, 8);
    buttons->setSpacing(12);
    m_add = makeListButton(listPane, Glyph::plus, tr("New mode"));
    m_duplicate = makeListButton(listPane, Glyph::duplicate, tr("Duplicate"));
    m_delete = makeListButton(listPane, Glyph::minus, tr("Delete"));
    buttons->addWidget(m_add);
    buttons->addWidget(m_duplicate);
    buttons->addWidget(m_delete);
    buttons->addStretch(1);
    listLayout->addLayout(buttons);
    split->addWidget(listPane);

    split->addWidget(new Divider(this, Qt::Vertical));

    m_editorPane = new QStackedWidget(this);
    m_editorPane->setObjectName(QStringLiteral("editor"));
    m_placeholder = new QWidget(m_editorPane);
    m_placeholder->setObjectName(QStringLiteral("editorPlaceholder"));
    {
        auto* placeholderLayout = new QVBoxLayout(m_placeholder);
        placeholderLayout->addStretch(1);
        auto* icon = new QLabel(m_placeholder);
        PaletteFollower::follow(icon, [icon] {
            icon->setPixmap(Icons::pixmap(IconRole::modes, 40, PageColors::secondary(icon->palette()),
                                          icon->devicePixelRatioF()));
        });
        icon->setAlignment(Qt::AlignCenter);
        auto* title = new QLabel(tr("Select a mode"), m_placeholder);
        title->setFont(Typography::font(TextStyle::title, QFont::Bold));
        title->setAlignment(Qt::AlignCenter);
        placeholderLayout->addWidget(icon);
        placeholderLayout->addWidget(title);
        placeholderLayout->addStretch(1);
    }
    m_editorScroll = new QScrollArea(m_editorPane);
    // Lets the editor widget follow the width of the pane instead of keeping its own size.
    m_editorScroll->setWidgetResizable(true);
    m_editorScroll->setFrameShape(QFrame::NoFrame);
    m_editorPane->addWidget(m_placeholder);
    m_editorPane->addWidget(m_editorScroll);
    split->addWidget(m_editorPane, 1);

    connect(m_add, &QToolButton::clicked, this, [this] { addMode(); });
    connect(m_duplicate, &QToolButton::clicked, this, [this] { duplicateSelected(); });
    connect(m_delete, &QToolButton::clicked, this, [this] { deleteSelected(); });
    // The row carries its mode's id in UserRole. Having no current item closes the editor.
    connect(m_list, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item) {
        setEditingID(item ? std::optional<QUuid>(item->data(Qt::UserRole).toUuid()) : std::nullopt);
    });
    // The open editor's own saves arrive here as well. The list is redrawn to show a new name or
    // summary, while syncEditor leaves an editor alone whose mode still exists.
    connect(&m_settings, &SettingsStore::modesChanged, this, [this] {
        rebuildList();
        syncEditor();
    });
    // A change of the active mode only moves the star, so the editor is not involved.
    connect(&m_settings, &SettingsStore::selectedModeIDChanged, this, [this] { rebuildList(); });

    // The rows' icons and colours come from the palette: rebuilt after a light/dark switch.
    PaletteFollower::follow(this, [this] { rebuildList(); });
    syncEditor();
}

ModesPage::~ModesPage() {
    // The editor saves as it goes; it must do so while this page can still take the change signals.
    disconnect(&m_settings, nullptr, this, nullptr);
    // Left to QWidget, the editor would be destroyed only after this class's members are gone.
    // With the signals cut first, its last save cannot run syncEditor while m_editor still points
    // at a half-destroyed object.
    delete m_editor;
    m_editor = nullptr;
}

void ModesPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // hideEvent clears the id when the page is left, so coming back passes this test and opens the
    // active mode. Restoring a minimised window is spontaneous and keeps what was open.
    if (!event->spontaneous() && !m_editingID)
        setEditingID(m_settings.selectedModeID());
}

void ModesPage::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Minimising the window is not leaving the page: the open mode stays open.
    if (event->spontaneous())
        return;
    // Leaving the page closes the editor (which saves); coming back opens the active mode.
    setEditingID(std::nullopt);
}

// The id is stored before the two calls because both read it. The early return makes a repeated
// request for the open mode free, with no rebuild and no new editor.
void ModesPage::setEditingID(const std::optional<QUuid>& id) {
    if (id == m_editingID)
        return;
    m_editingID = id;
    rebuildList();
    syncEditor();
}

void ModesPage::addMode() {
    Mode mode;
    mode.id = QUuid::createUuid();
    mode.name = tr("New Mode");
    mode.transcriptionModel = TranscriptionModel::parakeetV3;
    mode.aiProvider = AIProvider::none;
    mode.autoInsert = true;
    mode.isCommand = false;
    mode.pressReturnAfterInsert = false;
    mode.autoTone = false;
    mode.removeFillers = false;
    mode.tidyText = false;
    // The mode must be in the store before it is opened: syncEditor looks the id up there and
    // would show the placeholder if it found nothing.
    m_settings.upsert(mode);
    setEditingID(mode.id);
}

void ModesPage::duplicateSelected() {
    if (!m_editingID)
        return;
    // Unsaved edits of the open mode go into the copy too.
    if (m_editor)
        m_editor->flush();
    // Read only after the flush, which can change the stored modes.
    const auto& modes = m_settings.modes();
    const auto it =
        std::find_if(modes.begin(), modes.end(), [&](const Mode& m) { return m.id == *m_editingID; });
    if (it == modes.end())
        return;
    // A copy by value, because the upsert below changes the list that the iterator points into. It
    // needs its own id, since rows, editor and deletion tell modes apart by id alone. A mode
    // called Notes gives Notes copy, and duplicating that gives Notes copy copy.
    Mode copy = *it;
    copy.id = QUuid::createUuid();
    copy.name += tr(" copy");
    m_settings.upsert(copy);
    setEditingID(copy.id);
}

void ModesPage::deleteSelected() {
    if (!m_editingID)
        return;
    // Deletion comes before the switch to another mode, so the editor is torn down when its mode
    // is already gone and does not write it back.
    m_settings.deleteMode(*m_editingID);
    const auto& modes = m_settings.modes();
    // Opens the first remaining mode, not the neighbour: with A, B and C, deleting C opens A, and
    // deleting A opens B.
    setEditingID(modes.empty() ? std::nullopt : std::optional<QUuid>(modes.front().id));
}

void ModesPage::rebuildList() {
    // Without the blocker, clear() would report that no item is current, and the handler would
    // take that as a wish to close the open editor. It also keeps the reselection below silent.
    const QSignalBlocker blocker(m_list);
    m_list->clear();
    const QColor secondary = PageColors::secondary(palette());
    const QIcon plainIcon = glyphIcon(Glyph::textLines, secondary, listIconSize, devicePixelRatioF());
    const QIcon aiIcon = Icons::icon(IconRole::sparkles, PageColors::purple(), listIconSize);
    const QColor accent = PageColors::accent(palette());
    for (const Mode& mode : m_settings.modes()) {
        // Active and open are separate states: the star marks the mode used for dictation, the
        // highlight marks the one in the editor.
        const bool active = mode.id == m_settings.selectedModeID();
        auto* item = new QListWidgetItem(m_list);
        item->setData(Qt::UserRole, mode.id);
        // The item has no text of its own, as the visible words live in the row widget, so the
        // name is given to assistive tools here.
        item->setData(Qt::AccessibleTextRole, mode.name);
        // Tool tips guess the format like labels do; the summary quotes the user's own words.
        item->setToolTip(Qt::convertFromPlainText(mode.summary(), Qt::WhiteSpaceNormal));

        // Icon, then the name with the active star above the summary.
        auto* row = new QWidget(m_list);
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(8, 5, 8, 5);
        rowLayout->setSpacing(8);
        auto* icon = new QLabel(row);
        icon->setFixedWidth(listIconSize);
        icon->setPixmap((mode.aiProvider == AIProvider::none ? plainIcon : aiIcon)
                            .pixmap(QSize(listIconSize, listIconSize), devicePixelRatioF()));
        rowLayout->addWidget(icon, 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(1);
        auto* nameRow = new QHBoxLayout;
        nameRow->setSpacing(4);
        auto* name = new QLabel(mode.name, row);
        // The name is typed by the user: one containing <b> shows those characters instead of
        // turning bold.
        name->setTextFormat(Qt::PlainText);
        nameRow->addWidget(name);
        if (active) {
            auto* star = new QLabel(QStringLiteral("★"), row);
            star->setFont(Typography::font(TextStyle::caption2));
            PageColors::setTextColor(star, accent);
            nameRow->addWidget(star);
        }
        nameRow->addStretch(1);
        texts->addLayout(nameRow);
        auto* summary = new QLabel(mode.summary(), row);
        summary->setTextFormat(Qt::PlainText);
        summary->setFont(Typography::font(TextStyle::caption2));
        PageColors::setTextColor(summary, secondary);
        texts->addWidget(summary);
        rowLayout->addLayout(texts, 1);
        // Measured once the row is filled, because the list takes the row's height from the item
        // and not from the widget laid over it.
        item->setSizeHint(row->sizeHint());
        m_list->setItemWidget(item, row);
        // clear() dropped the selection, so the open mode's row is picked again. If no mode has
        // that id, no row is selected.
        if (m_editingID && mode.id == *m_editingID)
            m_list->setCurrentItem(item);
    }
    // The number of modes may have changed, and the delete button depends on it.
    refreshButtons();
}

// Delete needs at least two modes, so that the last one stays. deleteSelected does not check the
// count itself and relies on the button being disabled.
void ModesPage::refreshButtons() {
    m_duplicate->setEnabled(m_editingID.has_value());
    m_delete->setEnabled(m_editingID.has_value() && m_settings.modes().size() >= 2);
}

// Brings the editor in line with m_editingID and the store. It may be called at any time: when the
// open editor already belongs to the right mode it is kept, along with typing not yet saved.
void ModesPage::syncEditor() {
    // Returns a pointer into the store's list, good only until that list changes, so it is a
    // lambda that can be run again.
    const auto findEditing = [this]() -> const Mode* {
        if (!m_editingID)
            return nullptr;
        for (const Mode& mode : m_settings.modes())
            if (mode.id == *m_editingID)
                return &mode;
        return nullptr;
    };
    const Mode* editing = findEditing();
    if (m_editor && (!editing || m_editor->mode().id != editing->id)) {
        // Tearing down the old editor saves its changes (unless its mode is gone); the save changes
        // the list and may come back here, so look the mode up again afterwards.
        ModeEditor* old = m_editor;
        // Cleared before the delete, so that a nested call triggered by the save does not meet the
        // dying editor. Such a call may already create the new one, which is why the creation
        // below first checks that m_editor is still null.
        m_editor = nullptr;
        // Takes the editor back from the scroll area, which otherwise owns it.
        m_editorScroll->takeWidget();
        delete old;
        editing = findEditing();
    }
    if (!m_editor && editing) {
        m_editor = new ModeEditor(m_settings, *editing, m_timers);
        connect(m_editor, &ModeEditor::openKeysRequested, this, &ModesPage::openKeysRequested);
        // The editor was created without a parent; from here the scroll area owns it.
        m_editorScroll->setWidget(m_editor);
    }
    // The placeholder covers both cases without an editor: no id set, or an id that no stored mode
    // has.
    m_editorPane->setCurrentWidget(m_editor ? static_cast<QWidget*>(m_editorScroll) : m_placeholder);
}

} // namespace kelvo
