#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QUuid>

#include <optional>

namespace kelvo {

// A text snippet: a spoken phrase (`trigger`) and the text that replaces it.
// A fresh value has a new random id and empty texts.
struct Snippet {
    QUuid id = QUuid::createUuid();
    QString trigger;
    QString expansion;

    bool operator==(const Snippet&) const = default;

    QJsonObject toJson() const;
    // All three keys are required.
    static std::optional<Snippet> fromJson(const QJsonValue& value);
};

} // namespace kelvo
