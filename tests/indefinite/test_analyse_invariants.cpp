// Analysis invariants on generated patterns: random symmetric patterns with
// and without diagonals, KKT patterns [H A'; A 0], and random given orders.
// The strongest check replays the multifrontal assembly on sets: every
// variable a node's front passes on must be eliminated at an ancestor, so
// the root fronts pass on nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "analyse_fixture.h"

using ldltest::Analysis;
using ldltest::analyse;
using ldltest::analyseRetry;
using Entries = std::vector<std::pair<mfint, mfint>>;

namespace {

Entries randomPattern(mfint n, double density, bool diag, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> u(0, 1);
    Entries e;
    for (mfint j = 1; j <= n; ++j) {
        if (diag && u(gen) < 0.8) e.push_back({j, j});
        for (mfint i = j + 1; i <= n; ++i)
            if (u(gen) < density) e.push_back(u(gen) < 0.5 ? std::make_pair(i, j) : std::make_pair(j, i));
    }
    std::shuffle(e.begin(), e.end(), gen);
    return e;
}

// [H A'; A 0]: H of order nh with its diagonal and a few off-diagonals
// (none when hdiagOnly), A of m x nh with about `per` entries per row.
Entries kktPattern(mfint nh, mfint m, mfint per, bool hdiagOnly, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_int_distribution<mfint> col(1, nh);
    std::uniform_real_distribution<double> u(0, 1);
    Entries e;
    for (mfint j = 1; j <= nh; ++j) {
        e.push_back({j, j});
        if (!hdiagOnly && j < nh && u(gen) < 0.5) e.push_back({j + 1, j});
    }
    for (mfint i = 1; i <= m; ++i) {
        std::set<mfint> cols;
        cols.insert(i <= nh ? i : col(gen));
        while (static_cast<mfint>(cols.size()) < per) cols.insert(col(gen));
        for (mfint c : cols) e.push_back({nh + i, c});
    }
    std::shuffle(e.begin(), e.end(), gen);
    return e;
}

// Checks every structural property of a successful analysis.
void checkAnalysis(const Analysis& a, const Entries& in, const std::string& what) {
    const mfint n = a.n, ne = a.ne, nodes = a.nodes();
    ASSERT_GE(a.status(), 0) << what;
    std::vector<mfint> perm = a.perm(), node = a.node(), lrow = a.lrow(), father = a.father();
    // perm is a permutation
    std::vector<mfint> pos(n + 1, 0);
    for (mfint k = 1; k <= n; ++k) {
        mfint v = perm[k - 1];
        ASSERT_TRUE(v >= 1 && v <= n && pos[v] == 0) << what;
        pos[v] = k;
    }
    // nodes in order, consecutive variables, every node nonempty
    ASSERT_GE(nodes, 1) << what;
    mfint prev = 1;
    std::vector<mfint> first(nodes + 2, 0), size(nodes + 2, 0);
    for (mfint k = 1; k <= n; ++k) {
        mfint d = std::abs(node[perm[k - 1] - 1]);
        ASSERT_TRUE(d == prev || d == prev + 1) << what << " k=" << k;
        ASSERT_TRUE(d >= 1 && d <= nodes) << what;
        if (size[d] == 0) first[d] = k;
        size[d] += 1;
        prev = d;
    }
    ASSERT_EQ(prev, nodes) << what;
    for (mfint d = 1; d <= nodes; ++d) {
        ASSERT_GT(father[d - 1], d) << what;
        ASSERT_LE(father[d - 1], nodes + 1) << what;
    }
    EXPECT_EQ(a.istats[4], nodes) << what;
    EXPECT_EQ(a.keep[5 * n], a.istats[2]) << what;
    // map is a permutation of 1..ne; lrow sums to the kept entries
    std::vector<mfint> map = a.map(), seen(ne + 1, 0);
    for (mfint k = 0; k < ne; ++k) {
        ASSERT_TRUE(map[k] >= 1 && map[k] <= ne && !seen[map[k]]) << what;
        seen[map[k]] = 1;
    }
    mfint kept = 0;
    for (mfint p = 0; p < n; ++p) kept += lrow[p];
    EXPECT_EQ(kept, ne - a.istats[2]) << what;
    // each kept entry: irn earlier than jcn, counted at irn's position, its
    // place in map inside the group of that position
    std::vector<mfint> cnt(n + 1, 0), groupEnd(n + 1, a.istats[2]);
    for (mfint p = 1; p <= n; ++p) groupEnd[p] = groupEnd[p - 1] + lrow[p - 1];
    for (mfint k = 0; k < ne; ++k) {
        mfint i = a.irn[k], j = a.jcn[k];
        if (i == 0) continue;
        ASSERT_TRUE((i == in[k].first && j == in[k].second) || (i == in[k].second && j == in[k].first))
            << what;
        ASSERT_LE(pos[i], pos[j]) << what;
        cnt[pos[i]] += 1;
        EXPECT_GT(map[k], groupEnd[pos[i] - 1]) << what;
        EXPECT_LE(map[k], groupEnd[pos[i]]) << what;
    }
    for (mfint p = 1; p <= n; ++p) EXPECT_EQ(cnt[p], lrow[p - 1]) << what;
    // structured nodes: the marked variables, and no diagonal entry in the
    // zero-diagonal half (oxo: in any variable)
    std::vector<char> hasDiag(n + 1, 0);
    for (mfint k = 0; k < ne; ++k)
        if (a.irn[k] != 0 && a.irn[k] == a.jcn[k]) hasDiag[a.irn[k]] = 1;
    for (mfint d = 1; d <= nodes; ++d) {
        mfint m = size[d], p0 = first[d] - 1;
        if (m < 2 || node[perm[p0 + m / 2 - 1] - 1] >= 0) {
            for (mfint t = 1; t <= m; ++t) EXPECT_GT(node[perm[p0 + t - 1] - 1], 0) << what;
            continue;
        }
        ASSERT_EQ(m % 2, 0) << what << " structured node of odd size";
        bool oxo = node[perm[p0 + m - 1] - 1] < 0;
        for (mfint t = 1; t <= m; ++t) {
            mfint v = perm[p0 + t - 1];
            bool neg = node[v - 1] < 0;
            EXPECT_EQ(neg, oxo || t <= m / 2) << what << " node " << d;
            if (neg) {
                EXPECT_FALSE(hasDiag[v]) << what << " zero-diagonal variable " << v;
            }
        }
    }
    // Multifrontal replay on sets: the front of d is its variables, the
    // later variables of its entries and what its sons pass on; it passes on
    // everything that is not its own.
    std::vector<std::set<mfint>> passed(nodes + 2);
    std::vector<mfint> nodeOf(n + 1);
    for (mfint v = 1; v <= n; ++v) nodeOf[v] = std::abs(node[v - 1]);
    std::vector<std::vector<mfint>> later(n + 1);
    for (mfint k = 0; k < ne; ++k)
        if (a.irn[k] != 0) later[a.irn[k]].push_back(a.jcn[k]);
    mfint maxfront = 0;
    for (mfint d = 1; d <= nodes; ++d) {
        std::set<mfint> front = passed[d];
        for (mfint t = 0; t < size[d]; ++t) {
            mfint v = perm[first[d] - 1 + t];
            front.insert(v);
            for (mfint u : later[v]) front.insert(u);
        }
        std::set<mfint> out;
        for (mfint u : front) {
            ASSERT_GE(nodeOf[u], d) << what << ": variable " << u << " of node " << nodeOf[u]
                                    << " reaches node " << d;
            if (nodeOf[u] != d) out.insert(u);
        }
        mfint f = father[d - 1];
        if (f <= nodes)
            passed[f].insert(out.begin(), out.end());
        else
            ASSERT_TRUE(out.empty()) << what << ": root " << d << " passes on " << out.size();
        maxfront = std::max<mfint>(maxfront, static_cast<mfint>(front.size()));
    }
    // The forecast front is never larger than the unstructured one.
    EXPECT_LE(a.istats[8], maxfront) << what;
    EXPECT_GE(a.istats[5], 2 * (ne - a.istats[2])) << what;
    EXPECT_GE(a.istats[6], 2 * (ne - a.istats[2])) << what;
}

}  // namespace

TEST(AnalyseInvariants, RandomPatterns) {
    unsigned seed = 1;
    for (mfint n : {2, 3, 5, 8, 13, 30, 64, 150})
        for (double density : {0.05, 0.2, 0.6})
            for (bool diag : {true, false})
                for (mfint nemin : {1, 5, 40}) {
                    Entries e = randomPattern(n, density, diag, seed++);
                    if (e.empty()) continue;
                    std::vector<mfint> icntl = {6, 6, 1, 0, 5, nemin, 4};
                    Analysis a = analyseRetry(n, e, icntl);
                    checkAnalysis(a, e, "random n=" + std::to_string(n) + " d=" +
                                            std::to_string(density) + " diag=" +
                                            std::to_string(diag) + " nemin=" + std::to_string(nemin));
                }
}

TEST(AnalyseInvariants, KktPatternsUseStructuredPivots) {
    unsigned seed = 100;
    for (mfint nh : {4, 10, 40, 120})
        for (mfint m : {nh / 2, nh - 1})
            for (bool hdiag : {true, false})
                for (mfint rows : {0, 3}) {
                    Entries e = kktPattern(nh, m, 2, hdiag, seed++);
                    std::vector<mfint> icntl = {6, 6, 1, rows, 5, 5, 4};
                    Analysis a = analyseRetry(nh + m, e, icntl);
                    std::string what = "kkt nh=" + std::to_string(nh) + " m=" + std::to_string(m);
                    checkAnalysis(a, e, what);
                    // With a tridiagonal H every H row is longer than the rows
                    // of the zero block, so the cheapest pivots are 2x2.  (With
                    // a diagonal H, 1x1 pivots on H win ties and fill the
                    // zero block's diagonal.)
                    if (!hdiag) {
                        EXPECT_GT(a.istats[12] + a.istats[13], 0) << what;
                    }
                }
}

TEST(AnalyseInvariants, RandomGivenOrders) {
    std::mt19937 gen(7);
    for (int trial = 0; trial < 60; ++trial) {
        mfint n = 2 + trial % 25;
        Entries e = trial % 2 ? randomPattern(n, 0.3, trial % 3 != 0, 500 + trial)
                              : kktPattern(n / 2 + 1, n - n / 2 - 1, 2, false, 900 + trial);
        if (e.empty()) continue;
        std::vector<mfint> order(n);
        for (mfint i = 0; i < n; ++i) order[i] = i + 1;
        std::shuffle(order.begin(), order.end(), gen);
        for (mfint i = 0; i + 1 < n; ++i)
            if (gen() % 3 == 0) {
                order[i] = -order[i];
                order[i + 1] = -order[i + 1];
                ++i;
            }
        std::vector<mfint> icntl = {6, 6, 1, 1, 5, trial % 2 ? 1 : 5, 4};
        Analysis a = analyseRetry(n, e, icntl, order);
        checkAnalysis(a, e, "given trial " + std::to_string(trial));
    }
}
