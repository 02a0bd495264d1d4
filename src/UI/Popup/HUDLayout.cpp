/*
 * Stateless rules that turn phase, style and work area into a width, a visibility answer and a
 * corner point.
 */
#include "UI/Popup/HUDLayout.h"

namespace kelvo {

std::optional<int> HUDLayout::pillWidth(HUDPhase phase, HUDStyle style, bool livePreviewActive) {
    switch (phase) {
    case HUDPhase::recording:
        if (style == HUDStyle::mini)
            return miniWidth;
        if (style == HUDStyle::full && livePreviewActive)
            return liveTextWidth;
        return std::nullopt;
    case HUDPhase::error:
        // Errors get this width in every style, so a mini pill widens from 40 to 340 px.
        return errorWidth;
    case HUDPhase::idle:
    case HUDPhase::transcribing:
    case HUDPhase::cleaning:
        return std::nullopt;
    }
    return std::nullopt;
}

bool HUDLayout::phaseWantsPopup(HUDPhase phase, HUDStyle style) {
    return phase != HUDPhase::idle && style != HUDStyle::off;
}

QPoint HUDLayout::panelOrigin(const QRect& available, const QSize& panel, HUDPosition position) {
    // Qt's y axis points down: "top" is the smallest y.
    const int x = available.x() + (available.width() - panel.width()) / 2;
    // On a 1920×1080 area at 0,0 the 584×64 panel gets x 668, with y −2 at the top or 1018 at the
    // bottom.
    const int y = position == HUDPosition::top
                      ? available.y() - screenOverlap
                      : available.y() + available.height() - panel.height() + screenOverlap;
    return {x, y};
}

} // namespace kelvo
