#include "Injection/TextInjector.h"

#include "Injection/KeyInjector.h"
#include "Injection/Pasteboard.h"
#include "Injection/SelectionReader.h"
#include "Injection/Sleeper.h"

#include <QPointer>

namespace kelvo {

TextInjector::TextInjector(Pasteboard& pasteboard, KeyInjector& keys, SelectionReader& selection,
                           Sleeper& sleeper, QObject* parent)
    : QObject(parent), m_pasteboard(pasteboard), m_keys(keys), m_selection(selection), m_sleeper(sleeper) {}

void TextInjector::insertViaPaste(const QString& text, bool restoreClipboard, bool pressReturnAfter) {
    if (text.isEmpty())
        return;
    std::optional<PasteboardSnapshot> saved;
    if (restoreClipboard) {
        // While an earlier insertion waits to restore, the clipboard holds that dictation: what the
        // user had is what the earlier one saved — unless another app has put something there since.
        saved = m_pendingRestore && m_pasteboard.ownsContents() ? *m_pendingRestore : m_pasteboard.snapshot();
    }
    m_pendingRestore = saved;
    if (saved && saved->incomplete)
        emit clipboardNotKept();
    const qint64 generation = ++m_pasteGeneration;
    // Marked for clipboard managers: the dictation passes through the clipboard, it is no copy.
    m_pasteboard.setTransientText(text);
    // Runs on by itself; the task object is not kept.
    runPasteTimeline(generation, std::move(saved), pressReturnAfter);
}

QCoro::Task<void> TextInjector::runPasteTimeline(qint64 generation, std::optional<PasteboardSnapshot> saved,
                                                 bool pressReturnAfter) {
    QPointer<TextInjector> self(this);
    co_await m_sleeper.sleep(pasteDelay);
    if (!self)
        co_return;
    co_await m_keys.waitForModifierRelease();
    if (!self)
        co_return;
    // The chord must have gone out before the clipboard is given back, or the app would paste
    // what the user had instead.
    bool pasted = m_keys.postPaste();
    if (pasted) {
        pasted = co_await m_keys.delivered();
        if (!self)
            co_return;
    }
    if (!pasted) {
        // Nothing was pasted: the text stays on the clipboard for the user to paste by hand.
        if (m_pasteGeneration == generation)
            m_pendingRestore.reset();
        emit pasteFailed(m_keys.problem());
        co_return;
    }
    if (pressReturnAfter) {
        co_await m_sleeper.sleep(returnDelay);
        if (!self)
            co_return;
        m_keys.postReturn();
    }
    if (!saved)
        co_return;
    co_await m_sleeper.sleep(restoreDelay);
    if (!self)
        co_return;
    // A later insertion owns the clipboard now and restores what this one saved.
    if (m_pasteGeneration != generation)
        co_return;
    m_pendingRestore.reset();
    // Another app (or a password manager clearing it) has changed the clipboard since the paste:
    // what is there now is newer than what was saved, so it stays.
    if (!m_pasteboard.ownsContents())
        co_return;
    // An empty clipboard before: the dictated text simply stays.
    if (!saved->isEmpty())
        m_pasteboard.restore(*saved);
}

QCoro::Task<QString> TextInjector::captureSelection(std::function<bool()> isCancelled) {
    QPointer<TextInjector> self(this);
    const std::optional<QString> accessible = co_await m_selection.selectedText();
    if (!self)
        co_return QString();
    if (accessible && !accessible->isEmpty())
        co_return *accessible;

    // Fall back to the copy chord. The user's clipboard is kept whole (text, images, files) and put
    // back afterwards, so reading the selection never costs them what they had copied.
    const PasteboardSnapshot saved = m_pasteboard.snapshot();
    const qint64 countBefore = m_pasteboard.changeCount();
    co_await m_keys.waitForModifierRelease();
    if (!self)
        co_return QString();
    // Nothing can copy the selection, or the application has no copy chord: the clipboard was not
    // touched, and the caller says "select text first".
    if (!m_keys.postCopy())
        co_return QString();
    co_await m_sleeper.sleep(copyWait);
    if (!self)
        co_return QString();

    QString result;
    const bool cancelled = isCancelled && isCancelled();
    if (!cancelled && m_pasteboard.changeCount() != countBefore)
        result = m_pasteboard.text().value_or(QString());
    m_pasteboard.restore(saved);
    co_return result;
}

void TextInjector::deleteBackward(int count) {
    if (count <= 0)
        return;
    runDelete(count);
}

QCoro::Task<void> TextInjector::runDelete(int count) {
    QPointer<TextInjector> self(this);
    co_await m_keys.waitForModifierRelease();
    if (!self)
        co_return;
    bool deleted = m_keys.postBackspace(count);
    if (deleted) {
        deleted = co_await m_keys.delivered();
        if (!self)
            co_return;
    }
    if (!deleted)
        emit deleteFailed(m_keys.problem());
}

} // namespace kelvo
