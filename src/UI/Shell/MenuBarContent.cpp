/*
 * Builds the tray panel's widgets once in the constructor and from then on refreshes them from a
 * MenuPanelState. Data flows one way: setState stores the state, writes it into the widgets and
 * calls rebuildRecent when the recent rows have to be made anew. What the user does travels the
 * other way as signals, and m_state stays as it is until a new state is passed in. m_updating
 * links the two directions by marking changes that setState makes itself, so they are not reported
 * as the user's. Icon and text colours are fixed when they are applied, so a palette change runs
 * the refresh again.
 */
#include "UI/Shell/MenuBarContent.h"

#include "UI/Shell/ShellRules.h"
#include "UI/Style/Icons.h"
#include "UI/Style/PaletteFollower.h"
#include "UI/Style/Typography.h"
#include "UI/Widgets/ActionRow.h"
#include "UI/Widgets/StyledLabel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace kelvo {

namespace {

// These three stay the same in light and dark themes, unlike the greys from textColor, which come
// from the palette.
const QColor readyGreen(52, 168, 83);
const QColor recordingRed(230, 57, 50);
const QColor warningOrange(240, 140, 0);

// The palette is read at the moment of the call, so the colour does not follow a later light/dark
// switch; whatever was tinted with it must be tinted again.
QColor textColor(const QWidget* w, double opacity) {
    QColor c = w->palette().color(QPalette::WindowText);
    c.setAlphaF(opacity);
    return c;
}

// Keeps the alpha, which textColor relies on for its greys: readyGreen gives
// "rgba(52,168,83,1.00)". The plain %4 marker formats without the system locale, so the decimal
// sign is a point even where the user's language writes a comma, which would break the style
// sheet.
QString colorCss(const QColor& c) {
    return QStringLiteral("rgba(%1,%2,%3,%4)")
        .arg(c.red())
        .arg(c.green())
        .arg(c.blue())
        .arg(c.alphaF(), 0, 'f', 2);
}

// A plain HLine is drawn in the foreground colour, which the style sheet sets here. The
// translucent grey comes from no palette, so dividers need no new tint after a theme switch.
QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("color: rgba(127,127,127,0.35);"));
    return line;
}

// The caller connects the signal and places the button in a layout. The disabled rule serves
// "Transcribe a file…", which setState disables while a file is being transcribed.
QPushButton* flatButton(const QString& text, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setFlat(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setFont(Typography::font(TextStyle::callout, QFont::Normal));
    b->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 2px 0; text-align: left; }"
                                    "QPushButton:hover { text-decoration: underline; }"
                                    "QPushButton:disabled { color: rgba(127,127,127,0.6); }"));
    return b;
}

} // namespace

MenuBarContent::MenuBarContent(QWidget* parent) : QWidget(parent) {
    // With the width fixed, the adjustSize at the end of setState can only change the height.
    setFixedWidth(panelWidth);
    setAutoFillBackground(true);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(12);

    // Header.
    auto* header = new QHBoxLayout;
    header->setSpacing(6);
    header->addWidget(Icons::label(
        IconRole::mark, 18, [](const QPalette& palette) { return palette.color(QPalette::WindowText); },
        this));
    header->addWidget(
        StyledLabel::create(QStringLiteral("Voxtrel"), {.style = TextStyle::headline, .opacity = 1.0}, this));
    header->addStretch(1);
    m_readiness = StyledLabel::create(QString(), {.style = TextStyle::caption, .opacity = 0.6}, this);
    header->addWidget(m_readiness);
    column->addLayout(header);

    // Setup row, only while something on the Permissions page's list is left to set up; it names
    // what and opens that page.
    m_setupRow =
        new ActionRow(IconRole::warningFill, warningOrange, QStringLiteral("Finish setup"), QString(), this);
    connect(m_setupRow, &QAbstractButton::clicked, this, &MenuBarContent::setupRequested);
    column->addWidget(m_setupRow);
    column->addWidget(divider(this));

    // Mode picker.
    auto* modeColumn = new QVBoxLayout;
    modeColumn->setSpacing(6);
    modeColumn->addWidget(
        StyledLabel::create(QStringLiteral("MODE"), {.style = TextStyle::caption2, .opacity = 0.6}, this));
    m_modePicker = new QComboBox(this);
    m_modePicker->setAccessibleName(QStringLiteral("Mode"));
    m_modePicker->setFont(Typography::font(TextStyle::callout, QFont::Normal));
    // QComboBox::activated comes from a user's choice, even of the entry already selected, and not
    // from setCurrentIndex. The mode's id travels as item data, so the signal does not depend on
    // the order or names of the entries.
    connect(m_modePicker, &QComboBox::activated, this, [this](int index) {
        if (!m_updating && index >= 0)
            emit modeSelected(m_modePicker->itemData(index).toUuid());
    });
    modeColumn->addWidget(m_modePicker);
    m_modeSummary = StyledLabel::create(
        QString(), {.style = TextStyle::caption2, .opacity = 0.45, .format = Qt::PlainText}, this);
    m_modeSummary->setWordWrap(false);
    modeColumn->addWidget(m_modeSummary);
    column->addLayout(modeColumn);
    column->addWidget(divider(this));

    // Status line.
    auto* status = new QHBoxLayout;
    status->setSpacing(6);
    m_statusIcon = new QLabel(this);
    m_statusIcon->setFixedSize(16, 16);
    // Aligned to the top so that the icon stays beside the first line when a long error wraps.
    status->addWidget(m_statusIcon, 0, Qt::AlignTop);
    m_statusText = new QLabel(this);
    m_statusText->setTextFormat(Qt::PlainText); // errors quote what went wrong elsewhere
    m_statusText->setFont(Typography::font(TextStyle::callout, QFont::Normal));
    m_statusText->setWordWrap(true);
    status->addWidget(m_statusText, 1);
    column->addLayout(status);
    // While a dictation runs it can be stopped from here as well as with Esc (which the desktop may
    // keep for itself).
    m_cancelDictation = flatButton(QStringLiteral("Cancel dictation"), this);
    connect(m_cancelDictation, &QPushButton::clicked, this, &MenuBarContent::cancelDictationRequested);
    column->addWidget(m_cancelDictation);
    // The last dictation's problem stays until the next dictation or until it is dismissed here.
    m_dismissError = flatButton(QStringLiteral("Dismiss"), this);
    connect(m_dismissError, &QPushButton::clicked, this, &MenuBarContent::dismissErrorRequested);
    column->addWidget(m_dismissError);
    column->addWidget(divider(this));

    // Recent dictations.
    auto* recentTitle = new QHBoxLayout;
    recentTitle->addWidget(
        StyledLabel::create(QStringLiteral("RECENT"), {.style = TextStyle::caption2, .opacity = 0.6}, this));
    recentTitle->addStretch(1);
    m_seeAll = new QPushButton(QStringLiteral("See all"), this);
    m_seeAll->setFlat(true);
    m_seeAll->setCursor(Qt::PointingHandCursor);
    m_seeAll->setFont(Typography::font(TextStyle::caption2, QFont::Normal));
    m_seeAll->setStyleSheet(
        QStringLiteral("QPushButton { border: none; color: palette(link); padding: 0; }"));
    connect(m_seeAll, &QPushButton::clicked, this, &MenuBarContent::seeAllRequested);
    recentTitle->addWidget(m_seeAll);
    column->addLayout(recentTitle);
    m_emptyHistory = StyledLabel::create(QStringLiteral("No dictations yet."),
                                         {.style = TextStyle::caption, .opacity = 0.6}, this);
    column->addWidget(m_emptyHistory);
    // Left empty here; rebuildRecent fills it, and its place in the column keeps the rows between
    // the title and the divider.
    m_recentList = new QVBoxLayout;
    m_recentList->setSpacing(2);
    column->addLayout(m_recentList);
    column->addWidget(divider(this));

    // File, taskbar, open / quit.
    m_transcribeFile = flatButton(QStringLiteral("Transcribe a file…"), this);
    connect(m_transcribeFile, &QPushButton::clicked, this, &MenuBarContent::transcribeFileRequested);
    column->addWidget(m_transcribeFile);
    m_setupCheck = flatButton(QStringLiteral("Check my setup…"), this);
    connect(m_setupCheck, &QPushButton::clicked, this, &MenuBarContent::setupCheckRequested);
    column->addWidget(m_setupCheck);
    m_showInTaskbar = new QCheckBox(QStringLiteral("Show in taskbar"), this);
    m_showInTaskbar->setFont(Typography::font(TextStyle::callout, QFont::Normal));
    // Unlike activated, toggled also fires when setChecked changes the box from code. Without the
    // m_updating test, setState would send the app's own setting back to it as a user's choice.
    connect(m_showInTaskbar, &QCheckBox::toggled, this, [this](bool on) {
        if (!m_updating)
            emit showInTaskbarToggled(on);
    });
    column->addWidget(m_showInTaskbar);
    auto* bottom = new QHBoxLayout;
    auto* open = flatButton(QStringLiteral("Open Voxtrel…"), this);
    connect(open, &QPushButton::clicked, this, &MenuBarContent::openMainRequested);
    bottom->addWidget(open);
    bottom->addStretch(1);
    auto* quit = flatButton(QStringLiteral("Quit"), this);
    connect(quit, &QPushButton::clicked, this, &MenuBarContent::quitRequested);
    bottom->addWidget(quit);
    column->addLayout(bottom);

    // Shown until the app passes in a real state: "Loading…", no setup row, no modes, and the idle
    // hint for Alt+Space.
    MenuPanelState initial;
    initial.shortcut = QStringLiteral("Alt+Space");
    m_state.modelReady = true; // force a first full refresh
    // Has to come after all the widgets are made, since setState and rebuildRecent use their
    // pointers unchecked.
    setState(initial);
    // Icons and the readiness colour are tinted from the palette: again after a light/dark switch.
    PaletteFollower::follow(this, [this] {
        // setState only enables or disables this button and never touches its icon, so the icon is
        // tinted here.
        m_transcribeFile->setIcon(Icons::icon(IconRole::transcribeFile, textColor(this, 0.85)));
        // The argument is m_state itself, so the assignment inside changes nothing and the recent
        // texts compare equal; the call only applies the colours again.
        setState(m_state);
        // Needed because setState skips existing rows whose texts are unchanged, and their copy
        // icons would keep the old tint.
        rebuildRecent();
    });
}

void MenuBarContent::setState(const MenuPanelState& state) {
    // Compared before m_state is overwritten, or the lists would always be equal. Unchanged rows
    // are kept rather than remade on each phase change. The second test makes the first call build
    // the section, and also repeats the cheap rebuild while the history is empty.
    const bool recentChanged = state.recent != m_state.recent || m_recentButtons.isEmpty();
    m_state = state;
    // Stays set until all widgets are written; an early return added in between would leave the
    // picker and the check box mute.
    m_updating = true;

    m_readiness->setText(state.modelReady ? QStringLiteral("Ready") : QStringLiteral("Loading…"));
    m_readiness->setStyleSheet(
        QStringLiteral("color: %1;").arg(colorCss(state.modelReady ? readyGreen : textColor(this, 0.6))));
    m_setupRow->setDetail(state.setupMissing);
    m_setupRow->setVisible(!state.setupMissing.isEmpty());

    m_modePicker->clear();
    for (const auto& mode : state.modes)
        m_modePicker->addItem(mode.name, mode.id);
    // findData gives -1 when the selected id is not among the modes, which leaves the picker with
    // nothing selected instead of showing a wrong mode.
    m_modePicker->setCurrentIndex(m_modePicker->findData(state.selectedModeID));
    m_modeSummary->setText(state.selectedModeSummary);
    m_modeSummary->setVisible(!state.selectedModeSummary.isEmpty());

    ShellRules::StatusLine line =
        ShellRules::statusLine(state.phase, state.errorMessage, state.shortcut, state.shortcutProblem,
                               state.shortcutBehaviour, state.escapeCancels);
    // A kept problem replaces whatever statusLine chose for idle, a shortcut problem included.
    // Once lastProblem is empty again, the shortcut problem or the hint comes back. In other
    // phases the live status wins and "Dismiss" is hidden.
    const bool problemKept = state.phase == HUDPhase::idle && !state.lastProblem.isEmpty();
    if (problemKept)
        line = {IconRole::warning, ShellRules::Tint::orange, state.lastProblem};
    const QColor tint = line.tint == ShellRules::Tint::red      ? recordingRed
                        : line.tint == ShellRules::Tint::orange ? warningOrange
                                                                : textColor(this, 0.6);
    m_statusIcon->setPixmap(Icons::pixmap(line.icon, 16, tint, devicePixelRatioF()));
    m_statusText->setText(line.text);
    m_cancelDictation->setVisible(isBusy(state.phase));
    m_dismissError->setVisible(problemKept);

    if (recentChanged)
        rebuildRecent();
    m_transcribeFile->setEnabled(!state.fileTranscribing);
    m_showInTaskbar->setChecked(state.showInTaskbar);
    m_updating = false;
    // Rows were shown, hidden or rewrapped above, so the panel's height has to be fitted again.
    adjustSize();
}

// Works from m_state, so setState must store the new state before calling it.
void MenuBarContent::rebuildRecent() {
    // deleteLater rather than delete, because a rebuild can be set off while a row's own clicked
    // signal is still being delivered.
    for (QPushButton* b : std::as_const(m_recentButtons))
        b->deleteLater();
    m_recentButtons.clear();
    const bool empty = m_state.recent.isEmpty();
    m_emptyHistory->setVisible(empty);
    m_seeAll->setVisible(!empty);
    for (const QString& text : m_state.recent) {
        auto* row = new QPushButton(this);
        row->setFlat(true);
        row->setCursor(Qt::PointingHandCursor);
        row->setToolTip(QStringLiteral("Click to copy"));
        // The button has no text of its own, only child labels, so a screen reader needs the full
        // transcript as its name.
        row->setAccessibleName(text);
        row->setStyleSheet(
            QStringLiteral("QPushButton { border: none; border-radius: 5px; padding: 3px 2px; }"
                           "QPushButton:hover { background: rgba(127,127,127,0.15); }"));
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(2, 2, 2, 2);
        auto* textLabel = new QLabel(row);
        textLabel->setTextFormat(Qt::PlainText); // a transcript, never markup
        const QFont font = Typography::font(TextStyle::callout, QFont::Normal);
        textLabel->setFont(font);
        QString oneLine = text;
        // A transcript may span several lines, while the row is only one line high.
        oneLine.replace(QLatin1Char('\n'), QLatin1Char(' '));
        // The 28 is the column's left and right margins of 14; a further 30 is held back within
        // the row, which also carries the copy icon. That leaves 300 - 28 - 30 = 242 px for the
        // text.
        textLabel->setText(QFontMetrics(font).elidedText(oneLine, Qt::ElideRight, panelWidth - 28 - 30));
        // The labels cover the button, so mouse events have to pass through them for the whole row
        // to react.
        textLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
        layout->addWidget(textLabel, 1);
        auto* copyIcon = new QLabel(row);
        copyIcon->setPixmap(Icons::pixmap(IconRole::copy, 11, textColor(this, 0.6), devicePixelRatioF()));
        copyIcon->setAttribute(Qt::WA_TransparentForMouseEvents);
        layout->addWidget(copyIcon);
        // QPushButton takes its size hint from its own text and icon, not from a layout inside it,
        // so the height for the label is set by hand: one text line plus 8 px, of which the
        // layout's margins use 4.
        row->setMinimumHeight(QFontMetrics(font).height() + 8);
        // Captures the full text by value, so the copy has the line breaks and the part the label
        // cut off, and does not depend on m_state, which may have changed by then.
        connect(row, &QPushButton::clicked, this, [this, text] { emit copyRequested(text); });
        m_recentList->addWidget(row);
        m_recentButtons << row;
    }
}

} // namespace kelvo
