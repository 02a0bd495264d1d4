#include "UI/Pages/ShortcutRecorder.h"

#include "UI/Style/PageColors.h"
#include "UI/Style/Typography.h"

#include <QHideEvent>
#include <QPainter>
#include <QPointer>

namespace kelvo {

ShortcutRecorder::ShortcutRecorder(KeySource source, QWidget* parent)
    : QAbstractButton(parent), m_source(std::move(source)) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setFont(Typography::font(TextStyle::body, QFont::Medium));
    m_model.onCapture = [this](const Trigger& trigger) {
        m_trigger = trigger;
        update();
        emit captured(trigger);
    };
    m_model.onUnusableKey = [this] {
        m_unusableKey = true;
        update();
    };
    m_model.onListeningChange = [this](bool on) {
        m_unusableKey = false;
        update();
        emit listeningChanged(on);
    };
    if (m_source.install) {
        QPointer<ShortcutRecorder> self(this);
        m_model.installMonitor = [this, self] {
            return m_source.install([self](const KeyEvent& event) { return self && self->handle(event); });
        };
        m_model.removeMonitor = [this] {
            if (m_source.remove)
                m_source.remove();
        };
    }
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (!m_model.listening())
            emit aboutToListen();
        m_model.toggle();
    });
}

ShortcutRecorder::~ShortcutRecorder() {
    m_model.onListeningChange = nullptr;
    m_model.onCapture = nullptr;
    m_model.onUnusableKey = nullptr;
    m_model.stop();
}

void ShortcutRecorder::setTrigger(const Trigger& trigger) {
    m_trigger = trigger;
    update();
}

void ShortcutRecorder::stopListening() {
    m_model.stop();
}

bool ShortcutRecorder::handle(const KeyEvent& event) {
    return m_model.handle(event);
}

QString ShortcutRecorder::displayText() const {
    if (listening() && m_unusableKey)
        return tr("This key can’t be used — press another");
    return listening() ? tr("Press a key… (any combo)") : m_trigger.displayText();
}

QSize ShortcutRecorder::sizeHint() const {
    const QFontMetrics metrics = fontMetrics();
    const int width = 12 + 16 + 8 + metrics.horizontalAdvance(tr("Press a key… (any combo)")) + 8 +
                      metrics.horizontalAdvance(tr("esc to cancel")) + 12;
    return {std::max(220, width), metrics.height() + 14};
}

void ShortcutRecorder::hideEvent(QHideEvent* event) {
    QAbstractButton::hideEvent(event);
    if (!event->spontaneous())
        m_model.stop();
}

void ShortcutRecorder::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool on = listening();
    QColor fill = PageColors::quaternary(palette());
    fill.setAlphaF(std::min(1.0, fill.alphaF() * (on ? 0.6 : 0.35) * 2));
    painter.setBrush(fill);
    painter.setPen(on ? QPen(PageColors::accent(palette()), 1.5) : Qt::NoPen);
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 8, 8);

    // The icon: a red record dot while listening, a small keyboard otherwise.
    const QRectF icon(12, (height() - 16) / 2.0, 16, 16);
    if (on) {
        painter.setPen(QPen(QColor(0xe5, 0x39, 0x35), 1.4));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(icon.adjusted(1, 1, -1, -1));
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0xe5, 0x39, 0x35));
        painter.drawEllipse(icon.adjusted(4.5, 4.5, -4.5, -4.5));
    } else {
        const QColor secondary = PageColors::secondary(palette());
        painter.setPen(QPen(secondary, 1.2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(icon.adjusted(0.5, 3, -0.5, -3), 2, 2);
        painter.setPen(QPen(secondary, 1.4, Qt::SolidLine, Qt::RoundCap));
        for (int i = 0; i < 4; ++i)
            painter.drawPoint(QPointF(icon.left() + 3.5 + i * 3, icon.top() + 6.5));
        painter.drawLine(QPointF(icon.left() + 5, icon.top() + 10),
                         QPointF(icon.right() - 5, icon.top() + 10));
    }
    const QRectF textRect(icon.right() + 8, 0, width() - icon.right() - 20, height());
    painter.setFont(font());
    painter.setPen(on ? PageColors::secondary(palette()) : palette().color(QPalette::WindowText));
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter, displayText());
    if (on) {
        painter.setFont(Typography::font(TextStyle::caption2));
        painter.setPen(PageColors::tertiary(palette()));
        painter.drawText(textRect, Qt::AlignRight | Qt::AlignVCenter, tr("esc to cancel"));
    }
}

} // namespace kelvo
