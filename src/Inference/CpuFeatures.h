#pragma once

namespace kelvo {

// Instruction-set extensions of the running CPU, detected once. Kernels pick their code path from
// these at run time; the build itself targets the baseline x86-64 so it runs on any machine.
// forcePortable(true) makes every kernel take its portable path (tests compare both paths).
class CpuFeatures {
public:
    static bool hasAvx2(); // AVX2 and FMA
    static bool hasF16c();
    static bool hasAvx512(); // AVX-512 F/BW/VL with VNNI

    // Whether kernels should use the AVX2 (+FMA, F16C) path now.
    static bool useAvx2();
    static bool useF16c();

    static void forcePortable(bool on);
    static bool portableForced();
};

} // namespace kelvo
