/*
 * Reads, writes, saves and restores one clipboard mode through Qt, and counts the changes to it.
 * The writing methods raise the same counter that the constructor's signal handler raises, so a
 * caller can compare two readings to see whether something happened in between. snapshot() copies
 * the formats out as bytes, and restore() puts them back as one new set of data.
 */
#include "Platform/Desktop/QtPasteboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace kelvo {

QtPasteboard::QtPasteboard(QClipboard::Mode mode, QObject* parent)
    : QObject(parent), m_clipboard(QGuiApplication::clipboard()), m_mode(mode) {
    // Qt sends this signal for each mode, so without the test a change of the mouse selection
    // would count as a change of the clipboard.
    connect(m_clipboard, &QClipboard::changed, this, [this](QClipboard::Mode changed) {
        if (changed == m_mode)
            ++m_changeCount;
    });
}

std::optional<QString> QtPasteboard::text() const {
    const QMimeData* data = m_clipboard->mimeData(m_mode);
    if (!data || !data->hasText())
        return std::nullopt;
    return data->text();
}

void QtPasteboard::setText(const QString& text) {
    // Counted before the write, in addition to the signal handler. One write can thus raise the
    // counter by more than one: compare readings for difference, never for an exact step.
    ++m_changeCount;
    m_clipboard->setText(text, m_mode);
}

void QtPasteboard::setTransientText(const QString& text) {
    auto* data = new QMimeData;
    data->setText(text);
    data->setData(QString::fromLatin1(secretHintType), QByteArray(secretHintValue));
    ++m_changeCount;
    // The clipboard takes ownership of the data object, so it must not be deleted or touched after
    // this call.
    m_clipboard->setMimeData(data, m_mode);
}

bool QtPasteboard::ownsContents() const {
    switch (m_mode) {
    case QClipboard::Selection:
        return m_clipboard->ownsSelection();
    case QClipboard::FindBuffer:
        return m_clipboard->ownsFindBuffer();
    case QClipboard::Clipboard:
        break;
    }
    return m_clipboard->ownsClipboard();
}

void QtPasteboard::clear() {
    ++m_changeCount;
    m_clipboard->clear(m_mode);
}

PasteboardSnapshot QtPasteboard::snapshot() const {
    PasteboardSnapshot snapshot;
    const QMimeData* data = m_clipboard->mimeData(m_mode);
    if (!data)
        return snapshot;
    qint64 total = 0;
    for (const QString& format : data->formats()) {
        QByteArray bytes = data->data(format);
        // A format that would pass the limit is skipped, but later smaller ones are still kept.
        // With a limit of 10 and sizes 6, 5 and 3, the 5 is left out (11 > 10), the 3 fits (total
        // 9), and the snapshot is marked incomplete.
        if (total + bytes.size() > PasteboardSnapshot::maxBytes) {
            snapshot.incomplete = true;
            continue;
        }
        total += bytes.size();
        snapshot.entries.append({format, std::move(bytes)});
    }
    return snapshot;
}

void QtPasteboard::restore(const PasteboardSnapshot& snapshot) {
    if (snapshot.isEmpty()) {
        clear();
        return;
    }
    // All formats go into one object because each setMimeData() call replaces the whole contents;
    // setting them one by one would leave only the last.
    auto* data = new QMimeData;
    for (const auto& entry : snapshot.entries)
        data->setData(entry.mimeType, entry.data);
    ++m_changeCount;
    m_clipboard->setMimeData(data, m_mode);
}

} // namespace kelvo
