#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <optional>

namespace kelvo {

// The managed service's answer to a usage query: words used this month and the monthly allowance.
struct ManagedUsage {
    qint64 used = 0;
    qint64 cap = 0;
    std::optional<qint64> remaining;

    bool operator==(const ManagedUsage&) const = default;

    // A JSON object with the integers "used" and "cap" and optionally "remaining"; anything else
    // (missing keys, fractions, other types) gives nothing.
    static std::optional<ManagedUsage> decode(const QByteArray& body);
};

} // namespace kelvo
