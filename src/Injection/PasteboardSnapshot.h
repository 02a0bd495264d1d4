#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace kelvo {

// Everything a clipboard held at one moment: each offered format (MIME type) with its bytes,
// in the order the owner offered them. An empty snapshot stands for an empty clipboard.
struct PasteboardSnapshot {
    struct Entry {
        QString mimeType;
        QByteArray data;
        bool operator==(const Entry&) const = default;
    };
    QList<Entry> entries;

    bool isEmpty() const { return entries.isEmpty(); }
    bool operator==(const PasteboardSnapshot&) const = default;
};

} // namespace kelvo
