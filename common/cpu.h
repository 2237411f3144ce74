// cpu.h: processor features for the kernels' vector paths: whether this
// compiler can build x86 AVX2 code (LDLBOX_CPU_X86, with the intrinsics
// header), and whether the processor running it has AVX2 (cpuHasAvx2) or
// AVX-512F with the registers enabled by the system (cpuHasAvx512f).
// Vector paths are compiled with __attribute__((target("avx2"))) and chosen
// at run time, so one binary runs on every x86-64 processor.
#ifndef LDLBOX_COMMON_CPU_H
#define LDLBOX_COMMON_CPU_H

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define LDLBOX_CPU_X86 1
#include <immintrin.h>
#else
#define LDLBOX_CPU_X86 0
#endif

namespace ldlbox {

// True when the processor has AVX2; false off x86 or without GCC/clang.
inline bool cpuHasAvx2() {
#if LDLBOX_CPU_X86
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

// True when the processor has AVX-512F (the runtime check also requires the
// system to save the 512-bit registers); false off x86 or without GCC/clang.
inline bool cpuHasAvx512f() {
#if LDLBOX_CPU_X86
    return __builtin_cpu_supports("avx512f");
#else
    return false;
#endif
}

}  // namespace ldlbox

#endif
