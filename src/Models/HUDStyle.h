#pragma once

#include <QString>
#include <QStringView>

#include <array>
#include <optional>

namespace kelvo {

// How much the recording pop-up shows.
enum class HUDStyle { off, mini, compact, full };

inline constexpr std::array<HUDStyle, 4> allHUDStyles = {HUDStyle::off, HUDStyle::mini, HUDStyle::compact,
                                                         HUDStyle::full};

QString rawValue(HUDStyle style);
// Exact, case-sensitive match of a raw value.
std::optional<HUDStyle> hudStyleFromRaw(QStringView raw);

} // namespace kelvo
