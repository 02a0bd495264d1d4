#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QUuid>

#include <optional>

namespace kelvo {

// A dictionary fix: text as the recogniser writes it (`from`) and the text that should appear.
// A fresh value has a new random id and empty texts.
struct WordReplacement {
    QUuid id = QUuid::createUuid();
    QString from;
    QString to;

    bool operator==(const WordReplacement&) const = default;

    QJsonObject toJson() const;
    // All three keys are required.
    static std::optional<WordReplacement> fromJson(const QJsonValue& value);
};

} // namespace kelvo
