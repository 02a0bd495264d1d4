#pragma once

#include <QFrame>
#include <QRect>

namespace kelvo {

class MenuBarContent;

// The frameless pop-up that holds the tray panel. It opens next to the tray icon (below it when
// the icon is at the top of the screen, above it otherwise), stays inside the screen's work area,
// and closes on any click outside it.
class TrayPanel : public QFrame {
    Q_OBJECT
public:
    explicit TrayPanel(QWidget* parent = nullptr);

    MenuBarContent& content() { return *m_content; }

    // Where the panel goes for a tray icon at `iconRect` (empty: at `cursor`) within `workArea`.
    static QPoint placement(const QRect& iconRect, const QPoint& cursor, const QSize& panel,
                            const QRect& workArea);

    // Opens the panel near the icon, or closes it when it is open.
    void toggle(const QRect& iconRect);

private:
    MenuBarContent* m_content = nullptr;
};

} // namespace kelvo
