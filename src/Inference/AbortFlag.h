#pragma once

#include "Inference/InferenceAborted.h"

#include <atomic>

namespace kelvo {

// A flag another thread can raise to stop a running inference. Engines call check() between
// layers and decoding steps; it throws InferenceAborted once the flag is raised.
class AbortFlag {
public:
    void request() noexcept { m_set.store(true, std::memory_order_relaxed); }
    void reset() noexcept { m_set.store(false, std::memory_order_relaxed); }
    bool isRequested() const noexcept { return m_set.load(std::memory_order_relaxed); }
    void check() const {
        if (isRequested())
            throw InferenceAborted();
    }
    // Convenience for optional flags: does nothing for nullptr.
    static void check(const AbortFlag* flag) {
        if (flag)
            flag->check();
    }

private:
    std::atomic<bool> m_set{false};
};

} // namespace kelvo
