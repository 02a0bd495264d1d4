#pragma once

#include "Injection/Pasteboard.h"

#include <QClipboard>
#include <QObject>

namespace kelvo {

// The desktop clipboard through Qt (the CLIPBOARD selection on X11, or PRIMARY when asked for). The
// change counter grows on every change Qt reports — this app's own writes and other applications
// taking the selection.
class QtPasteboard final : public QObject, public Pasteboard {
    Q_OBJECT
public:
    // Uses the application's clipboard; needs a QGuiApplication.
    explicit QtPasteboard(QObject* parent = nullptr) : QtPasteboard(QClipboard::Clipboard, parent) {}
    explicit QtPasteboard(QClipboard::Mode mode, QObject* parent = nullptr);

    std::optional<QString> text() const override;
    void setText(const QString& text) override;
    void setTransientText(const QString& text) override;
    // Whether Qt still holds the selection for this process (X11 tells an owner when another
    // client takes it).
    bool ownsContents() const override;
    void clear() override;
    qint64 changeCount() const override { return m_changeCount; }
    PasteboardSnapshot snapshot() const override;
    void restore(const PasteboardSnapshot& snapshot) override;

private:
    QClipboard* m_clipboard;
    QClipboard::Mode m_mode;
    qint64 m_changeCount = 0;
};

} // namespace kelvo
