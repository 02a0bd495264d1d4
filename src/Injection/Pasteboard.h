#pragma once

#include "Injection/PasteboardSnapshot.h"

#include <QString>

#include <optional>

namespace kelvo {

// The desktop's general clipboard, as seen by the text injector.
// All calls happen on the main thread.
class Pasteboard {
public:
    virtual ~Pasteboard() = default;

    // The plain-text contents, or nothing when the clipboard holds no text (empty, an image, files).
    virtual std::optional<QString> text() const = 0;

    // Replaces the whole contents with `text` as plain text.
    virtual void setText(const QString& text) = 0;

    // Empties the clipboard.
    virtual void clear() = 0;

    // A counter that grows on every change of the clipboard, by this process or any other.
    virtual qint64 changeCount() const = 0;

    // Every format the clipboard currently offers, so the contents can be put back later.
    virtual PasteboardSnapshot snapshot() const = 0;

    // Replaces the contents with a snapshot taken earlier; an empty snapshot empties the clipboard.
    virtual void restore(const PasteboardSnapshot& snapshot) = 0;
};

} // namespace kelvo
