#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace kelvo {

// A fixed set of worker threads that run one parallel loop at a time.
//
// parallelFor() splits [0, n) into contiguous ranges and runs body(begin, end) on the workers and
// the calling thread, returning when all ranges are done. The first exception thrown by a range is
// rethrown to the caller. Loops from several threads are serialised; a loop started from inside a
// worker runs inline on that worker.
class ThreadPool {
public:
    // threads = total number of threads a loop uses, the caller included (≥ 1).
    explicit ThreadPool(int threads);
    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    int threadCount() const { return static_cast<int>(m_workers.size()) + 1; }

    // minChunk: do not split below this many items per range.
    void parallelFor(int64_t n, const std::function<void(int64_t begin, int64_t end)>& body,
                     int64_t minChunk = 1);

    // The process-wide pool, sized to defaultThreadCount().
    static ThreadPool& shared();
    // Number of cores the runtime uses by default: those the process may run on (its CPU
    // affinity), else the machine's.
    static int defaultThreadCount();

private:
    void workerLoop(int index);

    std::vector<std::thread> m_workers;
    std::mutex m_loopMutex; // one loop at a time
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    const std::function<void(int64_t, int64_t)>* m_body = nullptr;
    int64_t m_n = 0;
    int m_parts = 0;
    int m_pending = 0;
    uint64_t m_generation = 0;
    bool m_stop = false;
    std::exception_ptr m_error;
};

} // namespace kelvo
