#pragma once

#include "Injection/Pasteboard.h"

#include <QObject>

class QClipboard;

namespace kelvo {

// The desktop clipboard through Qt (the CLIPBOARD selection on X11). The change counter grows on
// every change Qt reports — this app's own writes and other applications taking the clipboard.
class QtPasteboard final : public QObject, public Pasteboard {
    Q_OBJECT
public:
    // Uses the application's clipboard; needs a QGuiApplication.
    explicit QtPasteboard(QObject* parent = nullptr);

    std::optional<QString> text() const override;
    void setText(const QString& text) override;
    void clear() override;
    qint64 changeCount() const override { return m_changeCount; }
    PasteboardSnapshot snapshot() const override;
    void restore(const PasteboardSnapshot& snapshot) override;

private:
    QClipboard* m_clipboard;
    qint64 m_changeCount = 0;
};

} // namespace kelvo
