#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace kelvo {

// A single pending delayed call on the main thread. Starting it again replaces the pending call,
// so at most one is ever waiting. Pages take a factory of these so tests can fire them by hand
// instead of waiting.
class OneShotTimer {
public:
    using Factory = std::function<std::unique_ptr<OneShotTimer>()>;

    virtual ~OneShotTimer() = default;
    virtual void start(std::chrono::milliseconds delay, std::function<void()> callback) = 0;
    virtual void cancel() = 0;
    virtual bool isPending() const = 0;

    // Timers driven by the Qt event loop.
    static Factory qtFactory();
};

} // namespace kelvo
