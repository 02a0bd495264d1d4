#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QUuid>

#include <optional>

namespace kelvo {

// One entry of the transcript history: the recogniser's raw text and, when there was one, the
// cleaned text that was delivered. In JSON the date is seconds since 2001-01-01 00:00:00 UTC.
struct TranscriptRecord {
    QUuid id = QUuid::createUuid();
    QDateTime date = QDateTime::currentDateTimeUtc();
    QString modeName;
    QString raw;
    std::optional<QString> cleaned;

    bool operator==(const TranscriptRecord&) const = default;

    // Seconds between 1970-01-01 and 2001-01-01, both UTC.
    static constexpr qint64 referenceDateOffsetSeconds = 978307200;
    static double secondsSinceReferenceDate(const QDateTime& date);
    static QDateTime dateFromReferenceSeconds(double seconds);

    QJsonObject toJson() const;
    // "id", "date", "modeName" and "raw" are required; "cleaned" may be missing or null.
    static std::optional<TranscriptRecord> fromJson(const QJsonValue& value);
};

} // namespace kelvo
