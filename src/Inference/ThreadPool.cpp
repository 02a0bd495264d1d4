/*
 * Runs a loop by publishing its body, size and part count under m_mutex and raising m_generation,
 * which wakes the workers. The bounds of a part follow from its index alone, and part 0 is run by
 * the caller. The caller then waits until m_pending reaches zero, so the body outlives its use,
 * and rethrows a captured exception.
 */
#include "Inference/ThreadPool.h"

#include <sched.h>

#include <algorithm>

namespace kelvo {

namespace {
// True on pool workers and on a caller while it runs its own range of a loop.
thread_local bool t_insideWorker = false;

// Neighbouring ranges share a bound, so they cover [0, n) without gaps: n = 10 in 4 parts is cut
// at 0, 2, 5, 7, 10.
void rangeOf(int64_t n, int parts, int index, int64_t& begin, int64_t& end) {
    begin = n * index / parts;
    end = n * (index + 1) / parts;
}
} // namespace

ThreadPool::ThreadPool(int threads) {
    threads = std::max(1, threads);
    for (int i = 1; i < threads; ++i)
        m_workers.emplace_back([this, i] { workerLoop(i); });
}

ThreadPool::~ThreadPool() {
    {
        // Set under the mutex so that a worker about to wait cannot miss the wake-up.
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    for (auto& w : m_workers)
        w.join();
}

int ThreadPool::defaultThreadCount() {
    // The cores this process may run on (taskset, a container's cpuset), which can be fewer than
    // the machine has: more threads than cores only queue for them.
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) > 0)
        return CPU_COUNT(&allowed);
    const unsigned n = std::thread::hardware_concurrency();
    return n == 0 ? 1 : static_cast<int>(n);
}

ThreadPool& ThreadPool::shared() {
    static ThreadPool pool(defaultThreadCount());
    return pool;
}

void ThreadPool::workerLoop(int index) {
    t_insideWorker = true;
    uint64_t seen = 0;
    for (;;) {
        std::unique_lock lock(m_mutex);
        m_wake.wait(lock, [&] { return m_stop || m_generation != seen; });
        if (m_stop)
            return;
        seen = m_generation;
        // Workers beyond the part count are not included in m_pending, so they must not decrement
        // it.
        if (index >= m_parts)
            continue;
        const auto* body = m_body;
        int64_t begin = 0, end = 0;
        rangeOf(m_n, m_parts, index, begin, end);
        lock.unlock();
        std::exception_ptr error;
        try {
            if (begin < end)
                (*body)(begin, end);
        } catch (...) {
            error = std::current_exception();
        }
        lock.lock();
        if (error && !m_error)
            m_error = error;
        if (--m_pending == 0)
            m_done.notify_all();
    }
}

void ThreadPool::parallelFor(int64_t n, const std::function<void(int64_t, int64_t)>& body, int64_t minChunk) {
    if (n <= 0)
        return;
    minChunk = std::max<int64_t>(1, minChunk);
    const int parts = static_cast<int>(std::min<int64_t>(threadCount(), (n + minChunk - 1) / minChunk));
    // A nested loop has to run inline: its outer loop holds m_loopMutex and could never finish.
    if (parts <= 1 || t_insideWorker) {
        body(0, n);
        return;
    }
    std::lock_guard loop(m_loopMutex);
    {
        std::lock_guard lock(m_mutex);
        m_body = &body;
        m_n = n;
        m_parts = parts;
        m_pending = parts - 1;
        m_error = nullptr;
        ++m_generation;
    }
    m_wake.notify_all();
    std::exception_ptr error;
    try {
        int64_t begin = 0, end = 0;
        rangeOf(n, parts, 0, begin, end);
        t_insideWorker = true; // nested loops of this range run inline
        if (begin < end)
            body(begin, end);
    } catch (...) {
        // Held back rather than thrown at once, since workers may still be calling body, which
        // belongs to the caller.
        error = std::current_exception();
    }
    t_insideWorker = false;
    std::unique_lock lock(m_mutex);
    m_done.wait(lock, [&] { return m_pending == 0; });
    m_body = nullptr;
    // The caller's own exception takes precedence over one from a worker.
    if (!error)
        error = m_error;
    m_error = nullptr;
    lock.unlock();
    if (error)
        std::rethrow_exception(error);
}

} // namespace kelvo
