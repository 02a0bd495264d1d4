#pragma once

#include "UI/Widgets/Card.h"
#include "UI/Widgets/OneShotTimer.h"

class QLineEdit;
class QPushButton;

namespace kelvo {

class KeyEntry;
class SettingsStore;
class StatusLine;

// The card of the custom OpenAI-compatible endpoint: its URL, written to the settings on every
// edit, and an optional key.
class CustomEndpointCard : public Card {
    Q_OBJECT
public:
    CustomEndpointCard(SettingsStore& settings, OneShotTimer::Factory timers, QWidget* parent = nullptr);

    // True when the URL's host is localhost, 127.0.0.1 or ::1. Only chooses the badge.
    static bool isLoopback(const QString& urlText);

    KeyEntry& entry() const { return *m_entry; }
    QLineEdit* urlField() const { return m_url; }
    QString badgeText() const;
    // Beside the address when it is plain http beyond this computer and the local network.
    StatusLine* cleartextWarning() const { return m_cleartext; }
    // Lets the key go to such an address; shown while a key is stored and not yet allowed there.
    QPushButton* allowKeyButton() const { return m_allowKey; }

    // The warning for a plain-http address beyond the local network; empty for any other address.
    // The key goes there only when one is stored and `allowedOrigin` is that address's origin.
    static QString cleartextText(const QString& urlText, bool keyStored, const QString& allowedOrigin);

private:
    void refreshBadge();
    void refreshCleartext();

    SettingsStore& m_settings;
    QLineEdit* m_url = nullptr;
    KeyEntry* m_entry = nullptr;
    StatusLine* m_badge = nullptr;
    StatusLine* m_cleartext = nullptr;
    QPushButton* m_allowKey = nullptr;
};

} // namespace kelvo
