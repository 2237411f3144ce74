// The factorization on records of the real analysis (mfad): the rebuilt
// L D L' equals the matrix, the inertia matches, and on matrices the
// analysis forecasts exactly (no delayed pivots) its storage forecasts are
// never below what the factorization uses.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "factor_fixture.h"
#include "mfanalyse.h"

using ldltest::Entry;

namespace {

using ldltest::analyseEntries;

// Lower-triangle entries of a random symmetric matrix; dominant diagonal
// (no delays) when `dominant`, else random signs with some zero diagonals.
std::vector<Entry> randomMatrix(int n, double density, bool dominant, unsigned seed) {
    std::mt19937 g(seed);
    std::uniform_real_distribution<double> u(0, 1), val(-1, 1);
    std::vector<Entry> e;
    std::vector<double> rs(n + 1, 0);
    for (int j = 1; j <= n; ++j)
        for (int i = j + 1; i <= n; ++i)
            if (u(g) < density) {
                double x = val(g);
                e.push_back({i, j, x});
                rs[i] += std::fabs(x);
                rs[j] += std::fabs(x);
            }
    for (int j = 1; j <= n; ++j) {
        double sgn = u(g) < 0.5 ? -1 : 1;
        if (dominant) e.push_back({j, j, sgn * (1 + rs[j])});
        else if (u(g) < 0.8) e.push_back({j, j, sgn * u(g)});
    }
    std::shuffle(e.begin(), e.end(), g);
    return e;
}

// Entries of a KKT matrix [H B'; B 0] with H tridiagonal and dominant (n1)
// and B (m x n1) two random entries per row (rank not guaranteed, unlike
// the shared ldltest::kkt).
std::vector<Entry> kktEntries(int n1, int m, unsigned seed) {
    std::mt19937 g(seed);
    std::uniform_real_distribution<double> u(0, 1), val(-1, 1);
    std::vector<Entry> e;
    for (int j = 1; j <= n1; ++j) {
        e.push_back({j, j, 4 + u(g)});
        if (j < n1) e.push_back({j + 1, j, -1});
    }
    for (int k = 1; k <= m; ++k) {
        e.push_back({n1 + k, 1 + static_cast<int>(g() % n1), 1 + u(g)});
        e.push_back({n1 + k, 1 + static_cast<int>(g() % n1), val(g)});
    }
    return e;
}

void checkChain(int n, const std::vector<Entry>& e, bool exact, const std::string& name) {
    SCOPED_TRACE(name);
    auto an = analyseEntries(n, e);
    ASSERT_GE(an.istats[0], 0);
    const auto dense = ldltest::denseOf(n, e);
    const auto ev = ldltest::eigenvalues(n, dense);
    for (mfint b : {1, 5, 100000}) {
        auto r = ldltest::factorRetry(an.s, e, an.istats[5], an.istats[6], 1e-5, 0.0, b);
        ASSERT_EQ(r.istats[0], 0);
        auto d = ldltest::decode(n, r.a, r.iw);
        ASSERT_EQ(d.error, "");
        EXPECT_LT(ldltest::relDiff(d.ldl, dense), 1e-9);
        EXPECT_EQ(r.istats[22], ldltest::negatives(ev, 1e-12));
        EXPECT_EQ(r.istats[23], 0);
        if (exact) {
            // The forecast lengths suffice at once and bound what was used.
            auto once = ldltest::factor(an.s, e, an.istats[5], an.istats[6], 1e-5, 0.0, b);
            EXPECT_EQ(once.istats[0], 0);
            EXPECT_GE(an.istats[5], r.istats[5]);
            EXPECT_GE(an.istats[6], r.istats[6]);
            EXPECT_GE(an.istats[8], r.istats[14]);   // largest front
            EXPECT_GE(an.istats[9], r.istats[15]);   // factor reals
            EXPECT_GE(an.istats[10], r.istats[16]);  // factor integers
        }
    }
}

TEST(FactorChain, RandomMatrices) {
    for (unsigned s = 1; s <= 8; ++s) {
        int n = 10 + 4 * static_cast<int>(s);
        checkChain(n, randomMatrix(n, 0.15, true, s), true, "dominant seed " + std::to_string(s));
        checkChain(n, randomMatrix(n, 0.2, false, 50 + s), false, "indefinite seed " + std::to_string(s));
    }
}

TEST(FactorChain, KktMatricesUseStructuredPivots) {
    mfint structured = 0;
    for (unsigned s = 1; s <= 8; ++s) {
        int n1 = 8 + 3 * static_cast<int>(s), m = 3 + static_cast<int>(s);
        auto e = kktEntries(n1, m, s);
        checkChain(n1 + m, e, false, "kkt seed " + std::to_string(s));
        auto an = analyseEntries(n1 + m, e);
        auto r = ldltest::factorRetry(an.s, e, an.istats[5], an.istats[6], 1e-5, 0.0, 5);
        structured += r.istats[19] + r.istats[20];
    }
    EXPECT_GT(structured, 0);
}

}  // namespace
