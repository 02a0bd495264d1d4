#pragma once

#include "Models/TranscriptRecord.h"

#include <QDateTime>
#include <QWidget>

#include <vector>

namespace kelvo {

// The seven-day bar chart of the usage page: words per day, oldest first, each bar scaled to the
// busiest day, with the word count above and the day's label below.
class WeeklyChart : public QWidget {
    Q_OBJECT
public:
    struct Day {
        QString label; // "Today" or the abbreviated weekday name in the user's locale
        qint64 words = 0;
        double barHeight = 4;  // max(4, words × 90 / max)
        double opacity = 0.15; // 0.8 with words, 0.15 without
        bool operator==(const Day&) const = default;
    };

    static constexpr int chartHeight = 130;

    // The seven days ending with the day of `now` (local time).
    static std::vector<Day> days(const std::vector<TranscriptRecord>& records, const QDateTime& now);

    explicit WeeklyChart(QWidget* parent = nullptr);
    void setDays(std::vector<Day> days);
    const std::vector<Day>& shownDays() const { return m_days; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<Day> m_days;
};

} // namespace kelvo
