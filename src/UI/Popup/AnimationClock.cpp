/*
 * A function-local static starts the timer once, on the first call, so all callers measure from
 * one zero.
 */
#include "UI/Popup/AnimationClock.h"

#include <QElapsedTimer>

namespace kelvo {

double AnimationClock::now() {
    static QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return static_cast<double>(timer.nsecsElapsed()) / 1e9;
}

} // namespace kelvo
