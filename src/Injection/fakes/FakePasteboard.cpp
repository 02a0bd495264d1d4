/*
 * Every write funnels through restore(), which replaces the whole contents, bumps both counters
 * and marks the clipboard as owned by this app. The writers that play another application call it
 * too, then take the ownership back.
 */
#include "Injection/fakes/FakePasteboard.h"

namespace kelvo {

namespace {
const QString kPlainText = QStringLiteral("text/plain");
}

std::optional<QString> FakePasteboard::text() const {
    for (const auto& entry : m_contents.entries) {
        if (entry.mimeType == kPlainText)
            return QString::fromUtf8(entry.data);
    }
    return std::nullopt;
}

void FakePasteboard::setText(const QString& text) {
    restore(PasteboardSnapshot{{{kPlainText, text.toUtf8()}}});
}

void FakePasteboard::setTransientText(const QString& text) {
    restore(PasteboardSnapshot{{{kPlainText, text.toUtf8()}, {secretHintType, secretHintValue}}});
}

void FakePasteboard::clear() {
    restore(PasteboardSnapshot{});
}

void FakePasteboard::restore(const PasteboardSnapshot& snapshot) {
    m_contents = snapshot;
    ++m_changeCount;
    ++m_writes;
    m_owned = true;
}

void FakePasteboard::setData(const QString& mimeType, const QByteArray& data) {
    restore(PasteboardSnapshot{{{mimeType, data}}});
    // Must follow restore(), which has just set the flag to true.
    m_owned = false;
}

void FakePasteboard::setByOtherApp(std::optional<QString> text) {
    // No text still counts as a write: the contents become empty and changeCount() grows by one.
    restore(text ? PasteboardSnapshot{{{kPlainText, text->toUtf8()}}} : PasteboardSnapshot{});
    m_owned = false;
}

} // namespace kelvo
