#pragma once

#include <QFuture>
#include <QFutureWatcher>
#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotask.h>

namespace kelvo {

// Suspends until `future` has finished (with a result or with an exception), without touching its
// result. The caller then reads the result under its own try block.
template <typename T>
QCoro::Task<void> waitUntilFinished(QFuture<T> future) {
    if (future.isFinished())
        co_return;
    QFutureWatcher<T> watcher;
    watcher.setFuture(future);
    if (!future.isFinished())
        co_await qCoro(&watcher, &QFutureWatcherBase::finished);
}

} // namespace kelvo
