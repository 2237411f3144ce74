// The cap on the vector paths (LDLBOX_VECTOR_CAP): the capped runs of the
// bit tests (tests/CMakeLists.txt) take the narrower paths only if it holds.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "cpu.h"

#if LDLBOX_CPU_X86
TEST(VectorCap, TheEnvironmentCapsTheVectorPaths) {
    const char* v = std::getenv("LDLBOX_VECTOR_CAP");
    const std::string cap = v != nullptr ? v : "";
    const bool avx2 = __builtin_cpu_supports("avx2") != 0;
    const bool avx512 = __builtin_cpu_supports("avx512f") != 0;
    const int expected = cap == "sse2" ? 0 : cap == "avx2" ? 1 : 2;
    EXPECT_EQ(ldlbox::vectorCap(), expected);
    EXPECT_EQ(ldlbox::cpuHasAvx2(), avx2 && expected >= 1);
    EXPECT_EQ(ldlbox::cpuHasAvx512f(), avx512 && expected >= 2);
}
#endif
