#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QUuid>

#include <optional>

namespace kelvo {

// Typed reads of one key of a JSON object, as the stored records need them. A required read gives
// nothing when the key is missing or has another JSON type; an optional read distinguishes
// "absent or null" (engaged outer optional holding nothing) from "wrong type" (nothing at all).
class JsonFields {
public:
    static std::optional<QString> string(const QJsonObject& o, QLatin1StringView key);
    static std::optional<bool> boolean(const QJsonObject& o, QLatin1StringView key);
    // An integral JSON number that fits a signed 64-bit integer.
    static std::optional<qint64> integer(const QJsonObject& o, QLatin1StringView key);
    static std::optional<double> number(const QJsonObject& o, QLatin1StringView key);
    static std::optional<QUuid> uuid(const QJsonObject& o, QLatin1StringView key);

    static std::optional<std::optional<QString>> optionalString(const QJsonObject& o, QLatin1StringView key);
    static std::optional<std::optional<bool>> optionalBoolean(const QJsonObject& o, QLatin1StringView key);
};

} // namespace kelvo
