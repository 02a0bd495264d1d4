#pragma once

#include "Models/HUDPosition.h"
#include "Models/HUDStyle.h"
#include "UI/Popup/HUDPhase.h"

#include <QPoint>
#include <QRect>
#include <QSize>

#include <optional>

namespace kelvo {

// Sizes and placement of the recording pop-up. All lengths are device-independent pixels.
class HUDLayout {
public:
    static constexpr int panelWidth = 584;
    static constexpr int panelHeight = 64;
    static constexpr int pillHeight = 40;
    static constexpr int pillMargin = 12;   // panel padding around the pill
    static constexpr int screenOverlap = 2; // the panel overlaps the edge of the work area
    static constexpr int miniWidth = 40;
    static constexpr int liveTextWidth = 470;
    static constexpr int errorWidth = 340;
    static constexpr int widthAnimationMs = 150;

    // Fixed pill width for a phase and style; empty means the content's natural width.
    static std::optional<int> pillWidth(HUDPhase phase, HUDStyle style, bool livePreviewActive);

    // Whether the phase alone wants the pop-up on screen (a mode notice shows it regardless).
    static bool phaseWantsPopup(HUDPhase phase, HUDStyle style);

    // Top-left corner of the panel, centred horizontally on the work area (`available`, the primary
    // screen without panels and docks); at the top the panel reaches 2 px above the area's top
    // edge, at the bottom 2 px below its bottom edge.
    static QPoint panelOrigin(const QRect& available, const QSize& panel, HUDPosition position);
};

} // namespace kelvo
