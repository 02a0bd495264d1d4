// The pop-up's drawing formulas and geometry: bar heights, burst rays, pill widths, placement.
#include "UI/Popup/BrandPulse.h"
#include "UI/Popup/HUDLayout.h"
#include "UI/Popup/Waveform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace kelvo {
namespace {

TEST(WaveformTest, BarHeightsFollowEnvelopeWobbleAndClampedLevel) {
    // Middle bar of 13 at t = 0: e = 1, w = 0.4 + 0.3 (sin 4.2 + 1).
    const double wMiddle = 0.4 + 0.3 * (std::sin(0.7 * 6) + 1);
    EXPECT_NEAR(Waveform::barHeight(6, 13, 1.0f, 0.0), 2 + 17 * wMiddle, 1e-9);
    // Outer bar: e = 1 - 0.72 · 1^1.7 = 0.28; the level is clamped to 1.
    const double wOuter = 0.4 + 0.3 * (std::sin(0.0) + 1);
    EXPECT_NEAR(Waveform::barHeight(0, 13, 3.0f, 0.0), 2 + 17 * 0.28 * wOuter, 1e-9);
    // Silence still moves: the level floor is 0.05, so bars never go flat.
    for (const float level : {0.0f, -1.0f}) {
        const double h = Waveform::barHeight(6, 13, level, 0.0);
        EXPECT_NEAR(h, 2 + 17 * 0.05 * wMiddle, 1e-9);
        EXPECT_GT(h, 2.0);
    }
    // The wobble travels with time.
    EXPECT_NE(Waveform::barHeight(6, 13, 0.5f, 0.0), Waveform::barHeight(6, 13, 0.5f, 0.1));
    // Envelope is symmetric around the middle (same wobble phase needs same index, so compare e).
    const double eAt = [](int i) {
        const double c = 6.0;
        return 1 - 0.72 * std::pow(std::abs(i - c) / c, 1.7);
    }(3);
    const double w3 = 0.4 + 0.3 * (std::sin(0.7 * 3) + 1);
    EXPECT_NEAR(Waveform::barHeight(3, 13, 0.5f, 0.0), 2 + 17 * 0.5 * eAt * w3, 1e-9);
    // A one-bar row does not divide by zero.
    EXPECT_TRUE(std::isfinite(Waveform::barHeight(0, 1, 0.5f, 0.0)));
}

TEST(WaveformTest, RowWidthAndLinearLevelAnimation) {
    EXPECT_DOUBLE_EQ(Waveform::rowWidth(13), 13 * 2.0 + 12 * 2.5);
    EXPECT_DOUBLE_EQ(Waveform::animatedLevel(0.0f, 1.0f, 0.0), 0.0f);
    EXPECT_NEAR(Waveform::animatedLevel(0.0f, 1.0f, 0.03), 0.5f, 1e-6);
    EXPECT_DOUBLE_EQ(Waveform::animatedLevel(0.0f, 1.0f, 0.06), 1.0f);
    EXPECT_DOUBLE_EQ(Waveform::animatedLevel(0.2f, 0.8f, 5.0), 0.8f);
}

TEST(BrandPulseTest, RaysStartOnTheInnerRingAndFollowTheFormula) {
    const QSizeF canvas(28, 28);
    const auto rays = BrandPulse::rays(canvas, 0.5f, 24, 0.25);
    ASSERT_EQ(rays.size(), 24u);
    const double r0 = 0.14 * 28, span = 0.24 * 28, a = 0.5 * 0.55 + 0.08;
    for (int n = 0; n < 24; ++n) {
        const double theta = n / 24.0 * 2 * std::numbers::pi;
        const double p = std::sin(3 * theta + 1.1) * 0.45 + 0.55;
        const double q = std::sin(7 * theta) * 0.5;
        const double m = std::sin(0.7 * n + 7 * 0.25);
        const double length = span * (0.3 + 0.5 * (m + 1) * a + p * (q + 0.5) * 0.36);
        const QLineF& line = rays[std::size_t(n)];
        EXPECT_NEAR(line.p1().x(), 14 + r0 * std::cos(theta), 1e-9) << n;
        EXPECT_NEAR(line.p1().y(), 14 + r0 * std::sin(theta), 1e-9) << n;
        EXPECT_NEAR(line.length(), length, 1e-9) << n;
    }
    // Louder means longer rays; levels outside 0…1 are clamped.
    auto total = [&](float level) {
        double sum = 0;
        for (const QLineF& l : BrandPulse::rays(canvas, level, 24, 0.25))
            sum += l.length();
        return sum;
    };
    EXPECT_GT(total(1.0f), total(0.0f));
    EXPECT_DOUBLE_EQ(total(5.0f), total(1.0f));
    EXPECT_DOUBLE_EQ(total(-2.0f), total(0.0f));
    EXPECT_DOUBLE_EQ(BrandPulse::lineWidth(28), 1.4);
    EXPECT_DOUBLE_EQ(BrandPulse::lineWidth(10), 1.1);
}

TEST(HUDLayoutTest, PillWidthByPhaseAndStyle) {
    struct Case {
        HUDPhase phase;
        HUDStyle style;
        bool live;
        std::optional<int> width;
    };
    const Case cases[] = {
        {HUDPhase::recording, HUDStyle::mini, false, 40},
        {HUDPhase::recording, HUDStyle::mini, true, 40},
        {HUDPhase::recording, HUDStyle::full, true, 470},
        {HUDPhase::recording, HUDStyle::full, false, std::nullopt},
        {HUDPhase::recording, HUDStyle::compact, true, std::nullopt},
        {HUDPhase::transcribing, HUDStyle::mini, false, std::nullopt},
        {HUDPhase::cleaning, HUDStyle::full, true, std::nullopt},
        {HUDPhase::idle, HUDStyle::full, false, std::nullopt},
        {HUDPhase::error, HUDStyle::mini, false, 340},
        {HUDPhase::error, HUDStyle::full, true, 340},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HUDLayout::pillWidth(c.phase, c.style, c.live), c.width)
            << int(c.phase) << " " << rawValue(c.style).toStdString() << " " << c.live;
}

TEST(HUDLayoutTest, PanelSitsCentredAndOverlapsTheWorkAreaEdgeBy2) {
    // Work area below a 32 px top panel on a 1920 × 1080 screen, offset by a second screen.
    const QRect area(1920, 32, 1920, 1048);
    const QSize panel(584, 64);
    const QPoint top = HUDLayout::panelOrigin(area, panel, HUDPosition::top);
    EXPECT_EQ(top, QPoint(1920 + (1920 - 584) / 2, 30));
    // The pill (12 px inside the panel) then starts 10 px below the work area's top.
    EXPECT_EQ(top.y() + HUDLayout::pillMargin - area.top(), 10);
    const QPoint bottom = HUDLayout::panelOrigin(area, panel, HUDPosition::bottom);
    EXPECT_EQ(bottom.y() + panel.height(), 32 + 1048 + 2);
    // The pill's lower edge sits 10 px above the work area's bottom.
    EXPECT_EQ(area.top() + area.height() - (bottom.y() + HUDLayout::pillMargin + HUDLayout::pillHeight), 10);
}

} // namespace
} // namespace kelvo
