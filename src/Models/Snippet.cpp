/*
 * Converts a snippet to a JSON object and back, using the same three keys in both directions.
 */
#include "Models/Snippet.h"

#include "Models/JsonFields.h"
#include "Models/UuidText.h"

namespace kelvo {

QJsonObject Snippet::toJson() const {
    return QJsonObject{{QLatin1String("id"), UuidText::format(id)},
                       {QLatin1String("trigger"), trigger},
                       {QLatin1String("expansion"), expansion}};
}

std::optional<Snippet> Snippet::fromJson(const QJsonValue& value) {
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject o = value.toObject();
    const auto id = JsonFields::uuid(o, QLatin1StringView("id"));
    const auto trigger = JsonFields::string(o, QLatin1StringView("trigger"));
    const auto expansion = JsonFields::string(o, QLatin1StringView("expansion"));
    // Only presence and type are checked, so an empty trigger or expansion is accepted.
    if (!id || !trigger || !expansion)
        return std::nullopt;
    // Values are matched to members by position; swapping the two strings would still compile.
    return Snippet{*id, *trigger, *expansion};
}

} // namespace kelvo
