#pragma once

#include "Injection/PasteboardSnapshot.h"

#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace kelvo {

class KeyInjector;
class Pasteboard;
class SelectionReader;
class Sleeper;

// Moves text between this app and the focused application through the clipboard and synthetic
// keystrokes: pastes a dictation (optionally followed by Return and by putting the user's clipboard
// back), reads the current selection, and deletes characters before the caret.
// One instance per process, used on the main thread; the services must outlive it.
class TextInjector : public QObject {
    Q_OBJECT
public:
    // Delays of the paste timeline.
    static constexpr std::chrono::milliseconds pasteDelay{50};
    static constexpr std::chrono::milliseconds returnDelay{350};
    static constexpr std::chrono::milliseconds restoreDelay{400};
    // How long the copy chord gets to change the clipboard when reading the selection.
    static constexpr std::chrono::milliseconds copyWait{220};

    TextInjector(Pasteboard& pasteboard, KeyInjector& keys, SelectionReader& selection, Sleeper& sleeper,
                 QObject* parent = nullptr);

    // Puts `text` on the clipboard and returns; 50 ms later the paste chord is posted, then Return
    // after 350 ms more when asked, and when `restoreClipboard` is set and the clipboard held
    // anything before (text, an image, files — every format), that is put back 400 ms after the
    // last keystroke. An insertion that starts while an earlier one still waits to restore takes
    // over what the earlier one saved, so the user's own clipboard comes back at the end rather
    // than the earlier dictation. The text is marked for clipboard managers as transient
    // (Pasteboard::setTransientText), and nothing is put back when another application has changed
    // the clipboard after the paste. An empty text does nothing. When the paste chord cannot be posted,
    // the text stays on the clipboard (no Return, no restore) and pasteFailed() is emitted.
    void insertViaPaste(const QString& text, bool restoreClipboard, bool pressReturnAfter);

    // The text selected in the focused application, or "" when there is none or it cannot be read.
    // Asks the selection reader first; otherwise posts the copy chord, waits 220 ms and takes what
    // landed on the clipboard, then puts the user's clipboard contents back (every format). An
    // application without a copy chord yields "" without any keystroke.
    // `isCancelled` is consulted after the wait: a cancelled capture yields "".
    QCoro::Task<QString> captureSelection(std::function<bool()> isCancelled = {});

    // Posts BackSpace `count` times; zero or less does nothing. Emits deleteFailed() when the
    // keystrokes cannot be posted.
    void deleteBackward(int count);

    // Grows by one with every insertion.
    qint64 pasteGeneration() const { return m_pasteGeneration; }

signals:
    // The paste chord of an insertion could not be posted; the inserted text is left on the
    // clipboard. `problem` is the key injector's explanation (may be empty).
    void pasteFailed(const QString& problem);
    // The BackSpace keystrokes of deleteBackward() could not be posted.
    void deleteFailed(const QString& problem);
    // The user's clipboard could not be kept whole (larger than PasteboardSnapshot::maxBytes, or its
    // owner did not hand every format over): what was kept is put back after the paste.
    void clipboardNotKept();

private:
    QCoro::Task<void> runPasteTimeline(qint64 generation, std::optional<PasteboardSnapshot> saved,
                                       bool pressReturnAfter);
    QCoro::Task<void> runDelete(int count);

    Pasteboard& m_pasteboard;
    KeyInjector& m_keys;
    SelectionReader& m_selection;
    Sleeper& m_sleeper;
    qint64 m_pasteGeneration = 0;
    // What the insertion in flight will put back, while its restore is still to come.
    std::optional<PasteboardSnapshot> m_pendingRestore;
};

} // namespace kelvo
