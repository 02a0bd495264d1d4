#pragma once

#include "Storage/KeychainStore.h"
#include "UI/Widgets/Card.h"
#include "UI/Widgets/OneShotTimer.h"

#include <QUrl>

class QLabel;

namespace kelvo {

class KeyEntry;
class StatusLine;

// The card of one built-in provider on the API Keys page: title with the Saved / Not set badge,
// a note, the key entry and a link to the provider's key page.
class ProviderKeyCard : public Card {
    Q_OBJECT
public:
    struct Info {
        QString name;
        QString placeholder;
        KeychainStore::Key key;
        QString note;
        QString linkTitle;
        QUrl linkURL;
    };

    ProviderKeyCard(Info info, OneShotTimer::Factory timers, QWidget* parent = nullptr);

    static Info anthropic();
    static Info openAI();

    KeyEntry& entry() const { return *m_entry; }
    QString badgeText() const;

private:
    void refreshBadge();

    Info m_info;
    KeyEntry* m_entry = nullptr;
    StatusLine* m_badge = nullptr;
};

} // namespace kelvo
