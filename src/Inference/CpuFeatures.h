#pragma once

namespace kelvo {

// Instruction-set extensions of the running CPU, detected once. Kernels pick their code path from
// these at run time; the build itself targets the baseline x86-64 so it runs on any machine.
//
// The 8-bit products have one code path per instruction-set level (Path). integerPath() is the
// fastest one the CPU supports unless a test or benchmark forces another with forcePath();
// forcePortable(true) makes every kernel, float ones included, take its portable path.
class CpuFeatures {
public:
    // Code paths of the 8-bit products, slowest first.
    enum class Path {
        Portable,   // plain C++
        Avx2,       // 256-bit byte products (vpmaddubsw), 16-bit partial sums
        Avx512,     // the same on 512-bit vectors (AVX-512 F/BW/VL)
        AvxVnni,    // 256-bit vpdpbusd (VEX-encoded, or EVEX with AVX-512 VNNI + VL): 32-bit sums
        Avx512Vnni, // 512-bit vpdpbusd
    };
    static constexpr Path allPaths[] = {Path::Portable, Path::Avx2, Path::Avx512, Path::AvxVnni,
                                        Path::Avx512Vnni};

    static bool hasAvx2(); // AVX2 and FMA
    static bool hasF16c();
    static bool hasAvx512();     // AVX-512 F, BW and VL
    static bool hasAvx512Vnni(); // the above plus AVX-512 VNNI
    static bool hasAvxVnni();    // vpdpbusd on 256-bit vectors (AVX-VNNI, or AVX-512 VNNI + VL)

    // Whether this CPU can run the path, and the path's name for messages ("AVX-512 VNNI").
    static bool supports(Path path);
    static const char* name(Path path);
    // The fastest path this CPU supports.
    static Path bestPath();
    // The path the 8-bit products take now.
    static Path integerPath();
    // Makes integerPath() return `path` (which must be supported, else std::invalid_argument) until
    // clearForcedPath(). Process-wide; for tests and benchmarks.
    static void forcePath(Path path);
    static void clearForcedPath();

    // Whether kernels should use the AVX2 (+FMA, F16C) path now.
    static bool useAvx2();
    static bool useF16c();
    // Whether the float kernels that have an AVX-512 version should take it now (off while the
    // portable path or a path below AVX-512 is forced).
    static bool useAvx512();

    static void forcePortable(bool on);
    static bool portableForced();
};

} // namespace kelvo
