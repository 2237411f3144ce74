// Exact-output guard of the ordering: FNV-1a digests of the permutations
// and subscript counts that genmmd and the permfill module produce on a
// fixed set of generated graphs (2-D and 3-D grids in shuffled storage
// order, graphs with dense rows, random graphs; several stage tolerances
// and a small mark ceiling), and on the benchmark's generated families
// (interior-point normal matrices with 4, 16 and 64 dense rows, 3-D
// Laplacians).  Each kernel run is repeated with the workspace for long
// lists (genmmdw), which must take the same decisions.  The digests were taken from the plain
// implementation; a change of the kernels that alters any decision or
// tie-break changes a digest.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "digest.h"
#include "mmdlong.h"
#include "ordering_fixture.h"

#include "matgen.h"

using namespace ldltest;

namespace {

using ldltest::digest;
using ldltest::fnv;

using ldltest::shuffled;

// k-by-k-by-k grid, 6 neighbours each.
Csc grid3(int k) {
    std::vector<std::pair<int, int>> e;
    auto id = [k](int x, int y, int z) { return (x * k + y) * k + z; };
    for (int x = 0; x < k; ++x)
        for (int y = 0; y < k; ++y)
            for (int z = 0; z < k; ++z) {
                if (z + 1 < k) e.push_back({id(x, y, z), id(x, y, z + 1)});
                if (y + 1 < k) e.push_back({id(x, y, z), id(x, y + 1, z)});
                if (x + 1 < k) e.push_back({id(x, y, z), id(x + 1, y, z)});
            }
    return graph(k * k * k, e, Diagonal::stored);
}

// A chain of cliques of 6 nodes, consecutive cliques sharing two nodes, and
// `dense` nodes joined to every stride-th node: the shape of an
// interior-point normal matrix with dense rows.
Csc denseRows(int n, int dense, int stride) {
    std::vector<std::pair<int, int>> e;
    const int m = n - dense;
    for (int s = 0; s + 1 < m; s += 4)
        for (int i = s; i < s + 6 && i < m; ++i)
            for (int j = i + 1; j < s + 6 && j < m; ++j) e.push_back({i, j});
    for (int d = 0; d < dense; ++d) {
        for (int i = d % stride; i < m; i += stride) e.push_back({i, m + d});
        if (d > 0) e.push_back({m + d - 1, m + d});
    }
    std::sort(e.begin(), e.end());
    e.erase(std::unique(e.begin(), e.end()), e.end());
    return graph(n, e, Diagonal::absent);
}

struct GoldenCase {
    std::string name;
    Csc a;
};

std::vector<GoldenCase> goldenGraphs() {
    return {
        {"grid 23x31 shuffled", shuffled(grid(23, 31), 11)},
        {"grid3 9 shuffled", shuffled(grid3(9), 12)},
        {"grid3 6", grid3(6)},
        {"dense rows 1500", denseRows(1500, 4, 7)},
        {"dense rows 900 shuffled", shuffled(denseRows(900, 9, 3), 13)},
        {"random 300 0.02", randomPattern(300, 0.02, 5, true)},
        {"random 120 0.2", randomPattern(120, 0.2, 6, true)},
        {"random 400 0.004", randomPattern(400, 0.004, 7, false)},
    };
}

}  // namespace

TEST(OrderingGolden, KernelDigests) {
    // One digest per graph over (delta, maxint) in {(0, large), (-1, large),
    // (1, large), (3, large), (0, n + 4)}: perm and subcount.
    const std::vector<std::uint64_t> expected = {
        0x32e9efb05f146c19,
        0xc8999dd94fc5fd42,
        0x368b507f5de41b51,
        0x86e47c73894ef096,
        0x84b180d059ad92fa,
        0x502206ead0e9ec94,
        0xb9575dc601a03a36,
        0x8ad30ad8c00b5f1d,
    };
    std::vector<GoldenCase> cases = goldenGraphs();
    ASSERT_EQ(cases.size(), expected.size());
    for (std::size_t c = 0; c < cases.size(); ++c) {
        const Csc& a = cases[c].a;
        std::uint64_t h = ldltest::kFnvOffset;
        const std::vector<std::pair<int, int>> runs = {
            {0, kPermfillMaxint}, {-1, kPermfillMaxint}, {1, kPermfillMaxint}, {3, kPermfillMaxint}, {0, a.n + 4}};
        for (auto& r : runs) {
            Ordering o = mmd(a, r.first, r.second);
            ASSERT_TRUE(isPermutation1(o.perm)) << cases[c].name;
            // The same decisions with the long-list workspace.
            Ordering ol = mmd(a, r.first, r.second, true);
            ASSERT_EQ(ol.perm, o.perm) << cases[c].name << " delta " << r.first << " maxint " << r.second;
            ASSERT_EQ(ol.subcount, o.subcount) << cases[c].name;
            h = digest(o.perm, h);
            h = fnv(h, o.subcount);
        }
        EXPECT_EQ(h, expected[c]) << cases[c].name << ": 0x" << std::hex << h;
    }
}

TEST(OrderingGolden, ModuleDigests) {
    const std::vector<std::uint64_t> expected = {
        0x872feb2e88027611,
        0xd16aa6f05386efe9,
        0x670e65737732ef03,
        0x7c38ec5d1519754b,
        0x99b360ee2fb183ff,
        0xd7e6c2a0b850c71b,
        0x16419cbe2c0a5763,
        0x2aab61539acadab3,
    };
    std::vector<GoldenCase> cases = goldenGraphs();
    ASSERT_EQ(cases.size(), expected.size());
    for (std::size_t c = 0; c < cases.size(); ++c) {
        ldlbox::CallResult r = ldltest::call("permfill", 1, {hostArray(cases[c].a)});
        ASSERT_TRUE(r.ok) << cases[c].name << ": " << r.error;
        std::uint64_t h = digest(r.outputs[0].values());
        EXPECT_EQ(h, expected[c]) << cases[c].name << ": 0x" << std::hex << h;
    }
}

namespace {

// The generated matrix with every value 1: the digests cover the pattern.
Csc fromMatgen(Csc a) {
    a.values.assign(a.rowind.size(), 1.0);
    return a;
}

// a with node v renumbered to to[v] (columns in increasing row order).
Csc renumbered(const Csc& a, const std::vector<int>& to) {
    std::vector<int> r, c;
    for (int j = 0; j < a.n; ++j)
        for (int p = a.colptr[j]; p < a.colptr[j + 1]; ++p) {
            r.push_back(to[a.rowind[p]]);
            c.push_back(to[j]);
        }
    return fromTriplets(a.n, a.n, r, c, std::vector<double>(r.size(), 1.0));
}

// a with node v renumbered (v + shift) mod n: the dense rows of a normal
// matrix then stand in the middle of the numbering or, split in two, at
// both ends.
Csc rotated(const Csc& a, int shift) {
    std::vector<int> to(static_cast<std::size_t>(a.n));
    for (int v = 0; v < a.n; ++v) to[v] = (v + shift) % a.n;
    return renumbered(a, to);
}

// a under a random numbering: the dense rows spread over it.
Csc spread(const Csc& a, unsigned seed) {
    std::vector<int> to(static_cast<std::size_t>(a.n));
    for (int v = 0; v < a.n; ++v) to[v] = v;
    std::mt19937 gen(seed);
    std::shuffle(to.begin(), to.end(), gen);
    return renumbered(a, to);
}

}  // namespace

// Dense rows numbered anywhere: the runs of long nodes in the ordinary
// lists (entries before them dropped and closed up, runs given up when a
// long list turns plain; long nodes split over two stretches or spread
// over the whole list gathered into one run kept apart, merged back when
// their node is eliminated or the run given up) must leave every decision
// of the plain method.
TEST(OrderingGolden, DenseRowsAnywhereInTheNumbering) {
    struct Case {
        std::string name;
        Csc a;
    };
    std::vector<Case> cases;
    for (int dense : {4, 16, 64}) {
        const Csc base = fromMatgen(ldlmm::normalEquations(3000, dense));
        const std::string d = std::to_string(dense) + " dense, ";
        cases.push_back({d + "rotated to the middle", rotated(base, base.n / 3)});
        cases.push_back({d + "rotated to both ends", rotated(base, base.n - dense / 2)});
        cases.push_back({d + "spread", spread(base, 40u + dense)});
    }
    for (const Case& c : cases) {
        for (auto r : std::vector<std::pair<int, int>>{{0, kPermfillMaxint}, {1, kPermfillMaxint}, {0, c.a.n + 4}}) {
            const Ordering plain = mmd(c.a, r.first, r.second);
            const Ordering withLong = mmd(c.a, r.first, r.second, true);
            EXPECT_EQ(withLong.perm, plain.perm) << c.name << ", delta " << r.first << ", maxint " << r.second;
            EXPECT_EQ(withLong.subcount, plain.subcount) << c.name << ", delta " << r.first;
        }
    }
}

// A run kept apart: the stable partition of a list into its other entries
// and its long nodes, and the merge that restores the list, on increasing
// lists with up to several pieces of long nodes (kRunPiece at a time).
TEST(OrderingGolden, RunApartPartitionAndMerge) {
    std::mt19937 gen(31);
    const int n = 3000;
    std::vector<int> lng(n);
    for (int len : {0, 1, 7, 255, 256, 257, 600, 1500}) {
        for (int longShare : {0, 1, 2, 10}) {  // in tenths
            for (int v = 0; v < n; ++v) lng[v] = static_cast<int>(gen() % 10) < longShare;
            std::vector<int> list(n);
            for (int v = 0; v < n; ++v) list[v] = v + 1;
            std::shuffle(list.begin(), list.end(), gen);
            list.resize(len);
            std::sort(list.begin(), list.end());
            std::vector<int> work = list;
            work.insert(work.begin(), -5);  // 1-based, from slot 1
            const int others = ldlord::partitionRunApart(work.data(), 1, len + 1, lng.data());
            std::vector<int> want;
            for (int x : list)
                if (!lng[x - 1]) want.push_back(x);
            ASSERT_EQ(others, static_cast<int>(want.size())) << len << " " << longShare;
            for (int x : list)
                if (lng[x - 1]) want.push_back(x);
            ASSERT_EQ(std::vector<int>(work.begin() + 1, work.end()), want) << len << " " << longShare;
            ldlord::mergeRunApart(work.data(), 1, 1 + others, len + 1);
            EXPECT_EQ(work[0], -5);
            EXPECT_EQ(std::vector<int>(work.begin() + 1, work.end()), list) << len << " " << longShare;
        }
    }
}

// The benchmark families at smaller sizes: interior-point normal matrices
// (long lists of the dense rows; one in shuffled storage order) and 3-D
// Laplacians.  Per matrix: kernel digest over the runs of KernelDigests,
// then the module's digest.
TEST(OrderingGolden, GeneratedFamilies) {
    struct Family {
        std::string name;
        Csc a;
        std::uint64_t kernel, module;
    };
    const std::vector<Family> cases = {
        {"normal 2000, 4 dense", fromMatgen(ldlmm::normalEquations(2000, 4)), 0xa753d901943a3a06, 0x8c3172ada342231b},
        {"normal 6000, 4 dense", fromMatgen(ldlmm::normalEquations(6000, 4)), 0xb688b17e2f4c6941, 0x87f74fe56753dd8b},
        {"normal 2000, 16 dense", fromMatgen(ldlmm::normalEquations(2000, 16)), 0xbb284e24359d4551, 0x8b7413b2d65f4f8f},
        {"normal 6000, 16 dense", fromMatgen(ldlmm::normalEquations(6000, 16)), 0xbe2b1f874d581d69, 0xea002ee4d2c0d86f},
        {"normal 2000, 64 dense", fromMatgen(ldlmm::normalEquations(2000, 64)), 0x79d66495c68ee626, 0x3e15275a1281a1e7},
        {"normal 6000, 64 dense", fromMatgen(ldlmm::normalEquations(6000, 64)), 0xce78a3541d0f1476, 0xb545f76f23b17483},
        {"normal 3000, 16 dense, shuffled", shuffled(fromMatgen(ldlmm::normalEquations(3000, 16)), 17), 0x66ea1cc90a144b0b, 0xac613a4178befe1b},
        {"lap3d 12", fromMatgen(ldlmm::laplacian3d(12)), 0xb5a27cab2a6e3bda, 0x4545d436c4da803b},
        {"lap3d 17", fromMatgen(ldlmm::laplacian3d(17)), 0x30f229d7a493a281, 0x2d7663ad14f616ba},
        {"lap3d 23", fromMatgen(ldlmm::laplacian3d(23)), 0x65f2a6da12537f30, 0xc18ac99b410dbe21},
    };
    for (const Family& c : cases) {
        const Csc& a = c.a;
        std::uint64_t h = ldltest::kFnvOffset;
        const std::vector<std::pair<int, int>> runs = {
            {0, kPermfillMaxint}, {-1, kPermfillMaxint}, {1, kPermfillMaxint}, {3, kPermfillMaxint}, {0, a.n + 4}};
        for (auto& r : runs) {
            Ordering o = mmd(a, r.first, r.second);
            ASSERT_TRUE(isPermutation1(o.perm)) << c.name;
            Ordering ol = mmd(a, r.first, r.second, true);
            ASSERT_EQ(ol.perm, o.perm) << c.name << " delta " << r.first << " maxint " << r.second;
            ASSERT_EQ(ol.subcount, o.subcount) << c.name;
            h = digest(o.perm, h);
            h = fnv(h, o.subcount);
        }
        EXPECT_EQ(h, c.kernel) << c.name << ": kernel 0x" << std::hex << h;
        ldlbox::CallResult r = ldltest::call("permfill", 1, {hostArray(a)});
        ASSERT_TRUE(r.ok) << c.name << ": " << r.error;
        const std::uint64_t hm = digest(r.outputs[0].values());
        EXPECT_EQ(hm, c.module) << c.name << ": module 0x" << std::hex << hm;
    }
}


// Hubs of different lengths over a random sparse graph: a shorter
// long-list workspace takes fewer hubs (the longest first), none at all
// below the first threshold; every length gives the plain method's result.
TEST(OrderingGolden, LongListWorkspaceOfAnyLength) {
    const int n = 3000;
    std::mt19937 gen(29);
    std::uniform_int_distribution<int> node(0, n - 1);
    std::vector<std::pair<int, int>> e;
    for (int k = 0; k < 3 * n; ++k) {
        const int a = node(gen), b = node(gen);
        if (a != b) e.push_back({std::min(a, b), std::max(a, b)});
    }
    const int hubs[] = {10, 20, 30, 40};
    const int reach[] = {300, 600, 1200, 2400};
    std::vector<int> order(n);
    for (int v = 0; v < n; ++v) order[v] = v;
    for (int h = 0; h < 4; ++h) {
        std::shuffle(order.begin(), order.end(), gen);
        for (int k = 0; k < reach[h]; ++k)
            if (order[k] != hubs[h]) e.push_back({std::min(order[k], hubs[h]), std::max(order[k], hubs[h])});
    }
    std::sort(e.begin(), e.end());
    e.erase(std::unique(e.begin(), e.end()), e.end());
    const Csc a = graph(n, e, Diagonal::absent);

    std::vector<int> adjptr(n + 1), adjind0(a.nnz());
    getadj(adjptr.data(), adjind0.data(), a.colptr.data(), a.rowind.data(), n);
    // The lengths permfillwlen asks for under growing budgets: 0 (none
    // fits), then 1, 2, 3 and 4 hubs.
    std::vector<int> lengths = {0};
    for (long long budget = 1000; budget < 40LL * n; budget += 500) {
        const int len = permfillwlen(&n, adjptr.data(), &budget);
        if (len != lengths.back()) lengths.push_back(len);
    }
    ASSERT_EQ(lengths.size(), 5u);

    for (auto run : std::vector<std::pair<int, int>>{{0, kPermfillMaxint}, {1, kPermfillMaxint}, {0, n + 4}}) {
        const Ordering plain = mmd(a, run.first, run.second);
        for (std::size_t hubsTaken = 0; hubsTaken < lengths.size(); ++hubsTaken) {
            int len = lengths[hubsTaken];
            std::vector<int> adjind = adjind0, perm(n), invperm(n), deghead(n), grpsize(n), chain(n), stamp(n);
            std::vector<int> lwork(static_cast<std::size_t>(std::max(len, 1)), -5);
            int subcount = -1;
            genmmdw(&n, adjptr.data(), adjind.data(), invperm.data(), perm.data(), &run.first,
                    deghead.data(), grpsize.data(), chain.data(), stamp.data(), &run.second, &len,
                    lwork.data(), &subcount);
            EXPECT_EQ(perm, plain.perm) << "lworklen " << len << " delta " << run.first;
            EXPECT_EQ(subcount, plain.subcount) << "lworklen " << len;
            if (len > 0) {
                EXPECT_EQ(lwork[0], static_cast<int>(hubsTaken)) << "long lists";
            }
        }
    }
}

// Random sparse graphs with dense rows at random places in the numbering:
// some in stretches of consecutive numbers (of random length), some alone,
// each joined to a random share of the other nodes and to some of the other
// dense rows.  The workspace for long lists must take every decision of the
// plain method.
TEST(OrderingGolden, DenseRowsInRandomStretches) {
    for (unsigned seed = 1; seed <= 24; ++seed) {
        std::mt19937 rng(seed);
        const int n = 600 + static_cast<int>(rng() % 900);
        std::vector<char> dense(static_cast<std::size_t>(n), 0);
        const int stretches = 1 + static_cast<int>(rng() % 5);
        for (int s = 0; s < stretches; ++s) {
            const int len = 1 + static_cast<int>(rng() % 12);
            const int at = static_cast<int>(rng() % static_cast<unsigned>(n - len));
            for (int i = at; i < at + len; ++i) dense[static_cast<std::size_t>(i)] = 1;
        }
        std::vector<std::pair<int, int>> e;
        std::uniform_real_distribution<double> u(0.0, 1.0);
        for (int i = 0; i < n; ++i) {
            if (dense[static_cast<std::size_t>(i)]) {
                const double share = 0.15 + 0.5 * u(rng);
                for (int j = 0; j < n; ++j)
                    if (j != i && u(rng) < (dense[static_cast<std::size_t>(j)] ? 0.5 : share))
                        e.push_back({std::min(i, j), std::max(i, j)});
            } else {
                for (int k = 0; k < 3; ++k) {
                    const int j = static_cast<int>(rng() % static_cast<unsigned>(n));
                    if (j != i && !dense[static_cast<std::size_t>(j)]) e.push_back({std::min(i, j), std::max(i, j)});
                }
            }
        }
        std::sort(e.begin(), e.end());
        e.erase(std::unique(e.begin(), e.end()), e.end());
        const Csc a = graph(n, e, Diagonal::absent);
        for (int delta : {0, 1}) {
            const Ordering plain = mmd(a, delta);
            const Ordering withLong = mmd(a, delta, kPermfillMaxint, true);
            EXPECT_EQ(withLong.perm, plain.perm) << "seed " << seed << ", delta " << delta;
            EXPECT_EQ(withLong.subcount, plain.subcount) << "seed " << seed << ", delta " << delta;
        }
    }
}
