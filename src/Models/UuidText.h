#pragma once

#include <QString>
#include <QStringView>
#include <QUuid>

#include <optional>

namespace kelvo {

// Text form of identifiers in every stored file: the canonical 36-character hyphenated form,
// written in upper case and read in either case. Braced or otherwise decorated forms are refused.
class UuidText {
public:
    static QString format(const QUuid& id);
    static std::optional<QUuid> parse(QStringView text);
};

} // namespace kelvo
