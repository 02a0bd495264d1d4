#pragma once

#include "UI/Shell/MainPage.h"

#include <QListWidget>

namespace kelvo {

// The main window's sidebar list: Home, Modes, History, Usage, then the "Configuration" section
// with Dictionary, API Keys, Settings and Permissions. The Permissions row carries a "!" badge
// while a permission is missing.
class SidebarView : public QListWidget {
    Q_OBJECT
public:
    explicit SidebarView(QWidget* parent = nullptr);

    void setCurrentPage(MainPage page);
    MainPage currentPage() const;
    void setPermissionsBadge(bool shown);
    bool permissionsBadge() const { return m_badge; }
    // Page of each selectable row, top to bottom.
    QList<MainPage> rowOrder() const;

signals:
    void pageChosen(kelvo::MainPage page);

private:
    QListWidgetItem* itemFor(MainPage page) const;
    bool m_badge = false;
};

} // namespace kelvo
