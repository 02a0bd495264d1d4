/*
 * Checks that loops on a shared pool lose and repeat no index, including nested loops and loops
 * started by several threads at once, and that an exception thrown in a loop body reaches the
 * caller. It also checks that a requested AbortFlag throws until it is reset.
 */
#include "Inference/ThreadPool.h"

#include "Inference/AbortFlag.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace kelvo;

TEST(ThreadPool, EveryIndexRunsOnceAlsoNestedAndFromSeveralCallers) {
    ThreadPool pool(3);
    EXPECT_EQ(pool.threadCount(), 3);
    for (int64_t n : {0, 1, 2, 5, 1000}) {
        std::vector<std::atomic<int>> hits(static_cast<size_t>(n));
        pool.parallelFor(n, [&](int64_t b, int64_t e) {
            for (int64_t i = b; i < e; ++i) {
                // A nested loop runs inline instead of dead-locking.
                pool.parallelFor(2, [&](int64_t, int64_t) {});
                hits[static_cast<size_t>(i)]++;
            }
        });
        for (auto& h : hits)
            ASSERT_EQ(h.load(), 1);
    }
    // The four callers use one pool at the same time; the sum is 4 · 50 · 100 = 20000 only if no
    // loop loses a range.
    std::atomic<int64_t> total{0};
    std::vector<std::thread> callers;
    for (int c = 0; c < 4; ++c)
        callers.emplace_back([&] {
            for (int r = 0; r < 50; ++r)
                pool.parallelFor(100, [&](int64_t b, int64_t e) { total += e - b; });
        });
    for (auto& t : callers)
        t.join();
    EXPECT_EQ(total.load(), 4 * 50 * 100);
}

TEST(ThreadPool, ExceptionReachesTheCallerAndAbortFlagThrows) {
    ThreadPool pool(2);
    EXPECT_THROW(pool.parallelFor(10,
                                  [](int64_t b, int64_t) {
                                      // The first chunk never throws, so the expected exception
                                      // also depends on ten indices being split into more than one
                                      // chunk.
                                      if (b > 0)
                                          throw std::runtime_error("boom");
                                  }),
                 std::runtime_error);
    // The same pool must still run a loop after one that threw.
    int64_t seen = 0;
    pool.parallelFor(10, [&](int64_t b, int64_t e) { seen += (b == 0) ? e - b : 0; });
    EXPECT_GT(seen, 0);

    AbortFlag flag;
    EXPECT_NO_THROW(flag.check());
    flag.request();
    EXPECT_THROW(flag.check(), InferenceAborted);
    EXPECT_THROW(AbortFlag::check(&flag), InferenceAborted);
    EXPECT_NO_THROW(AbortFlag::check(nullptr));
    flag.reset();
    EXPECT_NO_THROW(flag.check());
}
