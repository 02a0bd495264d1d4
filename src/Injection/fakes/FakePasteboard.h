#pragma once

#include "Injection/Pasteboard.h"

namespace kelvo {

// An in-memory clipboard. Every write bumps the change counter, as the real one does.
class FakePasteboard final : public Pasteboard {
public:
    std::optional<QString> text() const override;
    void setText(const QString& text) override;
    void setTransientText(const QString& text) override;
    bool ownsContents() const override { return m_owned; }
    void clear() override;
    qint64 changeCount() const override { return m_changeCount; }
    PasteboardSnapshot snapshot() const override { return m_contents; }
    void restore(const PasteboardSnapshot& snapshot) override;

    // Puts non-text contents on the clipboard, as another application copying an image would.
    void setData(const QString& mimeType, const QByteArray& data);
    // Another application takes the clipboard: copies `text`, or empties it (nothing), as a password
    // manager clearing it would.
    void setByOtherApp(std::optional<QString> text);

    // Number of writes made through setText/clear/restore/setData.
    int writeCount() const { return m_writes; }

private:
    PasteboardSnapshot m_contents;
    qint64 m_changeCount = 0;
    int m_writes = 0;
    bool m_owned = false;
};

} // namespace kelvo
