#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QUuid>

#include <optional>

namespace kelvo {

// A per-application rule: when the application with `bundleID` (our application id, compared
// exactly) comes to the front, the mode `modeID` becomes active. `modeID` may name a mode that no
// longer exists; `appName` is only shown.
struct AppModeRule {
    QUuid id = QUuid::createUuid();
    QString bundleID;
    QString appName;
    QUuid modeID;

    bool operator==(const AppModeRule&) const = default;

    QJsonObject toJson() const;
    // All four keys are required.
    static std::optional<AppModeRule> fromJson(const QJsonValue& value);
};

} // namespace kelvo
