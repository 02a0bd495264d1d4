/*
 * Converts transcript records to and from JSON, storing the date as a number of seconds counted
 * from a reference date. Both directions use the same offset to the Unix epoch, so an instant
 * survives the round trip to the millisecond.
 */
#include "Models/TranscriptRecord.h"

#include "Models/JsonFields.h"
#include "Models/UuidText.h"

#include <cmath>

namespace kelvo {

double TranscriptRecord::secondsSinceReferenceDate(const QDateTime& date) {
    // The offset is taken off in milliseconds before dividing, so 1500 ms past the reference date
    // becomes 1.5.
    return static_cast<double>(date.toMSecsSinceEpoch() - referenceDateOffsetSeconds * 1000) / 1000.0;
}

QDateTime TranscriptRecord::dateFromReferenceSeconds(double seconds) {
    // Rounding matters because the cast truncates: a product just below a whole millisecond would
    // otherwise lose one. Callers must keep the result within qint64, as fromJson() does.
    const double msecs = std::round((seconds + static_cast<double>(referenceDateOffsetSeconds)) * 1000.0);
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(msecs), Qt::UTC);
}

QJsonObject TranscriptRecord::toJson() const {
    QJsonObject o{{QLatin1String("id"), UuidText::format(id)},
                  {QLatin1String("date"), secondsSinceReferenceDate(date)},
                  {QLatin1String("modeName"), modeName},
                  {QLatin1String("raw"), raw}};
    // A record without cleaned text gets no key, which fromJson() reads back as absent.
    if (cleaned)
        o.insert(QLatin1String("cleaned"), *cleaned);
    return o;
}

std::optional<TranscriptRecord> TranscriptRecord::fromJson(const QJsonValue& value) {
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject o = value.toObject();
    const auto id = JsonFields::uuid(o, QLatin1StringView("id"));
    const auto seconds = JsonFields::number(o, QLatin1StringView("date"));
    const auto modeName = JsonFields::string(o, QLatin1StringView("modeName"));
    const auto raw = JsonFields::string(o, QLatin1StringView("raw"));
    const auto cleaned = JsonFields::optionalString(o, QLatin1StringView("cleaned"));
    // Dates beyond ±10^14 s cannot come from this program; refusing them keeps
    // the millisecond conversion inside the range of a 64-bit integer.
    if (!id || !seconds || !modeName || !raw || !cleaned || std::fabs(*seconds) > 1e14)
        return std::nullopt;
    return TranscriptRecord{*id, dateFromReferenceSeconds(*seconds), *modeName, *raw, *cleaned};
}

} // namespace kelvo
