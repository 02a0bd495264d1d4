#pragma once

#include <QWidget>

#include <functional>

namespace kelvo {

// A row of rounded bars that move with the microphone level: highest in the middle, with a
// travelling wobble so that even silence never looks flat. Redrawn every frame by its owner.
class Waveform : public QWidget {
    Q_OBJECT
public:
    static constexpr int defaultBarCount = 13;
    static constexpr double barWidth = 2.0;
    static constexpr double barSpacing = 2.5;
    static constexpr double rowHeight = 20.0;
    static constexpr double levelAnimationSeconds = 0.06;

    // Height of bar `index` (from 0) at time `t` seconds for a level (clamped to 0.05…1).
    static double barHeight(int index, int barCount, float level, double t);
    // Width of a row of `barCount` bars.
    static double rowWidth(int barCount);
    // The level shown `elapsed` seconds after it started moving from `from` to `to` (linear).
    static float animatedLevel(float from, float to, double elapsed);

    explicit Waveform(int barCount = defaultBarCount, QWidget* parent = nullptr);

    // Seconds clock used for the animation; the default is a monotonic clock.
    void setClock(std::function<double()> clock);
    void setLevel(float level);
    float displayedLevel() const;
    int barCount() const { return m_barCount; }

    // Draws the row with its top-left at `origin`.
    static void paintRow(QPainter& painter, QPointF origin, int barCount, float level, double t);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_barCount;
    std::function<double()> m_clock;
    float m_from = 0.0f;
    float m_to = 0.0f;
    double m_changedAt = 0.0;
};

} // namespace kelvo
