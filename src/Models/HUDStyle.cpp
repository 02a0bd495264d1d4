/*
 * Converts a pop-up style to text and back, with parsing done by comparing against each style's
 * own text.
 */
#include "Models/HUDStyle.h"

namespace kelvo {

QString rawValue(HUDStyle style) {
    switch (style) {
    case HUDStyle::off:
        return QStringLiteral("off");
    case HUDStyle::mini:
        return QStringLiteral("mini");
    case HUDStyle::compact:
        return QStringLiteral("compact");
    case HUDStyle::full:
        return QStringLiteral("full");
    }
    // Reached only by a value outside the enumeration; listed styles return above.
    return {};
}

std::optional<HUDStyle> hudStyleFromRaw(QStringView raw) {
    for (HUDStyle s : allHUDStyles) {
        if (rawValue(s) == raw)
            return s;
    }
    return std::nullopt;
}

} // namespace kelvo
