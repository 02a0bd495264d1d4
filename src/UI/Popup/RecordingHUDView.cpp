/*
 * Draws the recording pop-up as a rounded pill centred in a fixed-size transparent panel, with
 * content chosen by the phase. setState() stores the new state and starts the level and width
 * animations by noting the old value and the time of the change; values in between are worked out
 * from the clock when needed. A frame timer runs only while the widget is visible and something
 * moves. naturalWidth() and the paint methods share fonts, texts and spacings, so they must change
 * together. In opaque mode the window mask has to follow the pill as well.
 */
#include "UI/Popup/RecordingHUDView.h"

#include "UI/Popup/AnimationClock.h"
#include "UI/Popup/BrandPulse.h"
#include "UI/Popup/HUDLayout.h"
#include "UI/Popup/Waveform.h"
#include "UI/Style/Icons.h"
#include "UI/Style/Typography.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace kelvo {

namespace {

QColor white(double opacity) {
    return QColor::fromRgbF(1, 1, 1, opacity);
}

const QColor recordingRed(255, 69, 58);
const QColor warningOrange(255, 159, 10);

// The font functions serve both the measuring in naturalWidth() and the painting; a different font
// in one of the two would cut the text or leave a gap.
QFont noticeFont() {
    return Typography::font(TextStyle::subheadline, QFont::DemiBold);
}
QFont workingFont() {
    return Typography::font(TextStyle::subheadline, QFont::Medium);
}
QFont listeningFont() {
    return Typography::font(TextStyle::caption, QFont::Normal);
}
QFont liveFont() {
    return Typography::font(TextStyle::callout, QFont::Normal);
}
QFont errorFont() {
    return Typography::font(TextStyle::caption2, QFont::Normal);
}

// Lengths in device-independent pixels. naturalWidth() adds them up and the paint methods step
// along by them.
constexpr double iconSize = 14.0;
constexpr double spinnerSize = 14.0;
constexpr double noticeSpacing = 8.0;
constexpr double recordingSpacing = 10.0;
constexpr double workingSpacing = 9.0;
constexpr double errorSpacing = 8.0;

// Meant for the two working phases: whatever is not cleaning reads as transcribing.
QString workingText(HUDPhase phase) {
    return phase == HUDPhase::cleaning ? QStringLiteral("Polishing") : QStringLiteral("Transcribing");
}

// Fast start, slow end: 0.5 gives 0.75. The input must stay within 0 to 1, as the curve falls
// again beyond 1.
double easeOut(double x) {
    return 1.0 - (1.0 - x) * (1.0 - x);
}

} // namespace

// A fixed text, not a countdown. Its change alters the natural width, so setState() may animate
// the pill when the warning comes on.
QString RecordingHUDView::listeningText(const HUDViewState& state) {
    return state.recordingEndsSoon ? QStringLiteral("Stops in 30 s") : QStringLiteral("Listening");
}

RecordingHUDView::RecordingHUDView(QWidget* parent) : QWidget(parent), m_clock(AnimationClock::now) {
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(HUDLayout::panelWidth, HUDLayout::panelHeight);
    m_frameTimer.setInterval(16);
    m_frameTimer.setTimerType(Qt::PreciseTimer);
    // The timer check comes last, so the tick that finds the width animation over still asks for a
    // repaint at the final width before the timer stops.
    connect(&m_frameTimer, &QTimer::timeout, this, [this] {
        updateShape();
        update();
        updateFrameTimer();
    });
    // The default state is idle without a notice, so the pill starts at width 0 and nothing is
    // painted.
    m_widthTo = m_widthFrom = naturalWidth();
}

// The clock must return seconds: the width animation compares its differences with 150 / 1000.0.
// Start times already noted are not converted, so a new clock should be set before any state is
// fed in.
void RecordingHUDView::setClock(std::function<double()> clock) {
    m_clock = std::move(clock);
}

void RecordingHUDView::setOpaque(bool opaque) {
    if (opaque == m_opaque)
        return;
    m_opaque = opaque;
    // Leaving opaque mode must drop the mask, or it would cut off the soft shadow drawn outside
    // the pill.
    if (m_opaque)
        updateShape();
    else
        clearMask();
    update();
}

// Cuts the window to the pill in opaque mode. The width may change on each frame, so the frame
// timer, setState(), setOpaque() and showEvent() all call this; the comparison avoids setting an
// unchanged mask again.
void RecordingHUDView::updateShape() {
    if (!m_opaque)
        return;
    const QRectF pill = pillRect();
    QPainterPath outline;
    outline.addRoundedRect(pill, pill.height() / 2, pill.height() / 2);
    const QRegion shape(outline.toFillPolygon().toPolygon());
    if (shape != mask())
        setMask(shape);
}

void RecordingHUDView::setState(const HUDViewState& state) {
    const double now = m_clock();
    if (state.audioLevel != m_state.audioLevel) {
        // Must run before m_state is replaced, since shownLevel() moves towards
        // m_state.audioLevel. A level that changes in the middle of a move then goes on from the
        // value on screen without a jump.
        m_levelFrom = shownLevel(now);
        m_levelChangedAt = now;
    }
    const double before = currentPillWidth();
    m_state = state;
    const double target = targetPillWidth();
    // Compared with the width being moved to, not the one on screen, so a stream of states with
    // the same target does not restart the animation.
    if (target != m_widthTo) {
        // Animate only while on screen; a hidden pill takes its new width at once.
        m_widthFrom = isVisible() ? before : target;
        m_widthTo = target;
        m_widthChangedAt = now;
    }
    updateShape();
    updateFrameTimer();
    update();
}

float RecordingHUDView::shownLevel(double t) const {
    // A negative time means the level has not changed yet, so there is nothing to move from.
    if (m_levelChangedAt < 0)
        return m_state.audioLevel;
    return Waveform::animatedLevel(m_levelFrom, m_state.audioLevel, t - m_levelChangedAt);
}

// A fixed width from the layout wins; otherwise the content is measured.
double RecordingHUDView::targetPillWidth() const {
    if (auto fixed = HUDLayout::pillWidth(m_state.phase, m_state.style, m_state.livePreviewActive))
        return *fixed;
    return naturalWidth();
}

double RecordingHUDView::currentPillWidth() const {
    if (m_widthChangedAt < 0)
        return m_widthTo;
    const double elapsed = m_clock() - m_widthChangedAt;
    const double duration = HUDLayout::widthAnimationMs / 1000.0;
    if (elapsed >= duration)
        return m_widthTo;
    return m_widthFrom + (m_widthTo - m_widthFrom) * easeOut(std::max(0.0, elapsed / duration));
}

// Width of the content with its padding, matching step by step what the paint methods lay out.
// Text widths are rounded up so that a fraction of a pixel does not cut the text.
double RecordingHUDView::naturalWidth() const {
    switch (m_state.phase) {
    case HUDPhase::idle: {
        if (!m_state.modeFlash)
            return 0.0;
        const double text = QFontMetricsF(noticeFont()).horizontalAdvance(*m_state.modeFlash);
        return 2 * horizontalPaddingText + iconSize + noticeSpacing + std::ceil(text);
    }
    case HUDPhase::recording: {
        // 40 is also the pill's height, so the mini pill is a circle.
        if (m_state.style == HUDStyle::mini)
            return HUDLayout::miniWidth;
        const double listening = QFontMetricsF(listeningFont()).horizontalAdvance(listeningText(m_state));
        return 2 * horizontalPaddingRecording + redDotSize + recordingSpacing +
               Waveform::rowWidth(Waveform::defaultBarCount) + recordingSpacing + std::ceil(listening);
    }
    case HUDPhase::transcribing:
    case HUDPhase::cleaning: {
        const double text = QFontMetricsF(workingFont()).horizontalAdvance(workingText(m_state.phase));
        return 2 * horizontalPaddingText + spinnerSize + workingSpacing + std::ceil(text);
    }
    case HUDPhase::error:
        return HUDLayout::errorWidth;
    }
    return 0.0;
}

// Centres the pill in the panel and limits it to 584 - 2 * 12 = 560 px, which is why a long notice
// has to be elided. A 340 px pill starts at x = (584 - 340) / 2 = 122.
QRectF RecordingHUDView::pillRect() const {
    const double w = std::min(currentPillWidth(), double(HUDLayout::panelWidth - 2 * HUDLayout::pillMargin));
    return QRectF((width() - w) / 2.0, HUDLayout::pillMargin, w, HUDLayout::pillHeight);
}

QSize RecordingHUDView::sizeHint() const {
    return QSize(HUDLayout::panelWidth, HUDLayout::panelHeight);
}

// Idle and error are still pictures, so they need frames only until the width settles. The time
// limit matches the one in currentPillWidth().
bool RecordingHUDView::needsFrames() const {
    if (!isVisible())
        return false;
    const bool animatedPhase = m_state.phase == HUDPhase::recording ||
                               m_state.phase == HUDPhase::transcribing || m_state.phase == HUDPhase::cleaning;
    const bool widthMoving =
        m_widthChangedAt >= 0 && m_clock() - m_widthChangedAt < HUDLayout::widthAnimationMs / 1000.0;
    return animatedPhase || widthMoving;
}

void RecordingHUDView::updateFrameTimer() {
    if (needsFrames()) {
        // Starting an active timer would restart its interval, so states arriving faster than
        // every 16 ms would keep putting off the next frame.
        if (!m_frameTimer.isActive())
            m_frameTimer.start();
    } else {
        m_frameTimer.stop();
    }
}

void RecordingHUDView::showEvent(QShowEvent*) {
    // A state set while hidden left the frame timer stopped; it starts here if the phase needs it.
    updateShape();
    updateFrameTimer();
}
void RecordingHUDView::hideEvent(QHideEvent*) {
    m_frameTimer.stop();
}

void RecordingHUDView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QRectF pill = pillRect();
    if (pill.width() <= 0)
        return;
    // Drawn before the clip is set, because the shadow lies outside the pill.
    paintPill(p, pill);
    p.save();
    QPainterPath clip;
    clip.addRoundedRect(pill, pill.height() / 2, pill.height() / 2);
    // Keeps content laid out for the final width inside a pill that is still growing or shrinking.
    p.setClipPath(clip);
    // Read once, so the level and the moving parts of one frame agree on the time.
    const double t = m_clock();
    switch (m_state.phase) {
    case HUDPhase::idle:
        paintNotice(p, pill);
        break;
    case HUDPhase::recording:
        paintRecording(p, pill, t);
        break;
    case HUDPhase::transcribing:
    case HUDPhase::cleaning:
        paintWorking(p, pill, t);
        break;
    case HUDPhase::error:
        paintError(p, pill);
        break;
    }
    p.restore();
}

void RecordingHUDView::paintPill(QPainter& p, const QRectF& pill) {
    const double radius = pill.height() / 2;
    if (m_opaque) {
        // No compositor: the window is cut to the pill, so only opaque colours inside it.
        QLinearGradient fill(pill.topLeft(), pill.bottomLeft());
        fill.setColorAt(0, QColor(52, 52, 58));
        fill.setColorAt(1, QColor(30, 30, 34));
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        // A plain rectangle is enough, as the window mask rounds the ends.
        p.drawRect(pill);
        return;
    }
    // Soft shadow below the pill: black at 0.28, about 10 px of blur, 3 px down.
    p.save();
    p.setPen(Qt::NoPen);
    const QRectF shadowBase = pill.translated(0, 3);
    constexpr int steps = 10;
    // Stacks ten faint layers from the largest, 6 px out, to the smallest, 0.6 px out. Their
    // opacity rises from about 0.006 to 0.056 and adds up to roughly 0.27 under the pill. The
    // lowest edge is at 52 + 3 + 6 = 61, inside the 64 px panel.
    for (int i = steps; i >= 1; --i) {
        const double grow = i;
        const double alpha = 0.28 * (1.0 - double(i) / (steps + 1)) / steps * 2.2;
        p.setBrush(QColor::fromRgbF(0, 0, 0, std::min(alpha, 0.28)));
        const QRectF r = shadowBase.adjusted(-grow * 0.6, -grow * 0.6, grow * 0.6, grow * 0.6);
        p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    }
    p.restore();
    // A dark translucent material with a faint sheen at the top.
    QLinearGradient fill(pill.topLeft(), pill.bottomLeft());
    fill.setColorAt(0, QColor(52, 52, 58, 226));
    fill.setColorAt(1, QColor(30, 30, 34, 232));
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(pill, radius, radius);
    // 1 px hairline inside the edge.
    const QRectF border = pill.adjusted(0.5, 0.5, -0.5, -0.5);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(white(0.1), 1.0));
    p.drawRoundedRect(border, border.height() / 2, border.height() / 2);
}

void RecordingHUDView::paintNotice(QPainter& p, const QRectF& pill) {
    // Idle without a notice can still get here while the pill is narrowing; it is then drawn
    // empty.
    if (!m_state.modeFlash)
        return;
    double x = pill.left() + horizontalPaddingText;
    const double cy = pill.center().y();
    Icons::paint(p, IconRole::modes, QRectF(x, cy - iconSize / 2, iconSize, iconSize), white(0.85));
    x += iconSize + noticeSpacing;
    p.setFont(noticeFont());
    p.setPen(Qt::white);
    // The extra pixel guards against rounding. A text 50.3 px wide adds 51 to the pill, and the
    // rectangle here is 52, so a notice that fits is not elided.
    const QRectF textRect(x, pill.top(), pill.right() - horizontalPaddingText - x + 1, pill.height());
    const QString text =
        QFontMetricsF(noticeFont()).elidedText(*m_state.modeFlash, Qt::ElideRight, textRect.width());
    p.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
}

void RecordingHUDView::paintRecording(QPainter& p, const QRectF& pill, double t) {
    const float level = shownLevel(t);
    if (m_state.style == HUDStyle::mini) {
        const double s = BrandPulse::canvasSize;
        BrandPulse::paint(p, QRectF(pill.center().x() - s / 2, pill.center().y() - s / 2, s, s), level,
                          BrandPulse::defaultRays, t);
        return;
    }
    const double cy = pill.center().y();
    double x = pill.left() + horizontalPaddingRecording;
    // Red dot with a red glow.
    p.save();
    p.setPen(Qt::NoPen);
    // Three circles, the largest and faintest first, with alpha 39, 51 and 71, so the glow gets
    // stronger towards the dot.
    for (int i = 3; i >= 1; --i) {
        p.setBrush(QColor(recordingRed.red(), recordingRed.green(), recordingRed.blue(),
                          int(255 * 0.7 / (i + 1.5))));
        const double r = redDotSize / 2.0 + i;
        p.drawEllipse(QPointF(x + redDotSize / 2.0, cy), r, r);
    }
    p.setBrush(recordingRed);
    p.drawEllipse(QRectF(x, cy - redDotSize / 2.0, redDotSize, redDotSize));
    p.restore();
    x += redDotSize + recordingSpacing;
    Waveform::paintRow(p, QPointF(x, cy - Waveform::rowHeight / 2), Waveform::defaultBarCount, level, t);
    x += Waveform::rowWidth(Waveform::defaultBarCount) + recordingSpacing;

    // With live text the listening label is pinned to the right end and the text gets the room
    // between; otherwise the label directly follows the waveform.
    const bool live = m_state.style == HUDStyle::full && m_state.livePreviewActive;
    const QFontMetricsF listeningMetrics(listeningFont());
    const double listeningWidth = std::ceil(listeningMetrics.horizontalAdvance(listeningText(m_state)));
    const double right = pill.right() - horizontalPaddingRecording;
    if (live) {
        // May come to 0 while the pill is still narrow; paintLiveText() then draws nothing.
        const QRectF liveArea(x, pill.top(), std::max(0.0, right - listeningWidth - recordingSpacing - x),
                              pill.height());
        paintLiveText(p, liveArea);
    }
    p.setFont(listeningFont());
    p.setPen(white(live ? 0.55 : 0.6));
    const QRectF listeningRect(live ? right - listeningWidth : x, pill.top(), listeningWidth + 1,
                               pill.height());
    p.drawText(listeningRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, listeningText(m_state));
}

void RecordingHUDView::paintLiveText(QPainter& p, const QRectF& area) {
    if (area.width() <= 1 || m_state.partialText.isEmpty())
        return;
    // Draw the whole line anchored to the trailing edge into a layer, then fade its leading side.
    const qreal dpr = devicePixelRatioF();
    // A separate layer is needed because the fade below scales the alpha of everything already
    // drawn; done on the widget it would erase the pill too. Sized in device pixels to stay sharp
    // on scaled screens.
    QImage layer(QSize(qCeil(area.width() * dpr), qCeil(area.height() * dpr)),
                 QImage::Format_ARGB32_Premultiplied);
    layer.setDevicePixelRatio(dpr);
    layer.fill(Qt::transparent);
    {
        // The enclosing block ends this painter before the layer is drawn.
        QPainter lp(&layer);
        lp.setRenderHint(QPainter::TextAntialiasing);
        lp.setFont(liveFont());
        lp.setPen(Qt::white);
        const double textWidth = QFontMetricsF(liveFont()).horizontalAdvance(m_state.partialText);
        // The newest words stay in view: with 300 px of room and 420 px of text, x is -120 and the
        // oldest 120 px fall outside the layer. A text of 100 px starts at 200, clear of the fade,
        // which covers the first 22 %, here 66 px.
        const QRectF textRect(area.width() - textWidth, 0, textWidth + 1, area.height());
        lp.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, m_state.partialText);
        QLinearGradient mask(0, 0, area.width(), 0);
        mask.setColorAt(0, QColor(0, 0, 0, 0));
        mask.setColorAt(0.22, QColor(0, 0, 0, 255));
        mask.setColorAt(1, QColor(0, 0, 0, 255));
        lp.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        lp.fillRect(QRectF(0, 0, area.width(), area.height()), mask);
    }
    p.drawImage(area.topLeft(), layer);
}

void RecordingHUDView::paintWorking(QPainter& p, const QRectF& pill, double t) {
    double x = pill.left() + horizontalPaddingText;
    const QPointF centre(x + spinnerSize / 2, pill.center().y());
    // A small spinner: twelve ticks, the brightest one travelling round once per second.
    p.save();
    const int ticks = 12;
    // The tick that is brightest now, counted clockwise from the top: at t = 2.5 s, 30 % 12 = 6,
    // the bottom one.
    const int lead = int(std::floor(t * ticks)) % ticks;
    for (int i = 0; i < ticks; ++i) {
        // Steps since the tick was brightest. Adding the tick count keeps it from going negative:
        // lead 6 and tick 7 give 11. Opacity drops by 0.075 a step and stays at 0.25 from age 10
        // on.
        const int age = (lead - i + ticks) % ticks;
        p.setPen(QPen(white(std::max(0.25, 1.0 - age * 0.075)), 1.6, Qt::SolidLine, Qt::RoundCap));
        const double angle = 2.0 * M_PI * i / ticks - M_PI / 2;
        const QPointF dir(std::cos(angle), std::sin(angle));
        p.drawLine(centre + dir * (spinnerSize * 0.24), centre + dir * (spinnerSize * 0.48));
    }
    p.restore();
    x += spinnerSize + workingSpacing;
    p.setFont(workingFont());
    p.setPen(Qt::white);
    p.drawText(QRectF(x, pill.top(), pill.right() - x, pill.height()), Qt::AlignLeft | Qt::AlignVCenter,
               workingText(m_state.phase));
}

// Splits a message into at most two lines for the given width; a message that fits on one gives
// one line, and a width of 0 or less gives none.
QStringList RecordingHUDView::errorLines(const QString& message, const QFont& font, double width) {
    QStringList lines;
    if (width <= 0)
        return lines;
    QTextLayout layout(message, font);
    layout.beginLayout();
    int consumed = 0;
    while (lines.size() < 2) {
        // For the second line this only tells whether any text is left; its own line break is not
        // used.
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // The width must be set before the line's length is read, since it decides where the line
        // breaks.
        line.setLineWidth(width);
        if (lines.size() == 1) {
            // The second line takes the rest of the message and is cut at its end.
            const QString rest = message.mid(consumed).trimmed();
            lines << QFontMetricsF(font).elidedText(rest, Qt::ElideRight, width);
            break;
        }
        lines << message.mid(line.textStart(), line.textLength()).trimmed();
        consumed = line.textStart() + line.textLength();
    }
    layout.endLayout();
    return lines;
}

void RecordingHUDView::paintError(QPainter& p, const QRectF& pill) {
    double x = pill.left() + horizontalPaddingError;
    const double cy = pill.center().y();
    Icons::paint(p, IconRole::warningFill, QRectF(x, cy - iconSize / 2, iconSize, iconSize), warningOrange);
    x += iconSize + errorSpacing;
    const double textWidth = pill.right() - horizontalPaddingError - x;
    const QFont font = errorFont();
    const QStringList lines = errorLines(m_state.errorMessage, font, textWidth);
    const QFontMetricsF metrics(font);
    const double total = lines.size() * metrics.lineSpacing();
    // Centres the block of lines: with the centre at 32 and lines of 14 px, two lines start at 18
    // and a single one at 25.
    double y = cy - total / 2;
    p.setFont(font);
    p.setPen(Qt::white);
    for (const QString& line : lines) {
        p.drawText(QRectF(x, y, textWidth + 1, metrics.lineSpacing()), Qt::AlignLeft | Qt::AlignVCenter,
                   line);
        y += metrics.lineSpacing();
    }
}

} // namespace kelvo
