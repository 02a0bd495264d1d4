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

    // The format clipboard managers read to keep an entry out of their history, and its value:
    // Klipper, CopyQ, cliphist (through wl-paste) and KDE Connect skip contents that offer it, and
    // GNOME's Clipboard History extension can be told to. GPaste reads no marker at all.
    static constexpr auto secretHintType = "x-kde-passwordManagerHint";
    static constexpr auto secretHintValue = "secret";

    // As setText, with the secret hint offered beside the text: for a paste, which puts the text on
    // the clipboard only to hand it to the focused app, so it must not land in any history.
    virtual void setTransientText(const QString& text) = 0;

    // True while the clipboard still holds what this process last put there: no other application
    // has copied something or emptied it since.
    virtual bool ownsContents() const = 0;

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
