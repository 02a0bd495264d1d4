#pragma once

#include "Permissions/DockPolicy.h"

#include <QObject>
#include <QPointer>

#include <functional>

class QWidget;

namespace kelvo {

// The taskbar side of the app: with the entry off, the main window is a utility window that also
// asks the window manager to leave it out of the taskbar and the pager (_NET_WM_STATE_SKIP_TASKBAR,
// _NET_WM_STATE_SKIP_PAGER, set again whenever the window is shown); with it on, a normal window
// with the light or dark icon matching the desktop's colour scheme (the portal's "color-scheme"
// setting, else the lightness of the palette).
class TaskbarPolicy : public QObject, public DockPolicy {
    Q_OBJECT
public:
    explicit TaskbarPolicy(QObject* parent = nullptr);

    void setMainWindow(QWidget* window);
    // Brings the main window to the front (used when the entry is switched on).
    void setRaiseHandler(std::function<void()> raise);

    void applyDockPolicy(bool showDockIcon) override;
    void applyDockIcon() override;

    bool showsTaskbarEntry() const { return m_show; }
    // Whether the desktop prefers a dark appearance right now.
    bool prefersDark() const;

protected:
    // Follows palette and theme changes of the application.
    bool eventFilter(QObject* watched, QEvent* event) override;

private slots:
    void readPortalScheme();

private:
    // Returns whether the window manager was asked (the window was mapped).
    bool applySkipTaskbar();

private:
    QPointer<QWidget> m_window;
    std::function<void()> m_raise;
    bool m_show = true;
    bool m_confirmWhenMapped = false; // shown, states not yet confirmed on the mapped window
    int m_portalScheme = -1;          // -1 unknown, 0 no preference, 1 dark, 2 light
};

} // namespace kelvo
