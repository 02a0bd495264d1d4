/*
 * Runs a callback at registration and again from the event loop after palette or theme events
 * reach the widget. One flag drops events raised while the callback runs, and the other folds a
 * burst of events into a single queued run.
 */
#include "UI/Style/PaletteFollower.h"

#include <QEvent>
#include <QMetaObject>
#include <QWidget>

namespace kelvo {

void PaletteFollower::follow(QWidget* widget, std::function<void()> apply) {
    auto* follower = new PaletteFollower(widget, std::move(apply));
    follower->run();
}

PaletteFollower::PaletteFollower(QWidget* widget, std::function<void()> apply)
    : QObject(widget), m_apply(std::move(apply)) {
    widget->installEventFilter(this);
}

bool PaletteFollower::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::PaletteChange:
    case QEvent::ApplicationPaletteChange:
    case QEvent::ThemeChange:
        if (!m_applying && !m_pending) {
            m_pending = true;
            QMetaObject::invokeMethod(
                this,
                [this] {
                    m_pending = false;
                    run();
                },
                Qt::QueuedConnection);
        }
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void PaletteFollower::run() {
    // A callback that sets a palette triggers PaletteChange at once; without this flag each run
    // would queue the next.
    m_applying = true;
    m_apply();
    m_applying = false;
}

} // namespace kelvo
