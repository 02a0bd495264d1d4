/*
 * Converts a pop-up position to text and back; parsing compares against rawValue(), so both
 * directions share one spelling.
 */
#include "Models/HUDPosition.h"

namespace kelvo {

QString rawValue(HUDPosition position) {
    return position == HUDPosition::bottom ? QStringLiteral("bottom") : QStringLiteral("top");
}

std::optional<HUDPosition> hudPositionFromRaw(QStringView raw) {
    for (HUDPosition p : allHUDPositions) {
        if (rawValue(p) == raw)
            return p;
    }
    return std::nullopt;
}

} // namespace kelvo
