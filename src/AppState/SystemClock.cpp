/*
 * Reads the system time in UTC and turns a delay into an awaitable wait on a single-shot timer,
 * which needs an event loop running in the calling thread.
 */
#include "AppState/SystemClock.h"

#include <QTimer>
#include <qcoro/qcorotimer.h>

namespace kelvo {

QDateTime SystemClock::now() const {
    return QDateTime::currentDateTimeUtc();
}

QCoro::Task<void> SystemClock::sleep(std::chrono::milliseconds duration) {
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setSingleShot(true);
    timer.start(duration);
    co_await qCoro(timer).waitForTimeout();
}

} // namespace kelvo
