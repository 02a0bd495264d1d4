/*
 * Converts a rule to a flat JSON object and back, with both ids passing through text form. Reading
 * is all or nothing, so a caller never receives a half-filled rule.
 */
#include "Models/AppModeRule.h"

#include "Models/JsonFields.h"
#include "Models/UuidText.h"

namespace kelvo {

QJsonObject AppModeRule::toJson() const {
    // The keys must stay identical to those fromJson() looks up, or saved rules stop loading.
    return QJsonObject{{QLatin1String("id"), UuidText::format(id)},
                       {QLatin1String("bundleID"), bundleID},
                       {QLatin1String("appName"), appName},
                       {QLatin1String("modeID"), UuidText::format(modeID)}};
}

std::optional<AppModeRule> AppModeRule::fromJson(const QJsonValue& value) {
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject o = value.toObject();
    const auto id = JsonFields::uuid(o, QLatin1StringView("id"));
    const auto bundleID = JsonFields::string(o, QLatin1StringView("bundleID"));
    const auto appName = JsonFields::string(o, QLatin1StringView("appName"));
    const auto modeID = JsonFields::uuid(o, QLatin1StringView("modeID"));
    // Tests presence, not content: an object without "appName" is rejected, an optional holding
    // empty text passes.
    if (!id || !bundleID || !appName || !modeID)
        return std::nullopt;
    return AppModeRule{*id, *bundleID, *appName, *modeID};
}

} // namespace kelvo
