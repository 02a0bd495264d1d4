#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>

#include <optional>
#include <vector>

namespace kelvo {

// JSON arrays of records (T provides `QJsonObject toJson() const` and
// `static std::optional<T> fromJson(const QJsonValue&)`). Decoding is all-or-nothing: one bad
// element makes the whole list fail. Output is compact, as every stored list is written.
class JsonList {
public:
    template <class T>
    static QByteArray encode(const std::vector<T>& items) {
        QJsonArray array;
        for (const T& item : items)
            array.append(item.toJson());
        return QJsonDocument(array).toJson(QJsonDocument::Compact);
    }

    template <class T>
    static std::optional<std::vector<T>> decode(const QByteArray& bytes) {
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
        if (error.error != QJsonParseError::NoError || !doc.isArray())
            return std::nullopt;
        const QJsonArray array = doc.array();
        std::vector<T> items;
        items.reserve(static_cast<size_t>(array.size()));
        for (const QJsonValue& value : array) {
            std::optional<T> item = T::fromJson(value);
            if (!item)
                return std::nullopt;
            items.push_back(std::move(*item));
        }
        return items;
    }
};

} // namespace kelvo
