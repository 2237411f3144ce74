// Blocked update kernels against the plain kernels they replace: identical
// bits on every element, for every block size, short and long columns.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "blkldl.h"

namespace {

bool sameBits(const std::vector<double>& x, const std::vector<double>& y) {
    return x.size() == y.size() && (x.empty() || std::memcmp(x.data(), y.data(), x.size() * sizeof(double)) == 0);
}

using BlockedUpdate = void (*)(double*, int, int, double* const*, const double*, int, int, bool);

// A blocked update (suboutprodBlk or suboutprodTile) of nq random source
// columns of n rows into a random packed target whose first column has a
// entries, against the isminoutprod / suboutprod calls it stands for: the
// target and the scaled sources must agree to the bit.
void expectSameAsPlainCalls(BlockedUpdate blocked, int n, int a, int cnt, int nq, bool init, std::mt19937& gen) {
    std::uniform_real_distribution<double> u(-1, 1);
    std::vector<double> q(static_cast<std::size_t>(nq) * n), piv(nq), p(static_cast<std::size_t>(a) * (cnt + 1) + 1);
    for (double& x : q) x = u(gen);
    for (double& x : piv) x = 0.5 + std::fabs(u(gen));
    for (double& x : p) x = u(gen);
    std::vector<double> q1 = q, p1 = p, q2 = q, p2 = p;
    std::vector<double*> ptr;
    for (int c = 0; c < nq; ++c) ptr.push_back(q1.data() + static_cast<std::size_t>(c) * n);
    blocked(p1.data(), a, cnt, ptr.data(), piv.data(), nq, n, init);
    for (int c = 0; c < nq; ++c) {
        double* qc = q2.data() + static_cast<std::size_t>(c) * n;
        if (init && c == 0)
            isminoutprod(p2.data(), cnt, qc, n, piv[c]);
        else
            suboutprod(p2.data(), a, cnt, qc, n, piv[c]);
    }
    EXPECT_TRUE(sameBits(p1, p2)) << n << " " << cnt << " " << nq << " " << init;
    EXPECT_TRUE(sameBits(q1, q2)) << n << " " << cnt << " " << nq << " " << init;
}

}  // namespace

TEST(BlockedKernels, SuboutprodBlkEqualsPlainCalls) {
    std::mt19937 gen(3);
    for (int n : {0, 1, 2, 3, 5, 7, 8, 9, 15, 16, 17, 40, 133})
        for (int cnt : {0, 1, 2, n / 2, n})
            for (int nq = 1; nq <= 4; ++nq)
                for (bool init : {false, true}) {
                    if (cnt > n) continue;
                    // target columns may be longer
                    expectSameAsPlainCalls(suboutprodBlk, n, init ? n : n + 3, cnt, nq, init, gen);
                }
}

namespace {

// The column-by-column elimination of a supernode's diagonal block, as the
// plain reference: each accepted column updates the later ones at once.
void cholonBlkPlain(double* x, double* d, int m, int w, int f, double* pivfloor, double raisetol,
                    double maxu, int* reclist, int* nrec) {
    int gk = 0;
    for (int k = 0; k < w; ++k) {
        const int mk = m - k;
        double h = x[gk];
        if (h > pivfloor[k]) {
            if (raisetol > h) {
                const double o = maxabs(x + gk + 1, mk - 1) / maxu;
                if (o > h) {
                    reclist[(*nrec)++] = f + k;
                    pivfloor[k] = o - h;
                    h = o;
                }
            }
            d[k] = h;
            x[gk] = 1.0;
            int gl = gk + mk;
            for (int l = 1; l < w - k; ++l) {
                const double v = x[gk + l] / h;
                for (int t = 0; t < mk - l; ++t) x[gl + t] = x[gl + t] - v * x[gk + l + t];
                x[gk + l] = v;
                gl += mk - l;
            }
        } else {
            reclist[(*nrec)++] = f + k;
            d[k] = 0.0;
        }
        gk += mk;
    }
}

}  // namespace

TEST(BlockedKernels, CholonBlkEqualsColumnByColumnElimination) {
    // Random trapezoids of a Gram matrix plus noise, some columns made
    // singular (skipped) or small with large entries below (raised).
    std::mt19937 gen(5);
    std::uniform_real_distribution<double> u(-1, 1), p(0, 1);
    int skipped = 0, raised = 0;
    for (int trial = 0; trial < 300; ++trial) {
        const int w = 1 + trial % 13, m = w + (trial * 7) % 23;
        std::vector<double> x;
        for (int c = 0; c < w; ++c)
            for (int r = c; r < m; ++r) {
                double val = u(gen);
                if (r == c) val = p(gen) < 0.15 ? -std::fabs(val) : (p(gen) < 0.2 ? 1e-9 : 3.0 + w);
                x.push_back(val);
            }
        std::vector<double> x1 = x, x2 = x, d1(w), d2(w), f1(w, 1e-12), f2(w, 1e-12);
        std::vector<int> r1(w), r2(w);
        int n1 = 0, n2 = 0;
        cholonBlk(x1.data(), d1.data(), m, w, 100, f1.data(), 1e-3, 50.0, r1.data(), &n1);
        cholonBlkPlain(x2.data(), d2.data(), m, w, 100, f2.data(), 1e-3, 50.0, r2.data(), &n2);
        ASSERT_EQ(n1, n2) << trial;
        r1.resize(n1);
        r2.resize(n2);
        EXPECT_EQ(r1, r2) << trial;
        EXPECT_TRUE(sameBits(x1, x2)) << trial;
        EXPECT_TRUE(sameBits(d1, d2)) << trial;
        EXPECT_TRUE(sameBits(f1, f2)) << trial;
        for (int k = 0; k < w; ++k) {
            skipped += d1[k] == 0.0;
            raised += d1[k] > 0.0 && f1[k] != 1e-12;
        }
    }
    EXPECT_GT(skipped, 20);
    EXPECT_GT(raised, 20);
}

TEST(BlockedKernels, SuboutprodTileEqualsPlainCalls) {
    // Panels, tiles and row chunks: target counts around the tile and panel
    // widths, source counts up to a full pass, columns longer than a chunk.
    std::mt19937 gen(11);
    struct Case { int n, cnt, nq; };
    const Case cases[] = {{1, 1, 1},     {3, 2, 1},      {9, 5, 3},      {17, 17, 7},
                          {40, 6, 64},   {70, 65, 5},    {300, 3, 2},    {300, 130, 9},
                          {600, 70, 64}, {600, 600, 13}, {257, 257, 33}, {5, 0, 2}};
    for (const Case& cs : cases)
        for (bool init : {false, true}) {
            expectSameAsPlainCalls(suboutprodTile, cs.n, init ? cs.n : cs.n + 2, cs.cnt, cs.nq, init, gen);
        }
}

TEST(BlockedKernels, CholonBlkWidePanelsEqualColumnByColumnElimination) {
    // Supernodes wider than a panel (several passes of source columns) and
    // taller than a row chunk, with skipped and raised columns among them.
    std::mt19937 gen(17);
    std::uniform_real_distribution<double> u(-1, 1), p(0, 1);
    struct Case { int w, m; };
    for (const Case cs : {Case{65, 65}, Case{130, 400}, Case{200, 203}, Case{67, 600}}) {
        const int w = cs.w, m = cs.m;
        std::vector<double> x;
        for (int c = 0; c < w; ++c)
            for (int r = c; r < m; ++r) {
                double val = 0.1 * u(gen);
                if (r == c) val = p(gen) < 0.05 ? -1.0 : (p(gen) < 0.05 ? 1e-9 : 2.0 + 0.1 * w);
                x.push_back(val);
            }
        std::vector<double> x1 = x, x2 = x, d1(w), d2(w), f1(w, 1e-12), f2(w, 1e-12);
        std::vector<int> r1(w), r2(w);
        int n1 = 0, n2 = 0;
        cholonBlk(x1.data(), d1.data(), m, w, 7, f1.data(), 1e-3, 50.0, r1.data(), &n1);
        cholonBlkPlain(x2.data(), d2.data(), m, w, 7, f2.data(), 1e-3, 50.0, r2.data(), &n2);
        ASSERT_EQ(n1, n2) << w << " " << m;
        r1.resize(n1);
        r2.resize(n2);
        EXPECT_EQ(r1, r2) << w << " " << m;
        EXPECT_GT(n1, 0) << w << " " << m;
        EXPECT_TRUE(sameBits(x1, x2)) << w << " " << m;
        EXPECT_TRUE(sameBits(d1, d2)) << w << " " << m;
        EXPECT_TRUE(sameBits(f1, f2)) << w << " " << m;
    }
}
