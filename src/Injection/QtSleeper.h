#pragma once

#include "Injection/Sleeper.h"

namespace kelvo {

// Sleeps on a precise Qt timer of the calling thread's event loop.
class QtSleeper final : public Sleeper {
public:
    QCoro::Task<void> sleep(std::chrono::milliseconds duration) override;
};

} // namespace kelvo
