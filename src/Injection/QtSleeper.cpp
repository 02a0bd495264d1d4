/*
 * Suspends the awaiting coroutine on a one-shot timer that lives in the coroutine frame until it
 * fires.
 */
#include "Injection/QtSleeper.h"

#include <QTimer>
#include <qcoro/qcorotimer.h>

namespace kelvo {

QCoro::Task<void> QtSleeper::sleep(std::chrono::milliseconds duration) {
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setSingleShot(true);
    timer.start(duration);
    co_await timer;
}

} // namespace kelvo
