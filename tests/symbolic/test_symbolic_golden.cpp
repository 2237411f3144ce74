// Exact-output guard of the symbolic factorization: FNV-1a digests of the
// whole record the structplan module returns (pattern of L, refined perm,
// xsuper) and its status, for a fixed set of generated patterns under
// three orderings each (permfill's, the natural one, a random one).  The
// digests were taken from the plain implementation; a change of the
// kernels or of the entry unit that alters any output changes a digest.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "digest.h"
#include "matrixmarket.h"
#include "testutil.h"

namespace {

using ldltest::Csc;

using ldltest::digest;
using ldltest::fnv;

using ldltest::shuffled;

// 7-point pattern of a k-by-k-by-k grid, diagonal included.
Csc grid3(int k) {
    std::vector<int> r, c;
    auto id = [k](int x, int y, int z) { return (x * k + y) * k + z; };
    auto add = [&](int p, int q) { r.push_back(p); c.push_back(q); };
    for (int x = 0; x < k; ++x)
        for (int y = 0; y < k; ++y)
            for (int z = 0; z < k; ++z) {
                int p = id(x, y, z);
                add(p, p);
                if (z + 1 < k) { add(p, id(x, y, z + 1)); add(id(x, y, z + 1), p); }
                if (y + 1 < k) { add(p, id(x, y + 1, z)); add(id(x, y + 1, z), p); }
                if (x + 1 < k) { add(p, id(x + 1, y, z)); add(id(x + 1, y, z), p); }
            }
    return ldltest::fromTriplets(k * k * k, k * k * k, r, c, {});
}

// Tridiagonal band plus `dense` nodes joined to every stride-th node.
Csc denseRows(int n, int dense, int stride) {
    std::vector<int> r, c;
    const int m = n - dense;
    auto edge = [&](int p, int q) { r.push_back(p); c.push_back(q); r.push_back(q); c.push_back(p); };
    for (int i = 0; i < n; ++i) { r.push_back(i); c.push_back(i); }
    for (int i = 0; i + 1 < m; ++i) edge(i, i + 1);
    for (int d = 0; d < dense; ++d)
        for (int i = d; i < m; i += stride) edge(i, m + d);
    return ldltest::fromTriplets(n, n, r, c, {});
}

// Digest of structplan's whole record and status under three orderings of
// `a`: permfill's, the natural one and a random one (permfill's alone when
// `allOrderings` is false).
std::uint64_t recordDigest(const Csc& a, const std::string& name, bool allOrderings = true) {
    ldlbox::CallResult o = ldltest::call("permfill", 1, {ldltest::hostArray(a)});
    EXPECT_TRUE(o.ok) << name << ": " << o.error;
    if (!o.ok) return 0;
    std::vector<double> natural(static_cast<std::size_t>(a.n)), shuffledPerm;
    for (int i = 0; i < a.n; ++i) natural[i] = i + 1;
    shuffledPerm = natural;
    std::mt19937 gen(static_cast<unsigned>(a.n));
    std::shuffle(shuffledPerm.begin(), shuffledPerm.end(), gen);
    std::uint64_t h = ldltest::kFnvOffset;
    std::vector<ldlbox::Array> orderings = {o.outputs[0]};
    if (allOrderings) {
        orderings.push_back(ldlbox::Array::column(natural));
        orderings.push_back(ldlbox::Array::column(shuffledPerm));
    }
    for (const ldlbox::Array& p : orderings) {
        ldlbox::CallResult r = ldltest::call("structplan", 2, {ldltest::hostArray(a), p});
        EXPECT_TRUE(r.ok) << name << ": " << r.error;
        if (!r.ok) return 0;
        h = fnv(h, static_cast<std::int64_t>(r.outputs[1].scalarValue()));
        ldlbox::Array rec = r.outputs[0];
        ldlbox::Array L = rec.field("L");
        h = digest(L.jc(), h);
        h = digest(L.ir(), h);
        h = digest(L.values(), h);
        h = digest(rec.field("perm").values(), h);
        h = digest(rec.field("xsuper").values(), h);
    }
    return h;
}

}  // namespace

TEST(SymbolicGolden, StructplanDigests) {
    const std::vector<std::pair<std::string, Csc>> cases = {
        {"lap2d 27 shuffled", shuffled(ldltest::laplacian2d(27), 21)},
        {"grid3 8", grid3(8)},
        {"grid3 7 shuffled", shuffled(grid3(7), 22)},
        {"dense rows 700", denseRows(700, 3, 5)},
        {"random 250 0.03", ldltest::randomSymmetric(250, 0.03, 23)},
        {"random 90 0.25 no diagonal", shuffled(ldltest::randomSymmetric(90, 0.25, 24, -1.0), 25)},
        {"diagonal 17", ldltest::randomSymmetric(17, 0.0, 26)},
    };
    const std::vector<std::uint64_t> expected = {
        0x7a7395708952288b,
        0xce7dc4b8ed2b5651,
        0x5546389b38922ef7,
        0xd9a976761e0ce5f5,
        0xa30c9283f23ba59e,
        0x7b80ddf9d6828b89,
        0xcf3cc17f96f98210,
    };
    ASSERT_EQ(cases.size(), expected.size());
    for (std::size_t c = 0; c < cases.size(); ++c) {
        std::uint64_t h = recordDigest(cases[c].second, cases[c].first);
        EXPECT_EQ(h, expected[c]) << cases[c].first << ": 0x" << std::hex << h;
    }
}

// The families the analysis benchmarks scale over, at sizes a test can
// afford: 3-D grids (wide supernodes, many children per supernode),
// normal matrices with dense rows, and KKT patterns.
TEST(SymbolicGolden, StructplanDigestsOfBenchmarkFamilies) {
    std::vector<std::pair<std::string, Csc>> cases = {
        {"grid3 12", grid3(12)},
        {"grid3 16", grid3(16)},
        {"grid3 13 shuffled", shuffled(grid3(13), 27)},
        {"grid3 11 shuffled", shuffled(grid3(11), 31)},
        {"dense rows 3000 x 16", denseRows(3000, 16, 3)},
    };
    std::vector<std::uint64_t> expected = {
        0xd102ec8b31f88830,
        0x10f145e8f0fd378e,
        0xb08ce64856a948cf,
        0x681ecf59c967a3dc,
        0x12b1cc62bcd657f4,
    };
    const std::vector<std::pair<std::string, Csc>> generated = {
        {"laplacian3d 14", ldlmm::laplacian3d(14)},
        {"normal 3000, 4 dense", ldlmm::normalEquations(3000, 4)},
        {"normal 2000, 16 dense", ldlmm::normalEquations(2000, 16)},
        {"normal 1500, 64 dense", ldlmm::normalEquations(1500, 64)},
        {"kkt2d 30", ldlmm::kkt2d(30)},
    };
    const std::vector<std::uint64_t> generatedExpected = {
        0xa01b4a62014adbea,
        0xdde233f03e8fffd0,
        0x7d5480f0e48264f3,
        0x49e1402325737147,
        0xdd2f62db18e25166,
    };
    cases.insert(cases.end(), generated.begin(), generated.end());
    expected.insert(expected.end(), generatedExpected.begin(), generatedExpected.end());
    ASSERT_EQ(cases.size(), expected.size());
    for (std::size_t c = 0; c < cases.size(); ++c) {
        std::uint64_t h = recordDigest(cases[c].second, cases[c].first);
        EXPECT_EQ(h, expected[c]) << cases[c].first << ": 0x" << std::hex << h;
    }
}

// The shared real matrices (when they are beside the clone): the small ones
// under the three orderings, the larger ones under permfill's.  Digests
// taken with the modules of c7fd522.
TEST(SymbolicGolden, StructplanDigestsOfSharedMatrices) {
    if (!ldltest::haveSharedMatrices()) GTEST_SKIP() << "shared matrices not present";
    struct Case {
        const char* file;
        bool allOrderings;
        std::uint64_t expected;
    };
    const std::vector<Case> cases = {
        {"1138_bus.mtx", true, 0x11c686ae82023cf0},
        {"bcsstk19.mtx", true, 0xe26d36a4c581e932},
        {"bcsstk20.mtx", true, 0x067c3c3022b97f24},
        {"bfw398b.mtx", true, 0xe01d26ce0b78d270},
        {"can___24.mtx", true, 0x7649c28b30a96493},
        {"lund_b.mtx", true, 0x0e4eedc2229290e9},
        {"stocfor2_kkt.mtx", false, 0xa38ec2067dc8915a},
        {"stokes64.mtx", false, 0x014c6caae0043047},
        {"tuma2.mtx", false, 0xa8c2898af25b3989},
    };
    for (const Case& c : cases) {
        Csc a = ldlmm::readMatrixMarket(ldltest::sharedMatrix(c.file));
        std::uint64_t h = recordDigest(a, c.file, c.allOrderings);
        EXPECT_EQ(h, c.expected) << c.file << ": 0x" << std::hex << h;
    }
}
