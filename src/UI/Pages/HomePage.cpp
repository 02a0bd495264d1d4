/*
 * Builds the start page of the main window as a column of cards, then keeps it in step with the
 * application state. The build methods run once from the constructor, in display order. After
 * that, change signals lead to refresh(), refreshFile() or refreshRecent(), which read the whole
 * state again and set texts and visibility instead of tracking what changed. Checklist and recent
 * rows are thrown away and rebuilt. User actions go to AppState and their results come back
 * through those same signals. The highlight and the drop outline are painted by small widgets that
 * hold references to members of the page, so whoever changes such a member must also ask for a
 * repaint.
 */
#include "UI/Pages/HomePage.h"

#include "AppState/AppState.h"
#include "Hotkey/TriggerMonitor.h"
#include "Permissions/PermissionsManager.h"
#include "Permissions/SetupList.h"
#include "Storage/SettingsStore.h"
#include "Storage/TranscriptHistory.h"
#include "UI/Pages/ScrollingPage.h"
#include "UI/Style/Icons.h"
#include "UI/Style/PageColors.h"
#include "UI/Style/PaletteFollower.h"
#include "UI/Style/Typography.h"
#include "UI/Widgets/Card.h"
#include "UI/Widgets/Divider.h"
#include "UI/Widgets/Keycap.h"
#include "UI/Widgets/StatusLine.h"
#include "UI/Widgets/StyledLabel.h"
#include "UI/Widgets/Tag.h"
#include "UI/Widgets/TriggerKeycap.h"

#include <QApplication>
#include <QClipboard>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEasingCurve>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSystemTrayIcon>
#include <QToolButton>
#include <QVariantAnimation>

#include <algorithm>

namespace kelvo {

namespace {

// Shows text between double asterisks in bold, the asterisks dropped.
QString boldRuns(const QString& text) {
    // Escaping comes first, so a < or & in the text can't turn into markup; the asterisks survive
    // it. Splitting on the double asterisks leaves the bold parts at odd indexes: "a **b** c"
    // gives "a ", "b", " c" and so "a <b>b</b> c". A marker without its partner makes the rest of
    // the text bold.
    const QStringList parts = text.toHtmlEscaped().split(QStringLiteral("**"));
    QString html;
    for (int i = 0; i < parts.size(); ++i)
        html += i % 2 ? QStringLiteral("<b>%1</b>").arg(parts[i]) : parts[i];
    return html;
}

QProgressBar* spinner(QWidget* parent) {
    auto* bar = new QProgressBar(parent);
    // An empty range puts a Qt progress bar into its busy state, which moves without showing a
    // percentage. None of the waits shown with it has a known length here.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedSize(36, 8);
    return bar;
}

// Paints the highlight border and the moving light band over the file card, never taking clicks.
class HighlightOverlay : public QWidget {
public:
    // The three values are held by reference, not copied: the page animates its own members and
    // calls update(), and the next paint reads them. They must therefore outlive every paint of
    // this widget, so don't pass temporaries.
    HighlightOverlay(QWidget* parent, const bool& on, const double& x, const double& opacity)
        : QWidget(parent), m_on(on), m_x(x), m_opacity(opacity) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        // The overlay lies on top of the whole card, so it must not fill its own background or the
        // card's contents would disappear beneath it.
        setAttribute(Qt::WA_NoSystemBackground);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        if (!m_on)
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setOpacity(m_opacity);
        // Inset by half of the 1.5 pixel border pen, so that the stroke falls fully inside the
        // widget instead of being cut at its edges.
        const QRectF box = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
        QPainterPath shape;
        shape.addRoundedRect(box, 12, 12);
        // Keeps the light band inside the card's rounded corners while it sweeps past them.
        painter.setClipPath(shape);
        const double bandWidth = width() / 2.0;
        // Maps m_x from -1..1 to a path that starts and ends outside the card. For a width of 600
        // the band is 300 wide: at -1 its centre is 300 - 900 = -600 and it covers -750 to -450,
        // at 0 it sits in the middle, and at 1 it covers 1050 to 1350. Both ends of the sweep are
        // thus invisible.
        const double centre = width() / 2.0 + width() * m_x * 1.5;
        const QRectF band(centre - bandWidth / 2, 0, bandWidth, height());
        // The gradient runs corner to corner and is transparent at both ends, so the band looks
        // slanted and has no hard edge.
        QLinearGradient gradient(band.topLeft(), band.bottomRight());
        gradient.setColorAt(0, QColor(255, 255, 255, 0));
        gradient.setColorAt(0.5, QColor(255, 255, 255, 115));
        gradient.setColorAt(1, QColor(255, 255, 255, 0));
        painter.setPen(Qt::NoPen);
        painter.setBrush(gradient);
        painter.drawRoundedRect(band, 12, 12);
        QColor border = PageColors::accent(palette());
        // This alpha is multiplied by the painter's opacity set above, so the border fades
        // together with the band: at opacity 0.5 it is drawn at 0.275.
        border.setAlphaF(0.55);
        // The clip path runs along the middle of the border line. Left on, it would cut away the
        // outer half of the stroke.
        painter.setClipping(false);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(border, 1.5));
        painter.drawRoundedRect(box, 12, 12);
    }

private:
    const bool& m_on;
    const double& m_x;
    const double& m_opacity;
};

// The dashed outline showing where to drop a file.
class DropZone : public QWidget {
public:
    // Holds a reference to the page's flag; setDropTargeted() changes the flag and then requests
    // the repaint.
    DropZone(QWidget* parent, const bool& targeted) : QWidget(parent), m_targeted(targeted) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor accent = PageColors::accent(palette());
        QColor fill = accent;
        fill.setAlphaF(0.08);
        QColor stroke = m_targeted ? accent : palette().color(QPalette::WindowText);
        // Idle, the outline is the text colour at about a quarter strength (0.62 * 0.4 = 0.248).
        // With a file over the card it is the full accent colour, with a faint fill.
        if (!m_targeted)
            stroke.setAlphaF(0.62 * 0.4);
        QPen pen(stroke, 1.5);
        // Qt measures dash patterns in pen widths, not pixels. Dividing by the 1.5 pen width gives
        // dashes and gaps of 5 pixels; a change of pen width has to be made here too.
        pen.setDashPattern({5 / 1.5, 5 / 1.5});
        painter.setPen(pen);
        painter.setBrush(m_targeted ? QBrush(fill) : Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 8, 8);
    }

private:
    const bool& m_targeted;
};

// Our own outline around a text box: the style's frame vanishes against a dark palette. Follows
// palette changes.
void outlineTextBox(QAbstractScrollArea* box) {
    box->setFrameShape(QFrame::NoFrame);
    PaletteFollower::follow(box, [box] {
        // The widget's own class name is the selector, for example "QPlainTextEdit { … }", so the
        // border does not spread to child widgets of other classes, as a rule without a selector
        // would. The colour is written with its alpha part, since a plain #RRGGBB name would lose
        // any transparency.
        box->setStyleSheet(
            QStringLiteral("%1 { border: 1px solid %2; border-radius: 6px; padding: 2px; }")
                .arg(QString::fromLatin1(box->metaObject()->className()),
                     PageColors::tertiary(PageColors::inheritedPalette(box)).name(QColor::HexArgb)));
    });
}

} // namespace

// The timer factory is called at once in the initialiser list, so it has to be callable. It is
// used for this one timer and not kept.
HomePage::HomePage(AppState& app, OneShotTimer::Factory timers, QWidget* parent)
    : QWidget(parent), m_app(app), m_highlightTimer(timers()) {
    const ScrollingPage frame(this, 20, 640);
    QWidget* column = frame.content();
    QVBoxLayout* layout = frame.layout();

    // The order of these calls is the order of the cards on screen. All of them must have run
    // before the first refresh, because the refresh methods use the widgets without checking for
    // null.
    buildHeader(layout);
    buildBanner(layout);
    m_lastProblem = new StatusLine(column);
    m_lastProblem->setIcon(IconRole::warningFill);
    m_lastProblem->setStyle(PageColors::orange(), TextStyle::callout);
    // The last problem stays until the next dictation or until the user has read it.
    m_dismissProblem = new QPushButton(tr("Dismiss"), column);
    m_dismissProblem->setFlat(true);
    // Only the state is changed here. The row disappears when lastErrorChanged brings refresh()
    // round again.
    connect(m_dismissProblem, &QPushButton::clicked, this, [this] { m_app.clearLastError(); });
    auto* problemRow = new QHBoxLayout;
    problemRow->addWidget(m_lastProblem, 1);
    problemRow->addWidget(m_dismissProblem, 0, Qt::AlignTop);
    layout->addLayout(problemRow);
    buildReadyCard(layout);
    buildTryCard(layout);
    buildFileCard(layout);
    buildChecklist(layout);
    buildRecentCard(layout);

    PermissionsManager& permissions = m_app.permissions();
    SettingsStore& settings = m_app.settings();
    // The braced list works because these signals share one member pointer type. A signal with
    // another signature needs its own connect call.
    for (auto signal :
         {&AppState::modelReadyChanged, &AppState::modelErrorChanged, &AppState::lastErrorChanged})
        connect(&m_app, signal, this, &HomePage::refresh);
    // File transcription changes update just the file card, so they don't rebuild the checklist or
    // touch the other cards.
    for (auto signal : {&AppState::fileTranscribingChanged, &AppState::fileTranscriptNameChanged,
                        &AppState::fileTranscriptResultChanged, &AppState::fileTranscriptErrorChanged,
                        &AppState::fileTranscriptCancelledChanged})
        connect(&m_app, signal, this, &HomePage::refreshFile);
    connect(&m_app, &AppState::highlightFileCardChanged, this, &HomePage::playHighlight);
    connect(&permissions, &PermissionsManager::microphoneStatusChanged, this, &HomePage::refresh);
    connect(&permissions, &PermissionsManager::accessibilityTrustedChanged, this, &HomePage::refresh);
    connect(&permissions, &PermissionsManager::accessibilityProblemChanged, this, &HomePage::refresh);
    connect(&permissions, &PermissionsManager::capabilitiesChanged, this, &HomePage::refresh);
    connect(&permissions, &PermissionsManager::microphoneDeviceChanged, this, &HomePage::refresh);
    connect(&m_app, &AppState::shortcutProblemsChanged, this, &HomePage::refresh);
    for (auto signal : {&SettingsStore::triggerChanged, &SettingsStore::shortcutBehaviourChanged,
                        &SettingsStore::selectedModeIDChanged, &SettingsStore::modesChanged})
        connect(&settings, signal, this, &HomePage::refresh);
    connect(&m_app.history(), &TranscriptHistory::recordsChanged, this, &HomePage::refreshRecent);
    // These first calls bring the widgets in line with state that existed before the connections
    // were made, since no signal will repeat it.
    refresh();
    refreshFile();
    // The checklist rows and the drop icon take their tints from the palette when drawn: after a
    // light/dark switch they are drawn again (this also draws them the first time).
    PaletteFollower::follow(this, [this] {
        refreshChecklist();
        setDropTargeted(m_dropTargeted);
    });
    refreshRecent();
}

HomePage::~HomePage() = default;

void HomePage::buildHeader(QVBoxLayout* layout) {
    // Children are created under the widget that owns the layout, so Qt's parent ownership deletes
    // them along with the page.
    QWidget* parent = layout->parentWidget();
    auto* top = new QHBoxLayout();
    top->setSpacing(14);
    top->addWidget(Icons::logo(56, parent));
    auto* titles = new QVBoxLayout();
    titles->setSpacing(2);
    titles->addWidget(StyledLabel::create(
        tr("Voxtrel"), {.style = TextStyle::largeTitle, .weight = QFont::Bold, .wordWrap = true}, parent));
    titles->addWidget(StyledLabel::create(
        tr("Turn your voice into text, anywhere on your computer."),
        {.style = TextStyle::headline, .weight = QFont::Normal, .secondary = true, .wordWrap = true},
        parent));
    top->addLayout(titles, 1);
    layout->addLayout(top);
    auto* tags = new QHBoxLayout();
    tags->setSpacing(8);
    tags->addWidget(new Tag(tr("100% offline"), IconRole::permissions, PageColors::green(), parent));
    tags->addWidget(new Tag(tr("Free"), IconRole::gift, QColor(0x2f, 0x7c, 0xf6), parent));
    tags->addWidget(new Tag(tr("100+ languages"), IconRole::globe, PageColors::purple(), parent));
    tags->addStretch(1);
    layout->addLayout(tags);
}

void HomePage::buildBanner(QVBoxLayout* layout) {
    auto* card = new Card(layout->parentWidget());
    m_banner = card;
    auto* row = new QHBoxLayout();
    row->setSpacing(12);
    // Spinner and warning icon share one place in the row. refresh() shows the spinner while the
    // model is being set up and the icon together with Retry after a failure.
    m_bannerSpinner = spinner(card);
    m_bannerIcon = Icons::label(IconRole::warningFill, 20, PageColors::orange(), card);
    row->addWidget(m_bannerSpinner, 0, Qt::AlignVCenter);
    row->addWidget(m_bannerIcon, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    m_bannerTitle = StyledLabel::create(
        QString(), {.style = TextStyle::body, .weight = QFont::Medium, .wordWrap = true}, card);
    m_bannerDetail = StyledLabel::create(
        QString(),
        {.style = TextStyle::caption, .secondary = true, .wordWrap = true, .format = Qt::PlainText}, card);
    texts->addWidget(m_bannerTitle);
    texts->addWidget(m_bannerDetail);
    row->addLayout(texts, 1);
    m_retry = new QPushButton(tr("Retry"), card);
    row->addWidget(m_retry, 0, Qt::AlignVCenter);
    card->contentLayout()->addLayout(row);
    layout->addWidget(card);
    // Nothing is updated directly on a click: the banner changes when loadModel() leads to a model
    // signal and refresh() runs.
    connect(m_retry, &QPushButton::clicked, this, [this] { m_app.loadModel(); });
}

void HomePage::buildReadyCard(QVBoxLayout* layout) {
    m_readyCard = new Card(layout->parentWidget());
    Card* card = m_readyCard;
    QVBoxLayout* body = card->contentLayout();
    body->setSpacing(12);
    auto* title = new QHBoxLayout();
    title->addWidget(Icons::label(IconRole::checkCircle, 24, PageColors::green(), card));
    title->addWidget(StyledLabel::create(tr("Ready to dictate"),
                                         {.style = TextStyle::title, .weight = QFont::Bold, .wordWrap = true},
                                         card),
                     1);
    body->addLayout(title);

    auto* keys = new QHBoxLayout();
    keys->setSpacing(6);
    // Starts with the current shortcut; refresh() replaces it whenever the setting changes.
    m_triggerKeycap = new TriggerKeycap(m_app.settings().trigger(), card);
    keys->addWidget(m_triggerKeycap);
    m_triggerAction = StyledLabel::create(
        tr("start / stop"), {.style = TextStyle::body, .secondary = true, .wordWrap = true}, card);
    m_triggerAction->setObjectName(QStringLiteral("triggerAction"));
    keys->addWidget(m_triggerAction);
    keys->addSpacing(16);
    // Esc where it cancels from any app; elsewhere the tray's Cancel or `voxtrel --cancel`.
    m_escapeKeycap = new Keycap(QStringLiteral("esc"), std::nullopt, card);
    keys->addWidget(m_escapeKeycap);
    m_cancelText = StyledLabel::create(tr("cancel"),
                                       {.style = TextStyle::body, .secondary = true, .wordWrap = true}, card);
    m_cancelText->setObjectName(QStringLiteral("cancelText"));
    keys->addWidget(m_cancelText);
    keys->addStretch(1);
    body->addLayout(keys);

    auto* mode = new QVBoxLayout();
    mode->setSpacing(2);
    mode->addWidget(StyledLabel::create(
        tr("Active mode"), {.style = TextStyle::callout, .secondary = true, .wordWrap = true}, card));
    // Plain text, so that markup characters in a mode's name or summary appear as written instead
    // of being interpreted. Both labels are filled by refresh().
    m_modeName = StyledLabel::create(
        QString(), {.style = TextStyle::headline, .wordWrap = true, .format = Qt::PlainText}, card);
    m_modeSummary = StyledLabel::create(
        QString(),
        {.style = TextStyle::caption, .secondary = true, .wordWrap = true, .format = Qt::PlainText}, card);
    mode->addWidget(m_modeName);
    mode->addWidget(m_modeSummary);
    body->addLayout(mode);

    // Adds a small heading with a paragraph under it to the card. It captures locals by reference,
    // so it must not be kept beyond this method.
    const auto tip = [&](const QString& heading, const QString& text) {
        auto* column = new QVBoxLayout();
        column->setSpacing(2);
        column->addWidget(StyledLabel::create(
            heading,
            {.style = TextStyle::caption, .weight = QFont::DemiBold, .secondary = true, .wordWrap = true},
            card));
        QLabel* detail = StyledLabel::create(
            boldRuns(text), {.style = TextStyle::caption, .secondary = true, .wordWrap = true}, card);
        // boldRuns() returns HTML, so the label has to read it as rich text; as plain text it
        // would show the tags themselves.
        detail->setTextFormat(Qt::RichText);
        column->addWidget(detail);
        body->addLayout(column);
    };
    tip(tr("Voice commands"),
        tr("Dictate one of these on its own: **“scratch that”** removes your last dictation "
           "· **“new line”** / **“new paragraph”** · **“send it”** presses Return."));
    tip(tr("Good to know"),
        tr("**As spoken** instantly removes fillers and fixes names (Claude, ChatGPT…) — no AI · Set "
           "**Translate "
           "to** a language per mode under **Modes** · Track your dictation under **Usage**."));
    layout->addWidget(card);
}

void HomePage::buildTryCard(QVBoxLayout* layout) {
    m_tryCard = new Card(layout->parentWidget());
    Card* card = m_tryCard;
    QVBoxLayout* body = card->contentLayout();
    auto* heading = new QHBoxLayout();
    heading->addWidget(Icons::label(IconRole::sparkles, 16, &PageColors::accent, card));
    heading->addWidget(
        StyledLabel::create(tr("Try it here"), {.style = TextStyle::headline, .wordWrap = true}, card), 1);
    body->addLayout(heading);
    // Left empty here because the instruction depends on the shortcut and on how it behaves;
    // refresh() writes it.
    m_tryCaption = StyledLabel::create(
        QString(), {.style = TextStyle::caption, .secondary = true, .wordWrap = true}, card);
    body->addWidget(m_tryCaption);
    m_tryText = new QPlainTextEdit(card);
    m_tryText->setObjectName(QStringLiteral("tryText"));
    m_tryText->setFont(Typography::font(TextStyle::body));
    m_tryText->setMinimumHeight(70);
    m_tryText->setMaximumHeight(120);
    outlineTextBox(m_tryText);
    body->addWidget(m_tryText);
    m_clearTry = new QPushButton(tr("Clear"), card);
    m_clearTry->setVisible(false);
    auto* clearRow = new QHBoxLayout();
    clearRow->addWidget(m_clearTry);
    clearRow->addStretch(1);
    body->addLayout(clearRow);
    layout->addWidget(card);
    // The signal fires for typed, dictated and cleared text alike. Clear therefore hides itself
    // through this connection, and so does the clearing in showEvent().
    connect(m_tryText, &QPlainTextEdit::textChanged, this,
            [this] { m_clearTry->setVisible(!m_tryText->toPlainText().isEmpty()); });
    connect(m_clearTry, &QPushButton::clicked, m_tryText, &QPlainTextEdit::clear);
}

void HomePage::buildFileCard(QVBoxLayout* layout) {
    m_fileCard = new Card(layout->parentWidget());
    Card* card = m_fileCard;
    // Without this flag Qt sends no drag events to the card. The filter on the next line passes
    // those events to the page's eventFilter(), so Card itself needs no knowledge of files.
    card->setAcceptDrops(true);
    card->installEventFilter(this);
    QVBoxLayout* body = card->contentLayout();
    body->setSpacing(10);
    auto* heading = new QHBoxLayout();
    heading->addWidget(Icons::label(IconRole::transcribeFile, 16, &PageColors::accent, card));
    heading->addWidget(
        StyledLabel::create(tr("Transcribe a file"), {.style = TextStyle::headline, .wordWrap = true}, card),
        1);
    m_choose = new QPushButton(tr("Choose…"), card);
    Icons::setButtonIcon(m_choose, IconRole::folder, 14);
    heading->addWidget(m_choose);
    body->addLayout(heading);
    QLabel* caption = StyledLabel::create(
        boldRuns(
            tr("Drag an audio **or video** file here (or click Choose). Audio is pulled from video too — "
               "m4a, wav, mp3, mp4, mov… — and transcribed with the active mode’s engine.")),
        {.style = TextStyle::caption, .secondary = true, .wordWrap = true}, card);
    caption->setTextFormat(Qt::RichText);
    body->addWidget(caption);

    // The zone is drawn from the flag by reference. It only shows the target: the drop itself is
    // taken by the whole card.
    m_dropZone = new DropZone(card, m_dropTargeted);
    auto* zone = new QHBoxLayout(m_dropZone);
    zone->setContentsMargins(12, 10, 12, 10);
    zone->setSpacing(8);
    m_dropIcon = new QLabel(m_dropZone);
    m_dropIcon->setFixedSize(16, 16);
    m_dropText = StyledLabel::create(
        QString(), {.style = TextStyle::caption, .secondary = true, .wordWrap = true}, m_dropZone);
    zone->addWidget(m_dropIcon);
    zone->addWidget(m_dropText, 1);
    body->addWidget(m_dropZone);

    m_fileProgressRow = new QWidget(card);
    auto* progress = new QHBoxLayout(m_fileProgressRow);
    progress->setContentsMargins(0, 0, 0, 0);
    progress->addWidget(spinner(m_fileProgressRow));
    // Shows the file's name, hence plain text: a name containing < or & must appear unchanged.
    m_fileProgress = StyledLabel::create(
        QString(), {.style = TextStyle::callout, .wordWrap = true, .format = Qt::PlainText},
        m_fileProgressRow);
    progress->addWidget(m_fileProgress, 1);
    m_cancelFile = new QPushButton(tr("Cancel"), m_fileProgressRow);
    progress->addWidget(m_cancelFile);
    body->addWidget(m_fileProgressRow);

    m_fileError = new StatusLine(card);
    m_fileError->setIcon(IconRole::warningFill);
    m_fileError->setStyle(PageColors::orange(), TextStyle::caption);
    body->addWidget(m_fileError);

    m_fileCancelled = new StatusLine(card);
    m_fileCancelled->setIcon(IconRole::xmark);
    m_fileCancelled->setStyle(PageColors::secondary, TextStyle::caption);
    body->addWidget(m_fileCancelled);

    m_resultBox = new QWidget(card);
    auto* result = new QVBoxLayout(m_resultBox);
    result->setContentsMargins(0, 0, 0, 0);
    auto* resultHeader = new QHBoxLayout();
    resultHeader->addWidget(
        StyledLabel::create(tr("Transcript"), {.style = TextStyle::headline, .wordWrap = true}, m_resultBox),
        1);
    m_copy = new QPushButton(tr("Copy"), m_resultBox);
    Icons::setButtonIcon(m_copy, IconRole::copy, 14);
    m_dismiss = new QToolButton(m_resultBox);
    Icons::setButtonIcon(m_dismiss, IconRole::xmark, 14);
    m_dismiss->setToolTip(tr("Dismiss"));
    m_dismiss->setAutoRaise(true);
    resultHeader->addWidget(m_copy);
    resultHeader->addWidget(m_dismiss);
    result->addLayout(resultHeader);
    auto* scroll = new QScrollArea(m_resultBox);
    // Lets the label take the width of the viewport, so long lines wrap. Text higher than the
    // limit below scrolls inside the box instead of stretching the page.
    scroll->setWidgetResizable(true);
    scroll->setMaximumHeight(160);
    scroll->setObjectName(QStringLiteral("fileTranscriptBox"));
    outlineTextBox(scroll);
    m_transcript = StyledLabel::create(
        QString(), {.style = TextStyle::body, .wordWrap = true, .format = Qt::PlainText}, scroll);
    m_transcript->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_transcript->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_transcript->setContentsMargins(6, 4, 6, 4);
    scroll->setWidget(m_transcript);
    result->addWidget(scroll);
    body->addWidget(m_resultBox);

    // The overlay is in no layout, so nothing sizes it automatically: eventFilter() and
    // playHighlight() fit it to the card and raise it above the other children.
    m_overlay = new HighlightOverlay(card, m_shimmerOn, m_shimmerX, m_shimmerOpacity);
    // One timeline for the whole highlight: the band sweeps across in 1.05 s (eased), and band and
    // border fade out from 0.85 s to 1.3 s.
    m_shimmer = new QVariantAnimation(this);
    // The animated value itself is not used. It makes the animation tick, and the handler below
    // works from the elapsed milliseconds, because sweep and fade run over different spans.
    m_shimmer->setStartValue(0.0);
    m_shimmer->setEndValue(1.0);
    m_shimmer->setDuration(1300);
    connect(m_shimmer, &QVariantAnimation::valueChanged, this, [this] {
        // At 525 ms the eased progress is 0.5, which puts the band in the middle (0); from 1050 ms
        // on it stays at 1, past the right edge. Opacity is 1 up to 850 ms, 0.5 at 1075 ms and 0
        // at 1300 ms. The clamp is needed because the formula gives values above 1 before 850 ms.
        const double ms = m_shimmer->currentTime();
        m_shimmerX =
            -1.0 + 2.0 * QEasingCurve(QEasingCurve::InOutQuad).valueForProgress(std::min(1.0, ms / 1050.0));
        m_shimmerOpacity = std::clamp(1.0 - (ms - 850.0) / 450.0, 0.0, 1.0);
        m_overlay->update();
    });
    layout->addWidget(card);

    connect(m_choose, &QPushButton::clicked, this, [this] { m_app.promptTranscribeFile(); });
    connect(m_copy, &QPushButton::clicked, this, [this] {
        QClipboard* clipboard = QApplication::clipboard();
        clipboard->clear();
        // Takes the transcript from the application state, not from the label. With no result
        // present it puts an empty string.
        clipboard->setText(m_app.fileTranscriptResult().value_or(QString()));
    });
    connect(m_dismiss, &QToolButton::clicked, this, [this] { m_app.dismissFileTranscript(); });
    connect(m_cancelFile, &QPushButton::clicked, this, [this] { m_app.cancelFileTranscription(); });
    // Gives the drop icon and text their first contents. It has to come after the zone, icon and
    // label are created, since it uses all three.
    setDropTargeted(false);
}

void HomePage::buildChecklist(QVBoxLayout* layout) {
    m_checklistCard = new Card(layout->parentWidget());
    m_checklistCard->contentLayout()->addWidget(StyledLabel::create(
        tr("Get started"), {.style = TextStyle::title, .weight = QFont::Bold, .wordWrap = true},
        m_checklistCard));
    // The rows get a holder of their own, so refreshChecklist() can empty the holder's layout
    // completely without touching the "Get started" title.
    auto* rows = new QWidget(m_checklistCard);
    m_checklistRows = new QVBoxLayout(rows);
    m_checklistRows->setContentsMargins(0, 0, 0, 0);
    m_checklistCard->contentLayout()->addWidget(rows);
    layout->addWidget(m_checklistCard);
}

void HomePage::buildRecentCard(QVBoxLayout* layout) {
    m_recentCard = new Card(layout->parentWidget());
    auto* heading = new QHBoxLayout();
    heading->addWidget(
        StyledLabel::create(tr("Recent"), {.style = TextStyle::headline, .wordWrap = true}, m_recentCard), 1);
    m_seeAll = new QPushButton(tr("See all"), m_recentCard);
    m_seeAll->setFlat(true);
    PageColors::followTextColor(m_seeAll, &PageColors::accent);
    heading->addWidget(m_seeAll);
    m_recentCard->contentLayout()->addLayout(heading);
    // A holder for the rows alone: refreshRecent() swaps its contents while the heading and "See
    // all" stay.
    auto* holder = new QWidget(m_recentCard);
    m_recentRows = new QVBoxLayout(holder);
    m_recentRows->setContentsMargins(0, 0, 0, 0);
    m_recentCard->contentLayout()->addWidget(holder);
    layout->addWidget(m_recentCard);
    connect(m_seeAll, &QPushButton::clicked, this, [this] { m_app.setMainPane(SidebarPane::history); });
}

// Decides between the working cards and the checklist. Shortcut problems are not part of this
// test: they show up in the checklist's desktop row, which is judged by SetupList, but don't hide
// the cards here.
bool HomePage::isSetUp() const {
    const PermissionsManager& permissions = m_app.permissions();
    return permissions.microphoneStatus() == MicrophoneStatus::authorized &&
           permissions.accessibilityTrusted() && m_app.modelReady();
}

// A ready model takes precedence over an error, and without either the model counts as still on
// its way. The error is read only after the check that it is present.
QString HomePage::modelDetail() const {
    if (m_app.modelReady())
        return tr("Parakeet V3 ready");
    if (m_app.modelError())
        return tr("Download failed: ") + *m_app.modelError();
    return tr("Parakeet V3 (~600 MB) — downloading automatically");
}

void HomePage::refresh() {
    const bool ready = m_app.modelReady();
    const bool failed = m_app.modelError().has_value();
    m_banner->setVisible(!ready);
    // The parts inside the banner are set even when the model is ready; the hidden card keeps them
    // out of sight, so no third case is needed.
    m_bannerSpinner->setVisible(!failed);
    m_bannerIcon->setVisible(failed);
    m_retry->setVisible(failed);
    if (failed) {
        m_bannerTitle->setText(tr("Couldn’t set up the speech model"));
        m_bannerDetail->setText(*m_app.modelError());
    } else {
        m_bannerTitle->setText(tr("Setting up the speech model…"));
        m_bannerDetail->setText(
            tr("Downloading Parakeet V3 (~600 MB), one time only. You can leave this open — "
               "dictation turns on automatically when it's ready."));
    }
    // Text and button show and hide together, and the text is emptied along with them so no old
    // problem stays in the hidden label.
    m_lastProblem->setVisible(m_app.lastError().has_value());
    m_dismissProblem->setVisible(m_app.lastError().has_value());
    m_lastProblem->setText(m_app.lastError().value_or(QString()));

    const bool setUp = isSetUp();
    // The three working cards and the checklist exclude each other; the banner, problem row and
    // recent card don't depend on this test.
    m_readyCard->setVisible(setUp);
    m_tryCard->setVisible(setUp);
    m_fileCard->setVisible(setUp);
    m_checklistCard->setVisible(!setUp);

    const Trigger trigger = m_app.settings().trigger();
    m_triggerKeycap->setTrigger(trigger);
    const QString keys =
        trigger.kind() == Trigger::Kind::fnKey ? QStringLiteral("fn") : trigger.displayText();
    // Where the source can't report a release, the shortcut toggles whatever the setting says.
    const ShortcutBehaviour behaviour = m_app.triggerMonitor().holdAvailable()
                                            ? m_app.settings().shortcutBehaviour()
                                            : ShortcutBehaviour::toggle;
    switch (behaviour) {
    case ShortcutBehaviour::toggle:
        m_triggerAction->setText(tr("start / stop"));
        m_tryCaption->setText(tr("Click in the box, press ") + keys +
                              tr(", and say a sentence — your words land here."));
        break;
    case ShortcutBehaviour::hold:
        m_triggerAction->setText(tr("hold and speak"));
        m_tryCaption->setText(tr("Click in the box, hold ") + keys +
                              tr(" and say a sentence — let go, and your words land here."));
        break;
    // With both behaviours the action label names the two ways, while the caption explains just
    // the hold variant to keep the first try simple.
    case ShortcutBehaviour::both:
        m_triggerAction->setText(tr("hold and speak, or press to start / stop"));
        m_tryCaption->setText(tr("Click in the box, hold ") + keys +
                              tr(" and say a sentence — let go, and your words land here."));
        break;
    }
    const bool escapeCancels = m_app.escapeCancels();
    m_escapeKeycap->setVisible(escapeCancels);
    // Where Esc does not cancel, its keycap is hidden and this label has to name the other ways by
    // itself.
    m_cancelText->setText(escapeCancels ? tr("cancel")
                                        : tr("“Cancel dictation” in the tray or voxtrel --cancel cancels"));
    const Mode mode = m_app.settings().selectedMode();
    m_modeName->setText(mode.name);
    m_modeSummary->setText(mode.summary());
    refreshChecklist();
    // A highlight asked for while the file card was hidden has not been played or counted. If
    // setup has just been completed on screen, the card became visible above and the highlight can
    // run now. For a hidden page showEvent() does this.
    if (setUp && isVisible())
        playHighlight();
}

void HomePage::refreshChecklist() {
    // takeAt() hands the layout item over to the caller but does not delete the widget in it, so
    // both are disposed of separately.
    while (QLayoutItem* item = m_checklistRows->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // The rebuild can be set off by a click on a button inside one of these rows, such as
            // Retry, so the widget must not be deleted while its signal is still being handled.
            // deleteLater() waits for the event loop; hiding first removes the old row from view
            // at once.
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    QWidget* parent = m_checklistRows->parentWidget();
    // The same rows as the Permissions page: done once nothing dictation needs is left to set up.
    const Trigger trigger = m_app.settings().trigger();
    const std::vector<SetupItem> items = SetupList::build(
        m_app.permissions(), {.shortcutProblems = m_app.shortcutProblems(),
                              .trayAvailable = QSystemTrayIcon::isSystemTrayAvailable(),
                              .trigger = trigger.isFnKey() ? QStringLiteral("fn") : trigger.displayText()});
    const bool desktopDone = SetupList::requiredDone(items);
    // With something missing, the row says what is left to do. With nothing missing the summary is
    // empty, and the row lists the required items with their states instead, joined by dots.
    QString desktopDetail = SetupList::missingSummary(items);
    if (!desktopDetail.isEmpty()) {
        desktopDetail = tr("To do: %1").arg(desktopDetail);
    } else {
        QStringList states;
        for (const SetupItem& item : items)
            if (item.required)
                states << tr("%1: %2").arg(item.title, item.statusWord);
        desktopDetail = states.join(QStringLiteral(" · "));
    }
    const QColor accent = PageColors::accent(palette());
    enum class State { done, required, optional };
    // Takes ownership of `action`: it is either given to the row or deleted. Callers pass a widget
    // without a parent and must not use it afterwards.
    const auto addRow = [&](State state, const QString& title, const QString& detail, QWidget* action) {
        // Puts a divider before each row except the first, so the list neither begins nor ends
        // with a line.
        if (m_checklistRows->count() > 0)
            m_checklistRows->addWidget(new Divider(parent));
        auto* row = new QWidget(parent);
        row->setObjectName(QStringLiteral("checklistRow"));
        row->setProperty("done", state == State::done);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 4, 0, 4);
        line->setSpacing(10);
        const IconRole icon = state == State::done       ? IconRole::checkCircle
                              : state == State::required ? IconRole::circle
                                                         : IconRole::circleDashed;
        const QColor color = state == State::done       ? PageColors::green()
                             : state == State::required ? accent
                                                        : PageColors::secondary(palette());
        line->addWidget(Icons::label(icon, 20, color, row));
        auto* texts = new QVBoxLayout();
        texts->setSpacing(2);
        texts->addWidget(StyledLabel::create(
            title, {.style = TextStyle::body, .weight = QFont::Medium, .wordWrap = true}, row));
        texts->addWidget(StyledLabel::create(
            detail, {.style = TextStyle::caption, .secondary = true, .wordWrap = true}, row));
        line->addLayout(texts, 1);
        // A finished step needs no button. Its action was created without a parent, so it must be
        // deleted here or it would leak; deleting a null action does nothing.
        if (action && state != State::done) {
            action->setParent(row);
            line->addWidget(action);
        } else {
            delete action;
        }
        m_checklistRows->addWidget(row);
    };
    // The button has no parent yet, because addRow() decides whether it is used. The connection
    // ends by itself when either the button or the page is destroyed.
    const auto button = [this](const QString& text, SidebarPane pane) {
        auto* result = new QPushButton(text);
        connect(result, &QPushButton::clicked, this, [this, pane] { m_app.setMainPane(pane); });
        return result;
    };
    addRow(desktopDone ? State::done : State::required, tr("Set up this desktop"), desktopDetail,
           button(tr("Open"), SidebarPane::permissions));
    QWidget* modelAction = nullptr;
    // No error means the model is either being set up or ready. The spinner is made in both cases,
    // and addRow() deletes it when the row is done.
    if (!m_app.modelError()) {
        modelAction = spinner(nullptr);
    } else {
        // Retry, or bring the file in by hand where it cannot be downloaded.
        auto* actions = new QWidget;
        auto* buttons = new QHBoxLayout(actions);
        buttons->setContentsMargins(0, 0, 0, 0);
        buttons->setSpacing(6);
        auto* retry = new QPushButton(tr("Retry"), actions);
        retry->setObjectName(QStringLiteral("retryModel"));
        connect(retry, &QPushButton::clicked, this, [this] { m_app.loadModel(); });
        auto* importButton = new QPushButton(tr("Import model file…"), actions);
        importButton->setObjectName(QStringLiteral("importModel"));
        connect(importButton, &QPushButton::clicked, this,
                [this] { m_app.importModelFile(TranscriptionModel::parakeetV3); });
        buttons->addWidget(retry);
        buttons->addWidget(importButton);
        modelAction = actions;
    }
    addRow(m_app.modelReady() ? State::done : State::required, tr("Download the speech model"), modelDetail(),
           modelAction);
    // The last two rows are passed as optional whatever the settings are, so they keep their
    // buttons and don't turn into finished steps.
    addRow(State::optional, tr("Pick your dictation shortcut"),
           tr("Default is Alt+Space — change it any time in Settings"),
           button(tr("Set"), SidebarPane::settings));
    addRow(State::optional, tr("Add an AI key (optional)"), tr("Enables clean-up & rewrite modes"),
           button(tr("Add"), SidebarPane::keys));
    // Widgets added to a parent already on screen don't appear at once by themselves. Each layout
    // item must hold a widget, as dividers and rows do: a spacer or nested layout added here would
    // return null and crash.
    for (int i = 0; i < m_checklistRows->count(); ++i)
        m_checklistRows->itemAt(i)->widget()->show();
}

void HomePage::refreshFile() {
    const bool busy = m_app.fileTranscribing();
    // One file at a time: the button is off during a transcription, and dropFiles() refuses a drop
    // for the same reason.
    m_choose->setEnabled(!busy);
    m_fileProgressRow->setVisible(busy);
    m_fileProgress->setText(tr("Transcribing ") + m_app.fileTranscriptName().value_or(tr("file")) +
                            QStringLiteral("…"));
    m_fileError->setVisible(m_app.fileTranscriptError().has_value());
    m_fileError->setText(m_app.fileTranscriptError().value_or(QString()));
    // While a new file is being worked on, the cancelled line is held back, so it can't appear
    // next to the progress row.
    const bool cancelled = !busy && m_app.fileTranscriptCancelled();
    m_fileCancelled->setVisible(cancelled);
    m_fileCancelled->setText(tr("Cancelled · ") + m_app.fileTranscriptName().value_or(tr("file")));
    // Tests whether a result is present, not whether it has text: an empty transcript still opens
    // the box, and the user can dismiss it.
    m_resultBox->setVisible(m_app.fileTranscriptResult().has_value());
    m_transcript->setText(m_app.fileTranscriptResult().value_or(QString()));
}

void HomePage::refreshRecent() {
    // Null on the first call, when there is nothing to replace. Later the old body is taken out of
    // the layout at once, since deleteLater() leaves it alive until the event loop runs again.
    if (m_recentBody) {
        m_recentRows->removeWidget(m_recentBody);
        m_recentBody->hide();
        m_recentBody->deleteLater();
    }
    m_recentBody = new QWidget(m_recentRows->parentWidget());
    auto* rows = new QVBoxLayout(m_recentBody);
    rows->setContentsMargins(0, 0, 0, 0);
    const auto& records = m_app.history().records();
    m_seeAll->setVisible(!records.empty());
    if (records.empty())
        rows->addWidget(StyledLabel::create(
            tr("Your dictations will appear here."),
            {.style = TextStyle::callout, .secondary = true, .wordWrap = true}, m_recentBody));
    // Shows the first three records at most, in the order the history holds them. Both bounds are
    // needed, as a history may have fewer.
    for (std::size_t i = 0; i < records.size() && i < 3; ++i) {
        if (i > 0)
            rows->addWidget(new Divider(m_recentBody));
        const TranscriptRecord& record = records[i];
        // The cleaned text wins whenever it is present, even if empty; the raw text is used when
        // there is none.
        const QString text = record.cleaned.value_or(record.raw);
        QLabel* line = StyledLabel::create(
            text, {.style = TextStyle::callout, .wordWrap = true, .format = Qt::PlainText}, m_recentBody);
        line->setObjectName(QStringLiteral("recent"));
        // At most two lines.
        line->setMaximumHeight(2 * QFontMetrics(line->font()).lineSpacing() + 2);
        line->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        rows->addWidget(line);
    }
    m_recentRows->addWidget(m_recentBody);
    m_recentBody->show();
}

// Returns whether the drop was taken, not whether the transcription succeeded. The outcome arrives
// later through the file signals and refreshFile().
bool HomePage::dropFiles(const QMimeData& data) {
    QString path;
    // Takes the first local file and ignores the rest. A drop holding a web address followed by
    // two files on disk starts the first of those files; one with web addresses alone is refused.
    for (const QUrl& url : data.urls())
        if (url.isLocalFile()) {
            path = url.toLocalFile();
            break;
        }
    if (path.isEmpty())
        return false;
    // Refuses the drop while another file or a dictation is being processed. Nothing is queued, so
    // the user has to drop the file again.
    if (m_app.fileTranscribing() || m_app.phase().isBusy())
        return false;
    m_app.transcribeFile(path);
    return true;
}

void HomePage::setDropTargeted(bool targeted) {
    // The flag is stored before the repaint is requested below, because the zone reads it by
    // reference. Icon and text are separate widgets and must be set here by hand.
    m_dropTargeted = targeted;
    const QColor color = targeted ? PageColors::accent(palette()) : PageColors::secondary(palette());
    m_dropIcon->setPixmap(Icons::pixmap(targeted ? IconRole::arrowDownDoc : IconRole::arrowDownDoc, 16, color,
                                        devicePixelRatioF()));
    m_dropText->setText(targeted ? tr("Drop to transcribe") : tr("Drop a file here"));
    m_dropZone->update();
}

bool HomePage::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_fileCard) {
        switch (event->type()) {
        // Follows the card's size, because the overlay is in no layout. The event is not consumed:
        // it goes on to the base class and the card still handles its own resize.
        case QEvent::Resize:
            m_overlay->setGeometry(m_fileCard->rect());
            m_overlay->raise();
            break;
        case QEvent::DragEnter: {
            auto* drag = static_cast<QDragEnterEvent*>(event);
            // Any URL lights up the zone here, including a web address. Whether it is a usable
            // local file is decided at the drop, in dropFiles().
            if (drag->mimeData()->hasUrls()) {
                drag->acceptProposedAction();
                setDropTargeted(true);
            }
            return true;
        }
        case QEvent::DragLeave:
            setDropTargeted(false);
            return true;
        case QEvent::Drop: {
            auto* drop = static_cast<QDropEvent*>(event);
            // No leave event follows a drop, so the outline has to be reset here, whether or not
            // the file is taken.
            setDropTargeted(false);
            // Accepting or ignoring tells the program the file was dragged from whether the drop
            // was used.
            if (dropFiles(*drop->mimeData()))
                drop->acceptProposedAction();
            else
                drop->ignore();
            return true;
        }
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void HomePage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Restoring a minimised window is no new visit: the try-it text and the highlight stay.
    if (event->spontaneous())
        return;
    // Opening the page is a new visit: the try-it text from last time goes, and its Clear button
    // hides through textChanged.
    m_tryText->clear();
    setDropTargeted(false);
    // Plays a highlight that was requested while the page was hidden. Often that is the usual
    // path, as the request may come before the page is shown.
    playHighlight();
}

void HomePage::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (event->spontaneous())
        return;
    // Coming back starts afresh: the highlight plays again for a counter above zero.
    m_lastHighlight = 0;
    // Animation and timer are stopped together, so that neither goes on changing the overlay of a
    // page that is no longer shown.
    m_shimmer->stop();
    m_highlightTimer->cancel();
    m_shimmerOn = false;
}

void HomePage::playHighlight() {
    // A request is a counter that differs from the last one played. With the counter at 2 and the
    // last at 1 it plays once, and further calls from refresh() then do nothing. A hidden card
    // returns before the number is recorded, so the request stays open until the card can be seen.
    if (!m_fileCard->isVisible() || m_app.highlightFileCard() == m_lastHighlight)
        return;
    m_lastHighlight = m_app.highlightFileCard();
    // Resets band and opacity to their starting values, because the previous run left them at its
    // end: past the right edge and fully faded.
    m_shimmerX = -1.0;
    m_shimmerOpacity = 1.0;
    // paintEvent() draws nothing without this flag. The timer below clears it after 1300 ms, the
    // same length as the animation; change both together, or the fade is cut short or the overlay
    // stays on longer than needed.
    m_shimmerOn = true;
    m_overlay->setGeometry(m_fileCard->rect());
    m_overlay->raise();
    m_overlay->update();
    // start() does nothing on an animation that is already running. Stopping it first makes a
    // second request begin the sweep again from the left.
    m_shimmer->stop();
    m_shimmer->start();
    // The band and border fade out after the sweep (0.85 s delay + 0.45 s fade).
    m_highlightTimer->start(std::chrono::milliseconds(1300), [this] {
        m_shimmerOn = false;
        m_overlay->update();
    });
}

} // namespace kelvo
