#pragma once

#include <qcoro/qcorotask.h>

#include <chrono>

namespace kelvo {

// Suspends a coroutine on the main thread for a while without blocking the event loop.
// Tests substitute a virtual clock.
class Sleeper {
public:
    virtual ~Sleeper() = default;
    virtual QCoro::Task<void> sleep(std::chrono::milliseconds duration) = 0;
};

} // namespace kelvo
