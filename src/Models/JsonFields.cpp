/*
 * Reads single keys of a JSON object with strict type checks and no conversion between types, so
 * the string "1" is never taken as a number. A missing key arrives as an undefined value, which
 * the required reads reject through the same test as a wrong type.
 */
#include "Models/JsonFields.h"

#include "Models/UuidText.h"

#include <cmath>
#include <limits>

namespace kelvo {

std::optional<QString> JsonFields::string(const QJsonObject& o, QLatin1StringView key) {
    const QJsonValue v = o.value(key);
    if (!v.isString())
        return std::nullopt;
    return v.toString();
}

std::optional<bool> JsonFields::boolean(const QJsonObject& o, QLatin1StringView key) {
    const QJsonValue v = o.value(key);
    if (!v.isBool())
        return std::nullopt;
    return v.toBool();
}

std::optional<qint64> JsonFields::integer(const QJsonObject& o, QLatin1StringView key) {
    const QJsonValue v = o.value(key);
    if (!v.isDouble())
        return std::nullopt;
    // Integers that the parser kept exact come back unchanged; a number written with a fraction or
    // an exponent is accepted only when it is integral and within range.
    const qint64 sentinel = std::numeric_limits<qint64>::min();
    const qint64 exact = v.toInteger(sentinel);
    // A stored value equal to the sentinel also lands below, where -2^63 passes the range test and
    // is returned correctly. A value such as 1.5 gets there too and fails the trunc test.
    if (exact != sentinel)
        return exact;
    const double d = v.toDouble();
    // The upper bound is exclusive because 2^63 itself does not fit, while -2^63 does; the check
    // must precede the cast, which is undefined out of range.
    if (!std::isfinite(d) || std::trunc(d) != d || d < -9.2233720368547758e18 || d >= 9.2233720368547758e18)
        return std::nullopt;
    return static_cast<qint64>(d);
}

std::optional<double> JsonFields::number(const QJsonObject& o, QLatin1StringView key) {
    const QJsonValue v = o.value(key);
    if (!v.isDouble() || !std::isfinite(v.toDouble()))
        return std::nullopt;
    return v.toDouble();
}

std::optional<QUuid> JsonFields::uuid(const QJsonObject& o, QLatin1StringView key) {
    const QJsonValue v = o.value(key);
    if (!v.isString())
        return std::nullopt;
    return UuidText::parse(v.toString());
}

std::optional<std::optional<QString>> JsonFields::optionalString(const QJsonObject& o,
                                                                 QLatin1StringView key) {
    const QJsonValue v = o.value(key);
    // This return fills the outer optional with an empty inner one. Returning std::nullopt here
    // would report a wrong type instead.
    if (v.isUndefined() || v.isNull())
        return std::optional<QString>();
    if (!v.isString())
        return std::nullopt;
    return std::optional<QString>(v.toString());
}

std::optional<std::optional<bool>> JsonFields::optionalBoolean(const QJsonObject& o, QLatin1StringView key) {
    const QJsonValue v = o.value(key);
    if (v.isUndefined() || v.isNull())
        return std::optional<bool>();
    if (!v.isBool())
        return std::nullopt;
    return std::optional<bool>(v.toBool());
}

} // namespace kelvo
