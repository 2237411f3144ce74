// Tests of the block LDL' kernels called directly: the hand-checked cases
// of skipping and raising, the update buffer, and L*D*L' against the
// matrix on generated patterns.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "blkldl.h"
#include "supernodal_fixture.h"

using ldltest::Csc;
using ldltest::SnPattern;

namespace {

Csc denseSym(int n, const std::vector<double>& colMajor) {
    std::vector<int> r, c;
    std::vector<double> v;
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i)
            if (colMajor[static_cast<std::size_t>(j) * n + i] != 0.0 || i == j) {
                r.push_back(i); c.push_back(j); v.push_back(colMajor[static_cast<std::size_t>(j) * n + i]);
            }
    return ldltest::fromTriplets(n, n, r, c, v);
}

// Pattern given column by column, with the partition.
SnPattern pattern(const std::vector<std::vector<int>>& cols, const std::vector<int>& xsuper) {
    SnPattern L;
    L.n = static_cast<int>(cols.size());
    L.colptr.push_back(0);
    for (auto& c : cols) {
        L.rowind.insert(L.rowind.end(), c.begin(), c.end());
        L.colptr.push_back(static_cast<int>(L.rowind.size()));
    }
    L.xsuper = xsuper;
    return L;
}

// The 3 x 3 matrix whose column 1 is raised.
const std::vector<double> kRaise3 = {1, 0.9, 0, 0.9, 0.82, 0.5, 0, 0.5, 2};

}  // namespace

TEST(BlkLDL, RaiseExampleThreeByThree) {
    Csc a = denseSym(3, kRaise3);
    SnPattern L = pattern({{0, 1}, {1, 2}, {2}}, {0, 1, 3});
    ldltest::Result r = ldltest::factor(a, L, 1, 1e-15, 2.0, 1e-20);
    ASSERT_EQ(r.status, 0);
    ASSERT_EQ(r.raise, std::vector<int>({1}));
    EXPECT_DOUBLE_EQ(r.d[0], 1.0);
    EXPECT_DOUBLE_EQ(r.d[1], 0.25);
    EXPECT_NEAR(r.pivfloor[1], 0.24, 1e-15);
    // Column 1: diagonal 1, multiplier of row 2 equal to maxu.
    EXPECT_EQ(r.values[L.colptr[1]], 1.0);
    EXPECT_DOUBLE_EQ(r.values[L.colptr[1] + 1], 2.0);
    // d[2] = 2 - 0.25 * 2^2 = 1.
    EXPECT_DOUBLE_EQ(r.d[2], 1.0);
    EXPECT_DOUBLE_EQ(r.values[L.colptr[0] + 1], 0.9);
}

TEST(BlkLDL, PivotTestsOnDiagonalMatrices) {
    // Each row: diagonal, reference magnitudes, canceltol, abstol, expected
    // skipped columns.  Floors are canceltol*ref, never below abstol.
    struct Case {
        const char* name;
        std::vector<double> diag, ref;
        double canceltol, abstol;
        std::vector<int> skipped;
    };
    const Case cases[] = {
        {"pivot equal to its floor is skipped", {2, 3, 5}, {2, 1, 5}, 1.0, 0.0, {0, 2}},
        {"abstol floor, equality skipped", {1e-3, 2e-3, 1}, {1, 1, 1}, 1e-15, 1e-3, {0}},
        {"zero and negative pivots", {0, -1, 1, -0.0}, {}, 1e-15, 0.0, {0, 1, 3}},
        {"not a number", {NAN, 1}, {1, 1}, 1e-15, 1e-20, {0}},
        {"all non-positive diagonal", {-1, 0, -3}, {}, 1e-15, 0.0, {0, 1, 2}},
    };
    for (const Case& c : cases) {
        const int n = static_cast<int>(c.diag.size());
        std::vector<double> dense(static_cast<std::size_t>(n) * n, 0.0);
        for (int j = 0; j < n; ++j) dense[static_cast<std::size_t>(j) * n + j] = c.diag[j];
        Csc a = denseSym(n, dense);
        SnPattern L = ldltest::symbolicDense(a);
        ldltest::Result r = ldltest::factor(a, L, 1, c.canceltol, 5e5, c.abstol, c.ref);
        ASSERT_EQ(r.status, static_cast<int>(c.skipped.size())) << c.name;
        EXPECT_EQ(r.skip, c.skipped) << c.name;
        EXPECT_TRUE(r.raise.empty()) << c.name;
        for (int j = 0; j < n; ++j) {
            bool sk = std::find(c.skipped.begin(), c.skipped.end(), j) != c.skipped.end();
            if (sk) {
                EXPECT_EQ(r.d[j], 0.0) << c.name;
                // The reduced pivot stays in place, undivided.
                EXPECT_TRUE(r.values[L.colptr[j]] == c.diag[j] || (std::isnan(c.diag[j]) && std::isnan(r.values[L.colptr[j]])));
            } else {
                EXPECT_EQ(r.d[j], c.diag[j]) << c.name;
                EXPECT_EQ(r.values[L.colptr[j]], 1.0) << c.name;
            }
        }
    }
}

TEST(BlkLDL, NonPositiveDiagonalGivesNoRaise) {
    // maxdiag = 0, so raisetol = 0 and nothing is raised even with a
    // tiny maxu; no pivot is accepted, so no column updates another.
    Csc a = denseSym(2, {-1, 5, 5, -2});
    SnPattern L = pattern({{0, 1}, {1}}, {0, 2});
    ldltest::Result r = ldltest::factor(a, L, 1, 1e-15, 2.0, 0.0);
    ASSERT_EQ(r.status, 2);
    EXPECT_TRUE(r.raise.empty());
    // Skipped column 0 did not update column 1 nor get divided.
    EXPECT_EQ(r.values[1], 5.0);
    EXPECT_EQ(r.values[2], -2.0);
}

TEST(BlkLDL, SkippedColumnUpdatesNothing) {
    // Column 0 has a zero pivot; the rest must equal the factorization of
    // the trailing 3 x 3 block alone.
    std::vector<double> full = {0, 1, 2, 3, 1, 5, 1, 0.5, 2, 1, 6, 1, 3, 0.5, 1, 7};
    Csc a = denseSym(4, full);
    SnPattern L = ldltest::symbolicDense(a);
    ASSERT_EQ(L.xsuper, std::vector<int>({0, 4}));
    ldltest::Result r = ldltest::factor(a, L, 1);
    ASSERT_EQ(r.status, 1);
    EXPECT_EQ(r.skip, std::vector<int>({0}));
    EXPECT_EQ(r.values[1], 1.0);  // undivided
    Csc b = denseSym(3, {5, 1, 0.5, 1, 6, 1, 0.5, 1, 7});
    SnPattern Lb = ldltest::symbolicDense(b);
    ldltest::Result rb = ldltest::factor(b, Lb, 1);
    for (int j = 0; j < 3; ++j) {
        EXPECT_EQ(r.d[j + 1], rb.d[j]);
        for (int k = 0; k < Lb.colptr[j + 1] - Lb.colptr[j]; ++k) EXPECT_EQ(r.values[L.colptr[j + 1] + k], rb.values[Lb.colptr[j] + k]);
    }
}

TEST(BlkLDL, UpdateBufferTooSmall) {
    // Supernode {0,1} updates supernode {2,3,4} through rows 2 and 4, which
    // are not consecutive in R = (2,3,4): a buffered update needing
    // 2*2 - 1 = 3 entries.  The test on the buffer comes before the pivots,
    // so it fails also when both pivots of the updater are skipped.
    SnPattern L = pattern({{0, 1, 2, 4}, {1, 2, 4}, {2, 3, 4}, {3, 4}, {4}}, {0, 2, 5});
    EXPECT_EQ(tmpsizRequired(5, 2, L.xsuper.data(), L.colptr.data(), L.rowind.data()), 3);
    for (double piv : {3.0, 0.0}) {
        std::vector<double> full(25, 0.0);
        auto set = [&](int i, int j, double v) { full[j * 5 + i] = v; full[i * 5 + j] = v; };
        set(0, 0, piv); set(1, 1, piv); set(1, 0, 0.5); set(2, 0, 1); set(4, 0, 1); set(2, 1, 1); set(4, 1, -1);
        set(2, 2, 4); set(3, 3, 4); set(4, 4, 4); set(3, 2, 1); set(4, 3, 1);
        Csc a = denseSym(5, full);
        EXPECT_EQ(ldltest::factor(a, L, 2).status, -1) << piv;
        ldltest::Result r = ldltest::factor(a, L, 3);
        ASSERT_EQ(r.status, piv > 0 ? 0 : 2) << piv;
        std::vector<double> want = ldltest::dense(a);
        if (piv == 0.0) {
            // Skipped columns take no part: compare the trailing block.
            for (int k = 0; k < 25; ++k)
                if (k % 5 < 2 || k / 5 < 2) want[k] = 0.0;
        }
        EXPECT_LT(ldltest::maxAbsDiff(ldltest::rebuild(L, r.values, r.d), want), 1e-13) << piv;
    }
}

TEST(BlkLDL, OneEntryBufferSufficesWithoutBufferedUpdates) {
    // Tridiagonal: every update is contiguous; one-column supernodes
    // scatter directly.
    Csc a = ldltest::laplacian2d(1);
    std::vector<int> r, c;
    std::vector<double> v;
    const int n = 12;
    for (int j = 0; j < n; ++j) {
        r.push_back(j); c.push_back(j); v.push_back(4);
        if (j + 1 < n) { r.push_back(j + 1); c.push_back(j); v.push_back(-1); r.push_back(j); c.push_back(j + 1); v.push_back(-1); }
    }
    a = ldltest::fromTriplets(n, n, r, c, v);
    for (int width : {0, 1, 3}) {
        SnPattern L = ldltest::symbolicDense(a, width);
        EXPECT_EQ(tmpsizRequired(n, L.nsuper(), L.xsuper.data(), L.colptr.data(), L.rowind.data()), 0);
        ldltest::Result res = ldltest::factor(a, L, 1);
        ASSERT_EQ(res.status, 0);
        EXPECT_LT(ldltest::maxAbsDiff(ldltest::rebuild(L, res.values, res.d), ldltest::dense(a)), 1e-13);
    }
}

TEST(BlkLDL, RecordedListsSplitAscending) {
    // Block diagonal: zero pivot, raise example, zero pivot, raise example,
    // zero pivot.  Raised columns 2 and 6, skipped 0, 4, 8.
    const int n = 9;
    std::vector<double> full(static_cast<std::size_t>(n) * n, 0.0);
    for (int b : {1, 5})
        for (int j = 0; j < 3; ++j)
            for (int i = 0; i < 3; ++i) full[static_cast<std::size_t>(b + j) * n + b + i] = kRaise3[j * 3 + i];
    Csc a = denseSym(n, full);
    SnPattern L = pattern({{0}, {1, 2}, {2, 3}, {3}, {4}, {5, 6}, {6, 7}, {7}, {8}}, {0, 1, 2, 4, 5, 6, 8, 9});
    ldltest::Result r = ldltest::factor(a, L, 1, 1e-15, 2.0, 1e-20);
    ASSERT_EQ(r.status, 3);
    EXPECT_EQ(r.skip, std::vector<int>({0, 4, 8}));
    EXPECT_EQ(r.raise, std::vector<int>({2, 6}));
    EXPECT_DOUBLE_EQ(r.d[2], 0.25);
    EXPECT_DOUBLE_EQ(r.d[6], 0.25);
}

TEST(BlkLDL, RaisedPivotsBoundMultipliers) {
    // A = M*D*M' with M unit lower with entries up to 30 and some tiny D:
    // with maxu = 10 such columns need raising.  Every accepted column's
    // multipliers stay within maxu, raised columns carry positive amounts,
    // and only pivots below raisetol are raised.
    for (unsigned seed = 1; seed <= 20; ++seed) {
        const int n = 15;
        std::mt19937 gen(seed);
        std::uniform_real_distribution<double> u(-30, 30), p(0, 1);
        std::vector<double> M(static_cast<std::size_t>(n) * n, 0.0), D(n), full(static_cast<std::size_t>(n) * n, 0.0);
        for (int j = 0; j < n; ++j) {
            M[j * n + j] = 1.0;
            D[j] = p(gen) < 0.3 ? 1e-3 : 1.0;
            for (int i = j + 1; i < n; ++i)
                if (p(gen) < 0.3) M[j * n + i] = u(gen);
        }
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i) {
                double s = 0.0;
                for (int t = 0; t < n; ++t) s += M[t * n + i] * D[t] * M[t * n + j];
                full[static_cast<std::size_t>(j) * n + i] = s;
            }
        Csc a = denseSym(n, full);
        SnPattern L = ldltest::symbolicDense(a, 4);
        const double maxu = 10.0;
        ldltest::Result r = ldltest::factor(a, L, n * n, 1e-15, maxu);
        ASSERT_GE(r.status, 0);
        double maxdiag = 0;
        for (int j = 0; j < n; ++j) maxdiag = std::max(maxdiag, full[static_cast<std::size_t>(j) * n + j]);
        for (int j = 0; j < n; ++j) {
            if (r.d[j] == 0.0) continue;
            for (int q = L.colptr[j] + 1; q < L.colptr[j + 1]; ++q) EXPECT_LE(std::fabs(r.values[q]), maxu * (1 + 1e-14));
        }
        for (int c : r.raise) {
            EXPECT_GT(r.pivfloor[c], 0.0);
            EXPECT_LT(r.d[c] - r.pivfloor[c], maxdiag / (maxu * maxu));
            // The raised pivot makes some multiplier exactly maxu in magnitude.
            double big = 0.0;
            for (int q = L.colptr[c] + 1; q < L.colptr[c + 1]; ++q) big = std::max(big, std::fabs(r.values[q]));
            EXPECT_NEAR(big, maxu, 1e-12 * maxu);
        }
        EXPECT_FALSE(r.raise.empty()) << seed;
    }
}

TEST(BlkLDL, RandomPositiveDefiniteRebuilds) {
    // L*D*L' against the matrix, and the buffer requirement exact: the
    // computed length succeeds, one entry less fails.
    int buffered = 0;
    for (unsigned seed = 1; seed <= 40; ++seed) {
        const int n = 5 + static_cast<int>(seed % 30);
        const double density = 0.05 + 0.02 * (seed % 7);
        Csc a = ldltest::randomSymmetric(n, density, seed);
        for (int width : {0, 1, 2, 5}) {
            SnPattern L = ldltest::symbolicDense(a, width);
            const int need = tmpsizRequired(n, L.nsuper(), L.xsuper.data(), L.colptr.data(), L.rowind.data());
            ASSERT_GE(need, 0);
            ldltest::Result r = ldltest::factor(a, L, std::max(need, 1));
            ASSERT_EQ(r.status, 0) << seed << " " << width;
            EXPECT_TRUE(r.raise.empty());
            std::vector<double> A = ldltest::dense(a);
            EXPECT_LT(ldltest::maxAbsDiff(ldltest::rebuild(L, r.values, r.d), A), 1e-12 * ldltest::maxAbs(A))
                << seed << " " << width;
            if (need > 1) {
                ++buffered;
                EXPECT_EQ(ldltest::factor(a, L, need - 1).status, -1) << seed << " " << width;
            }
        }
    }
    EXPECT_GT(buffered, 10);  // the fixtures do exercise the buffered path
}

TEST(BlkLDL, SingularLaplacianSkipsOnePivotPerComponent) {
    // Graph Laplacian of a k x k grid (no boundary conditions): singular
    // with the constant null vector; every proper leading block is
    // nonsingular, so exactly the last pivot vanishes.  Two disconnected
    // grids give two skipped pivots, the last of each component in the order.
    const int k = 6, m = k * k;
    Csc g = ldltest::laplacian2d(k);
    for (int j = 0; j < m; ++j) {
        int deg = g.colptr[j + 1] - g.colptr[j] - 1;
        for (int q = g.colptr[j]; q < g.colptr[j + 1]; ++q)
            if (g.rowind[q] == j) g.values[q] = deg;
    }
    for (int width : {0, 1, 3}) {
        SnPattern L = ldltest::symbolicDense(g, width);
        ldltest::Result r = ldltest::factor(g, L, m * m, 1e-10);
        ASSERT_EQ(r.status, 1) << width;
        EXPECT_EQ(r.skip, std::vector<int>({m - 1}));
        EXPECT_LT(ldltest::maxAbsDiff(ldltest::rebuild(L, r.values, r.d), ldltest::dense(g)), 1e-12);
    }
    // Two copies side by side, interleaved by a permutation.
    std::vector<int> rr, cc;
    std::vector<double> vv;
    for (int b = 0; b < 2; ++b)
        for (int j = 0; j < m; ++j)
            for (int q = g.colptr[j]; q < g.colptr[j + 1]; ++q) {
                rr.push_back(2 * g.rowind[q] + b); cc.push_back(2 * j + b); vv.push_back(g.values[q]);
            }
    Csc two = ldltest::fromTriplets(2 * m, 2 * m, rr, cc, vv);
    SnPattern L2 = ldltest::symbolicDense(two);
    ldltest::Result r2 = ldltest::factor(two, L2, 4 * m * m, 1e-10);
    ASSERT_EQ(r2.status, 2);
    EXPECT_EQ(r2.skip, std::vector<int>({2 * m - 2, 2 * m - 1}));
}

TEST(BlkLDL, RankDeficientNormalMatrix) {
    // A*A' with A n x k random, k < n: n - k pivots vanish.
    for (unsigned seed = 1; seed <= 10; ++seed) {
        const int n = 20, k = 7 + static_cast<int>(seed % 5);
        std::mt19937 gen(seed);
        std::uniform_real_distribution<double> u(-1, 1), p(0, 1);
        std::vector<double> A(static_cast<std::size_t>(n) * k, 0.0), full(static_cast<std::size_t>(n) * n, 0.0);
        for (double& x : A) x = p(gen) < 0.4 ? u(gen) : 0.0;
        for (int t = 0; t < k; ++t) A[t * n + t] = 1.0;  // rank exactly k
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i) {
                double s = 0;
                for (int t = 0; t < k; ++t) s += A[t * n + i] * A[t * n + j];
                full[static_cast<std::size_t>(j) * n + i] = s;
            }
        // Keep the rows of the identity block first so that the leading k
        // pivots are those of a nonsingular block.
        Csc a = denseSym(n, full);
        SnPattern L = ldltest::symbolicDense(a, static_cast<int>(seed % 3));
        ldltest::Result r = ldltest::factor(a, L, n * n, 1e-8);
        ASSERT_EQ(r.status, n - k) << seed;
        for (int c : r.skip) EXPECT_GE(c, k);
        EXPECT_LT(ldltest::maxAbsDiff(ldltest::rebuild(L, r.values, r.d), ldltest::dense(a)), 1e-10) << seed;
    }
}

TEST(BlkLDL, SmallKernels) {
    int revpos[10] = {0};
    const int rows[3] = {2, 5, 9};
    getbwIrInv(revpos, rows, 3);
    EXPECT_EQ(revpos[2], 3);
    EXPECT_EQ(revpos[5], 2);
    EXPECT_EQ(revpos[9], 1);
    EXPECT_EQ(maxabs(nullptr, 0), 0.0);
    const double x[4] = {1, -7, 3, 6.5};
    EXPECT_EQ(maxabs(x, 4), 7.0);
    for (int n = 0; n <= 17; ++n) {
        std::vector<double> a(18), b;
        for (int k = 0; k < 18; ++k) a[k] = 0.1 * (k + 1);
        b = a;
        isscalarmul(a.data(), n, -0.3);
        for (int k = 0; k < 18; ++k) EXPECT_EQ(a[k], k < n ? b[k] * -0.3 : b[k]);
    }
}
