/*
 * Works out which vector instructions the running CPU offers and which code path the kernels take.
 * The detection results and the best path sit in function-local statics, so they are computed once
 * and hold for the life of the process. Two process-wide atomics carry the overrides and are read
 * again on each query, with the portable switch taking precedence over a forced path. useAvx512()
 * goes through integerPath() and so follows both overrides, while useAvx2() and useF16c() follow
 * the portable switch alone.
 */
#include "Inference/CpuFeatures.h"

#include <cpuid.h>

#include <atomic>
#include <stdexcept>
#include <string>

namespace kelvo {

namespace {
std::atomic<bool> g_forcePortable{false};
// Path values start at 0, so -1 cannot be mistaken for one.
constexpr int kNotForced = -1;
std::atomic<int> g_forcedPath{kNotForced};

// Whether the operating system saves the AVX-512 registers (opmask, upper halves of ZMM0–15,
// ZMM16–31) on a context switch: XCR0 bits 1, 2 and 5–7.
bool osSavesAvx512State() {
    unsigned a, b, c, d;
    // OSXSAVE has to be confirmed first: xgetbv raises an invalid-opcode fault where the operating
    // system has not enabled it.
    if (!__get_cpuid(1, &a, &b, &c, &d) || !(c & bit_OSXSAVE))
        return false;
    unsigned lo, hi;
    __asm__("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    // 0xE6 is binary 11100110, so a single missing state bit makes the answer false.
    return (lo & 0xE6u) == 0xE6u;
}

// AVX-VNNI is CPUID leaf 7, sub-leaf 1, EAX bit 4 (GCC 12 has no __builtin_cpu_supports key for it).
bool cpuHasAvxVnniBit() {
    unsigned a, b, c, d;
    if (__get_cpuid_max(0, nullptr) < 7)
        return false;
    __cpuid_count(7, 1, a, b, c, d);
    return (a & (1u << 4)) != 0;
}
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
        return hasAvx2() && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
               __builtin_cpu_supports("avx512vl") && osSavesAvx512State();
    }();
    return v;
}

bool CpuFeatures::hasAvx512Vnni() {
    static const bool v = hasAvx512() && __builtin_cpu_supports("avx512vnni");
    return v;
}

bool CpuFeatures::hasAvxVnni() {
    static const bool v = hasAvx512Vnni() || (hasAvx2() && cpuHasAvxVnniBit());
    return v;
}

bool CpuFeatures::supports(Path path) {
    switch (path) {
    case Path::Portable:
        return true;
    case Path::Avx2:
        return hasAvx2();
    case Path::Avx512:
        return hasAvx512();
    case Path::AvxVnni:
        return hasAvxVnni();
    case Path::Avx512Vnni:
        return hasAvx512Vnni();
    }
    return false;
}

const char* CpuFeatures::name(Path path) {
    switch (path) {
    case Path::Portable:
        return "portable";
    case Path::Avx2:
        return "AVX2";
    case Path::Avx512:
        return "AVX-512";
    case Path::AvxVnni:
        return "AVX-VNNI";
    case Path::Avx512Vnni:
        return "AVX-512 VNNI";
    }
    return "?";
}

CpuFeatures::Path CpuFeatures::bestPath() {
    static const Path best = [] {
        Path p = Path::Portable;
        // allPaths runs from slowest to fastest and the loop does not stop at a gap, so the last
        // supported entry wins: with AVX2 and AVX-VNNI but no AVX-512, p goes Portable, Avx2,
        // AvxVnni.
        for (Path candidate : allPaths)
            if (supports(candidate))
                p = candidate;
        return p;
    }();
    return best;
}

CpuFeatures::Path CpuFeatures::integerPath() {
    if (g_forcePortable.load(std::memory_order_relaxed))
        return Path::Portable;
    const int forced = g_forcedPath.load(std::memory_order_relaxed);
    return forced == kNotForced ? bestPath() : static_cast<Path>(forced);
}

void CpuFeatures::forcePath(Path path) {
    // Checked before the store, so a refused path leaves the previous setting in place.
    if (!supports(path))
        throw std::invalid_argument(std::string("this CPU has no ") + name(path) + " instructions");
    g_forcedPath.store(static_cast<int>(path), std::memory_order_relaxed);
}

void CpuFeatures::clearForcedPath() {
    g_forcedPath.store(kNotForced, std::memory_order_relaxed);
}

bool CpuFeatures::useAvx2() {
    return hasAvx2() && !g_forcePortable.load(std::memory_order_relaxed);
}
bool CpuFeatures::useAvx512() {
    // AvxVnni counts as below AVX-512 here, so forcing it turns the 512-bit float kernels off as
    // well.
    const Path path = integerPath();
    return hasAvx512() && (path == Path::Avx512 || path == Path::Avx512Vnni);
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
