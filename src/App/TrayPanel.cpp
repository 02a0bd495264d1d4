/*
 * Builds a frameless pop-up around one content widget and works out where it goes on screen. A
 * toggle hides the panel when it is visible; otherwise it sizes the panel, finds the screen of the
 * icon or cursor, and passes that screen's work area to the placement calculation before showing
 * it.
 */
#include "App/TrayPanel.h"

#include "UI/Shell/MenuBarContent.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

namespace kelvo {

TrayPanel::TrayPanel(QWidget* parent) : QFrame(parent, Qt::Popup | Qt::FramelessWindowHint) {
    setFrameShape(QFrame::StyledPanel);
    setWindowTitle(QStringLiteral("Voxtrel"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(1, 1, 1, 1);
    m_content = new MenuBarContent(this);
    layout->addWidget(m_content);
}

QPoint TrayPanel::placement(const QRect& iconRect, const QPoint& cursor, const QSize& panel,
                            const QRect& workArea) {
    // An empty icon rectangle becomes a one-pixel anchor at the cursor, so the arithmetic below
    // serves both cases.
    const QRect anchor = iconRect.isValid() && !iconRect.isEmpty() ? iconRect : QRect(cursor, QSize(1, 1));
    int x = anchor.center().x() - panel.width() / 2;
    // Icon in the upper half of the screen: open downwards, else upwards.
    const bool below = anchor.center().y() < workArea.center().y();
    int y = below ? anchor.bottom() + 4 : anchor.top() - panel.height() - 4;
    // QRect::right() is left + width - 1, hence the + 1. In a 1920x1080 area at the origin, a
    // 360-wide panel for a 24x24 icon at (1800, 0) gets x = 1811 - 180 = 1631, clamped to 1560,
    // and y = 23 + 4 = 27. The inner std::max keeps the upper bound from falling below the lower
    // one, which std::clamp requires; a panel wider than the area then sits at its left edge.
    x = std::clamp(x, workArea.left(), std::max(workArea.left(), workArea.right() - panel.width() + 1));
    y = std::clamp(y, workArea.top(), std::max(workArea.top(), workArea.bottom() - panel.height() + 1));
    return {x, y};
}

void TrayPanel::toggle(const QRect& iconRect) {
    if (isVisible()) {
        hide();
        return;
    }
    adjustSize();
    const QPoint cursor = QCursor::pos();
    QScreen* screen = QGuiApplication::screenAt(iconRect.isEmpty() ? cursor : iconRect.center());
    // The icon's centre or the cursor may lie on no screen; the primary one stands in, and a fixed
    // rectangle if there is none either.
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1920, 1080);
    move(placement(iconRect, cursor, sizeHint(), area));
    show();
    raise();
    activateWindow();
}

} // namespace kelvo
