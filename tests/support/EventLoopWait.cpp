/*
 * Polls a condition, handling Qt events and sleeping 5 ms between tries; without an application
 * object it only sleeps.
 */
#include "support/EventLoopWait.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

namespace kelvo::test {

bool waitFor(const std::function<bool()>& condition, int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        // Even a zero timeout tests the condition twice.
        if (timer.elapsed() >= timeoutMs)
            return condition();
        if (QCoreApplication::instance())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

} // namespace kelvo::test
