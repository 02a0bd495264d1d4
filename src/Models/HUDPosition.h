#pragma once

#include <QString>
#include <QStringView>

#include <array>
#include <optional>

namespace kelvo {

// Where the recording pop-up sits on the screen.
enum class HUDPosition { top, bottom };

inline constexpr std::array<HUDPosition, 2> allHUDPositions = {HUDPosition::top, HUDPosition::bottom};

QString rawValue(HUDPosition position);
// Exact, case-sensitive match of a raw value.
std::optional<HUDPosition> hudPositionFromRaw(QStringView raw);

} // namespace kelvo
