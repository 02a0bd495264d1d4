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
    // Formats were left out (together they passed maxBytes, or their owner did not hand them over):
    // the clipboard cannot be put back whole.
    bool incomplete = false;

    // The most a snapshot keeps, over all its formats. A clipboard is saved so that it can be put
    // back after a paste; a huge image or file list is not worth holding the memory (and the wait).
    static constexpr qint64 maxBytes = 64LL * 1024 * 1024;

    qint64 byteCount() const {
        qint64 total = 0;
        for (const Entry& entry : entries)
            total += entry.data.size();
        return total;
    }
    bool isEmpty() const { return entries.isEmpty(); }
    bool operator==(const PasteboardSnapshot&) const = default;
};

} // namespace kelvo
