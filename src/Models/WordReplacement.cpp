/*
 * Converts one dictionary fix to and from a JSON object, with the id written through `UuidText`.
 */
#include "Models/WordReplacement.h"

#include "Models/JsonFields.h"
#include "Models/UuidText.h"

namespace kelvo {

QJsonObject WordReplacement::toJson() const {
    return QJsonObject{{QLatin1String("id"), UuidText::format(id)},
                       {QLatin1String("from"), from},
                       {QLatin1String("to"), to}};
}

std::optional<WordReplacement> WordReplacement::fromJson(const QJsonValue& value) {
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject o = value.toObject();
    const auto id = JsonFields::uuid(o, QLatin1StringView("id"));
    const auto from = JsonFields::string(o, QLatin1StringView("from"));
    const auto to = JsonFields::string(o, QLatin1StringView("to"));
    // Only the presence of each value is tested, not its content, so an empty text held in `from`
    // or `to` is accepted.
    if (!id || !from || !to)
        return std::nullopt;
    return WordReplacement{*id, *from, *to};
}

} // namespace kelvo
