// cpu.h: processor features for the kernels' vector paths: whether this
// compiler can build x86 AVX2 code (LDLBOX_CPU_X86, with the intrinsics
// header), and whether the processor running it has AVX2 (cpuHasAvx2) or
// AVX-512F with the registers enabled by the system (cpuHasAvx512f).
// Vector paths are compiled with __attribute__((target("avx2"))) and chosen
// at run time, so one binary runs on every x86-64 processor.  Every path
// does the same operations per element, so all give the same words; the
// environment variable LDLBOX_VECTOR_CAP=avx2 or =sse2 keeps a run below
// the wider paths, so that one machine can test each of them (vectorCap).
#ifndef LDLBOX_COMMON_CPU_H
#define LDLBOX_COMMON_CPU_H

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define LDLBOX_CPU_X86 1
#include <immintrin.h>
#else
#define LDLBOX_CPU_X86 0
#endif

#include <cstdlib>
#include <cstring>

namespace ldlbox {

// Widest vector path a run may take: 2 (AVX-512F), 1 (AVX2) or 0 (SSE2 and
// plain loops), from LDLBOX_VECTOR_CAP ("avx2", "sse2"; anything else or
// unset: no cap).  Read once per module.
inline int vectorCap() {
    static const int cap = [] {
        const char* v = std::getenv("LDLBOX_VECTOR_CAP");
        if (v == nullptr) return 2;
        if (std::strcmp(v, "avx2") == 0) return 1;
        if (std::strcmp(v, "sse2") == 0) return 0;
        return 2;
    }();
    return cap;
}

// True when the processor has AVX2 and the run is not capped below it
// (vectorCap); false off x86 or without GCC/clang.
inline bool cpuHasAvx2() {
#if LDLBOX_CPU_X86
    return vectorCap() >= 1 && __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

// True when the processor has AVX-512F with the registers enabled by the
// system and the run is not capped below it (vectorCap); false off x86 or
// without GCC/clang.
inline bool cpuHasAvx512f() {
#if LDLBOX_CPU_X86
    return vectorCap() >= 2 && __builtin_cpu_supports("avx512f");
#else
    return false;
#endif
}

}  // namespace ldlbox

#endif
