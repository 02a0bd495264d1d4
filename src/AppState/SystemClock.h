#pragma once

#include "AppState/Clock.h"

namespace kelvo {

// The real clock: wall time in UTC and precise Qt timers for waits.
class SystemClock final : public Clock {
public:
    QDateTime now() const override;
    QCoro::Task<void> sleep(std::chrono::milliseconds duration) override;
};

} // namespace kelvo
