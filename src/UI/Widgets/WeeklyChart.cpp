/*
 * Turns transcript records into seven ready-made columns and paints them. days() needs no widget:
 * it counts words per local calendar day, then scales the bars in a second pass, once the busiest
 * day is known. The result goes to setDays(), which stores it and requests a repaint; paintEvent()
 * takes heights and opacities from it as they are and reads its colours from the current palette.
 */
#include "UI/Widgets/WeeklyChart.h"

#include "UI/Pages/UsagePage.h"
#include "UI/Style/PageColors.h"
#include "UI/Style/Typography.h"

#include <QLocale>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace kelvo {

std::vector<WeeklyChart::Day> WeeklyChart::days(const std::vector<TranscriptRecord>& records,
                                                const QDateTime& now) {
    const QDateTime local = now.toLocalTime();
    std::vector<Day> result;
    // Starting at 1 keeps the division below valid when no day has words.
    qint64 max = 1;
    for (int offset = -6; offset <= 0; ++offset) {
        const QDate day = local.addDays(offset).date();
        std::vector<TranscriptRecord> sameDay;
        for (const TranscriptRecord& record : records) {
            // Both sides are compared as local dates, so at UTC+2 a record from 23:30 UTC counts
            // for the next day.
            if (record.date.toLocalTime().date() == day)
                sameDay.push_back(record);
        }
        Day entry;
        entry.words = UsagePage::words(sameDay);
        entry.label = offset == 0 ? tr("Today") : QLocale().toString(day, QStringLiteral("ddd"));
        max = std::max(max, entry.words);
        result.push_back(entry);
    }
    for (Day& entry : result) {
        // With a maximum of 200, 50 words give 22.5 pixels; 2 words would give 0.9 and are raised
        // to 4, so the bar stays visible.
        entry.barHeight = std::max(4.0, static_cast<double>(entry.words) * 90.0 / static_cast<double>(max));
        entry.opacity = entry.words > 0 ? 0.8 : 0.15;
    }
    return result;
}

WeeklyChart::WeeklyChart(QWidget* parent) : QWidget(parent) {
    setMinimumHeight(chartHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void WeeklyChart::setDays(std::vector<Day> days) {
    m_days = std::move(days);
    update();
}

QSize WeeklyChart::sizeHint() const {
    return {420, chartHeight};
}

void WeeklyChart::paintEvent(QPaintEvent*) {
    if (m_days.empty())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QFont small = Typography::font(TextStyle::caption2);
    painter.setFont(small);
    const QFontMetricsF metrics(small);
    const double lineHeight = metrics.height();
    constexpr double spacing = 10;
    constexpr double gap = 4;
    const double count = static_cast<double>(m_days.size());
    // Seven columns have six gaps: a width of 420 leaves (420 - 60) / 7, about 51.4 pixels each.
    const double columnWidth = (width() - spacing * (count - 1)) / count;
    const double bottom = chartHeight;
    const QColor secondary = PageColors::secondary(palette());
    const QColor tertiary = PageColors::tertiary(palette());
    QColor accent = PageColors::accent(palette());

    for (size_t i = 0; i < m_days.size(); ++i) {
        const Day& day = m_days[i];
        const double left = static_cast<double>(i) * (columnWidth + spacing);
        // Bottom-aligned column: label, bar above it, count above the bar.
        const QRectF labelRect(left, bottom - lineHeight, columnWidth, lineHeight);
        // The tallest stack is 90 + 2 × 4 plus two text lines, so lines of up to 16 pixels fit
        // into chartHeight.
        const QRectF barRect(left, labelRect.top() - gap - day.barHeight, columnWidth, day.barHeight);
        const QRectF countRect(left, barRect.top() - gap - lineHeight, columnWidth, lineHeight);
        painter.setPen(tertiary);
        painter.drawText(labelRect, Qt::AlignCenter, day.label);
        painter.setPen(secondary);
        painter.drawText(countRect, Qt::AlignCenter, QString::number(day.words));
        QColor bar = accent;
        bar.setAlphaF(day.opacity);
        painter.setPen(Qt::NoPen);
        painter.setBrush(bar);
        painter.drawRoundedRect(barRect, 4, 4);
    }
}

} // namespace kelvo
