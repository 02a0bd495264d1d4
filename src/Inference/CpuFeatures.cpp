#include "Inference/CpuFeatures.h"

#include <atomic>

namespace kelvo {

namespace {
std::atomic<bool> g_forcePortable{false};
} // namespace

bool CpuFeatures::hasAvx2() {
    static const bool v = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    }();
    return v;
}

bool CpuFeatures::hasF16c() {
    // GCC's __builtin_cpu_supports has no "f16c" key before GCC 13: every AVX2 CPU made has F16C,
    // so AVX2 stands for it.
    return hasAvx2();
}

bool CpuFeatures::hasAvx512() {
    static const bool v = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
               __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vnni");
    }();
    return v;
}

bool CpuFeatures::useAvx2() {
    return hasAvx2() && !g_forcePortable.load(std::memory_order_relaxed);
}
bool CpuFeatures::useF16c() {
    return hasF16c() && !g_forcePortable.load(std::memory_order_relaxed);
}

void CpuFeatures::forcePortable(bool on) {
    g_forcePortable.store(on, std::memory_order_relaxed);
}
bool CpuFeatures::portableForced() {
    return g_forcePortable.load(std::memory_order_relaxed);
}

} // namespace kelvo
