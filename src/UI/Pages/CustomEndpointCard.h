#pragma once

#include "UI/Widgets/Card.h"
#include "UI/Widgets/OneShotTimer.h"

class QLineEdit;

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

private:
    void refreshBadge();

    SettingsStore& m_settings;
    QLineEdit* m_url = nullptr;
    KeyEntry* m_entry = nullptr;
    StatusLine* m_badge = nullptr;
};

} // namespace kelvo
