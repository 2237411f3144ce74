// Factorization of generated matrices checked against the dense matrix:
// L D L' rebuilt from the stored blocks, the inertia against Jacobi
// eigenvalues, the packed and the blocked update against each other, and
// factors that do not depend on how much room the arrays gave.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "factor_fixture.h"

using ldltest::Entry;
using ldltest::Group;

namespace {

struct Problem {
    std::string name;
    int n = 0;
    std::vector<Entry> e;
    std::vector<int> perm;
    std::vector<Group> groups;
    int nullVars = 0;  // variables with no nonzero entry
    double tol = 0.0;
};

void add(std::map<std::pair<int, int>, double>& m, int i, int j, double v) {
    if (i < j) std::swap(i, j);
    m[{i, j}] = v;
}

std::vector<Entry> entries(const std::map<std::pair<int, int>, double>& m, std::mt19937& g) {
    std::vector<Entry> e;
    for (auto& kv : m) e.push_back({kv.first.first, kv.first.second, kv.second});
    std::shuffle(e.begin(), e.end(), g);
    for (auto& x : e)
        if (g() % 2) std::swap(x.i, x.j);
    return e;
}

// Random sparse symmetric indefinite matrix; a fraction of the diagonals
// tiny (pivots that must be delayed) or absent.
Problem randomIndefinite(int n, double density, double tinyShare, unsigned seed, bool chains) {
    std::mt19937 g(seed);
    std::uniform_real_distribution<double> u(0, 1), val(-1, 1);
    std::map<std::pair<int, int>, double> m;
    for (int j = 1; j <= n; ++j) {
        double x = u(g);
        if (x < tinyShare) add(m, j, j, 1e-14 * val(g));
        else if (x < tinyShare + 0.1) {
        } else add(m, j, j, (u(g) < 0.5 ? -1 : 1) * (0.5 + u(g)));
        for (int i = j + 1; i <= n; ++i)
            if (u(g) < density) add(m, i, j, val(g));
        if (j < n) add(m, j + 1, j, 0.5 + u(g));  // keep it connected
    }
    Problem p;
    p.name = "random n=" + std::to_string(n) + " seed=" + std::to_string(seed);
    p.n = n;
    p.e = entries(m, g);
    p.perm.resize(n);
    for (int k = 0; k < n; ++k) p.perm[k] = k + 1;
    std::shuffle(p.perm.begin(), p.perm.end(), g);
    p.groups = ldltest::singletons(n);
    if (chains) {
        // Merge runs of a path: with identity order and the band coupling
        // above, variable k's tree parent is k+1.
        std::sort(p.perm.begin(), p.perm.end());
        p.groups.clear();
        int left = n;
        while (left > 0) {
            int s = std::min(left, 1 + static_cast<int>(g() % 4));
            p.groups.push_back({s, 0});
            left -= s;
        }
    }
    return p;
}

// KKT-like matrix made of structured pairs (c, x): c has a zero diagonal,
// x has one for oxo pairs; nodes of one or two pairs; couplings between
// pairs and with full variables placed after them.
Problem pairs(int npairs, int nfull, int kind, bool twoPerNode, unsigned seed) {
    std::mt19937 g(seed);
    std::uniform_real_distribution<double> u(0, 1), val(-1, 1);
    std::map<std::pair<int, int>, double> m;
    Problem p;
    p.name = std::string(kind == 1 ? "tile" : "oxo") + " pairs seed=" + std::to_string(seed);
    int v = 0;
    std::vector<int> order;
    std::vector<std::pair<int, int>> pr;
    int made = 0;
    while (made < npairs) {
        int h = (twoPerNode && made + 2 <= npairs) ? 2 : 1;
        std::vector<int> cs, xs;
        for (int t = 0; t < h; ++t) cs.push_back(++v);
        for (int t = 0; t < h; ++t) xs.push_back(++v);
        for (int t = 0; t < h; ++t) {
            add(m, xs[t], cs[t], (u(g) < 0.5 ? -1 : 1) * (1 + u(g)));
            if (kind == 1) add(m, xs[t], xs[t], val(g));
            pr.push_back({cs[t], xs[t]});
        }
        if (h == 2) {
            if (kind == 1) add(m, xs[1], xs[0], val(g));
            else add(m, xs[0], cs[1], val(g));
        }
        for (int c : cs) order.push_back(c);
        for (int x : xs) order.push_back(x);
        p.groups.push_back({2 * h, kind});
        made += h;
    }
    const int n = v + nfull;
    for (int f = v + 1; f <= n; ++f) {
        add(m, f, f, (u(g) < 0.5 ? -1 : 1) * (1 + u(g)));
        order.push_back(f);
        p.groups.push_back({1, 0});
        if (f > v + 1) add(m, f, f - 1, val(g));
    }
    // Couplings from each pair to later variables (keeps every node a chain:
    // the partner always follows its first variable).
    for (std::size_t k = 0; k < pr.size(); ++k) {
        int c = pr[k].first, x = pr[k].second;
        for (int w = x + 1; w <= n; ++w) {
            if (w <= v && (w - 1) / 2 == (x - 1) / 2) continue;
            if (u(g) < 0.3) add(m, w, c, val(g));
            if (u(g) < 0.3) add(m, w, x, val(g));
        }
        if (x < n) add(m, x + 1 <= v ? std::min(n, x + 2) : x + 1, x, 0.7);
    }
    p.n = n;
    p.e = entries(m, g);
    p.perm = order;
    return p;
}

// Structured nodes of one to three pairs, some pairs with weak
// off-diagonals (rejected at larger thresholds, leaving a partly pivoted
// node to rearrange), some preceded by a child whose tiny diagonal delays
// its variable into the structured node (structured and full pivots in one
// node), couplings to later full variables (element rows of all groups).
Problem mixedPairs(int nodes, int kind, unsigned seed) {
    std::mt19937 g(seed);
    std::uniform_real_distribution<double> u(0, 1), val(-1, 1);
    std::map<std::pair<int, int>, double> m;
    Problem p;
    p.name = std::string(kind == 1 ? "mixed tile" : "mixed oxo") + " seed=" + std::to_string(seed);
    int v = 0;
    std::vector<std::vector<int>> own;  // variables of each structured node
    for (int d = 0; d < nodes; ++d) {
        if (u(g) < 0.5) {  // child with a tiny diagonal, coupled to the node's first variable
            int t = ++v;
            add(m, t, t, 1e-14);
            p.perm.push_back(t);
            p.groups.push_back({1, 0});
            own.push_back({-t});
        }
        int h = 1 + static_cast<int>(g() % 3);
        std::vector<int> cs, xs;
        for (int k = 0; k < h; ++k) cs.push_back(++v);
        for (int k = 0; k < h; ++k) xs.push_back(++v);
        for (int k = 0; k < h; ++k) {
            double b = (u(g) < 0.5 ? -1 : 1) * (u(g) < 0.3 ? 1e-3 : 1 + u(g));
            add(m, xs[k], cs[k], b);
            if (kind == 1) add(m, xs[k], xs[k], val(g));
            if (k > 0) {
                if (kind == 1) add(m, xs[k], xs[k - 1], val(g));
                else add(m, xs[k - 1], cs[k], val(g));
            }
        }
        if (!own.empty() && own.back().size() == 1 && own.back()[0] < 0) {
            add(m, cs[0], -own.back()[0], 1.0);
            own.pop_back();
        }
        for (int c : cs) p.perm.push_back(c);
        for (int x : xs) p.perm.push_back(x);
        p.groups.push_back({2 * h, kind});
        std::vector<int> all = cs;
        all.insert(all.end(), xs.begin(), xs.end());
        own.push_back(all);
    }
    const int nfull = 4;
    const int n = v + nfull;
    for (int f = v + 1; f <= n; ++f) {
        add(m, f, f, (u(g) < 0.5 ? -1 : 1) * (1 + u(g)));
        if (f > v + 1) add(m, f, f - 1, val(g));
        p.perm.push_back(f);
        p.groups.push_back({1, 0});
    }
    // Each structured node couples to later nodes' variables or the full
    // ones; its last partner always does (so the tree stays connected).
    for (std::size_t d = 0; d < own.size(); ++d) {
        const auto& vs = own[d];
        int last = vs.back();
        for (int w = last + 1; w <= n; ++w) {
            bool later = w > v || (d + 1 < own.size() && std::find(own[d + 1].begin(), own[d + 1].end(), w) != own[d + 1].end());
            if (!later) continue;
            for (int x : vs)
                if (u(g) < 0.25) add(m, w, x, val(g));
        }
        add(m, d + 1 < own.size() ? own[d + 1].back() : v + 1, last, 0.8);
    }
    p.n = n;
    p.e = entries(m, g);
    return p;
}

// A singular matrix: variables without entries, and a pair of equal rows
// whose Schur complement vanishes up to rounding (tol > 0 takes it as null).
Problem singular(unsigned seed) {
    Problem p = randomIndefinite(12, 0.3, 0.0, seed, false);
    std::mt19937 g(seed);
    // Append two variables with no entries at all.
    p.n += 2;
    p.perm.push_back(p.n - 1);
    p.perm.push_back(p.n);
    p.groups.push_back({1, 0});
    p.groups.push_back({1, 0});
    p.nullVars = 2;
    p.name = "singular seed=" + std::to_string(seed);
    return p;
}

std::vector<Problem> problems() {
    std::vector<Problem> ps;
    for (unsigned s = 1; s <= 6; ++s) ps.push_back(randomIndefinite(8 + 5 * s, 0.2, 0.0, s, false));
    for (unsigned s = 1; s <= 6; ++s) ps.push_back(randomIndefinite(10 + 3 * s, 0.25, 0.35, 100 + s, false));
    for (unsigned s = 1; s <= 4; ++s) ps.push_back(randomIndefinite(15 + 4 * s, 0.2, 0.2, 200 + s, true));
    for (unsigned s = 1; s <= 5; ++s) ps.push_back(pairs(3 + s, 2, 1, s % 2 == 0, 300 + s));
    for (unsigned s = 1; s <= 5; ++s) ps.push_back(pairs(3 + s, 2, 2, s % 2 == 1, 400 + s));
    for (unsigned s = 1; s <= 3; ++s) ps.push_back(pairs(6, 0, 1 + s % 2, true, 500 + s));
    for (unsigned s = 1; s <= 3; ++s) ps.push_back(singular(600 + s));
    for (unsigned s = 1; s <= 8; ++s) ps.push_back(mixedPairs(3, 1 + s % 2, 700 + s));
    return ps;
}

TEST(FactorRandom, RebuildsTheMatrixWithItsInertia) {
    for (const auto& p : problems()) {
        SCOPED_TRACE(p.name);
        auto s = ldltest::symbolic(p.n, p.e, p.perm, p.groups);
        const auto dense = ldltest::denseOf(p.n, p.e);
        const auto ev = ldltest::eigenvalues(p.n, dense);
        for (mfint b : {1, 2, 1000}) {
            SCOPED_TRACE("ICNTL(5)=" + std::to_string(b));
            for (double thr : {1e-5, 0.1, 0.5}) {
                auto r = ldltest::factorRetry(s, p.e, 4 * s.ne + 200, 4 * s.ne + 200, thr, p.tol, b);
                ASSERT_EQ(r.istats[0], 0);
                auto d = ldltest::decode(p.n, r.a, r.iw);
                ASSERT_EQ(d.error, "");
                EXPECT_LT(ldltest::relDiff(d.ldl, dense), 1e-9) << "threshold " << thr;
                EXPECT_EQ(r.istats[23], p.nullVars);
                EXPECT_EQ(r.istats[22], ldltest::negatives(ev, 1e-12));
                EXPECT_EQ(r.istats[15], r.iw[1]);
            }
        }
    }
}

TEST(FactorRandom, StructuredPivotsAreUsed) {
    mfint tiles = 0, oxos = 0, mixed = 0;
    for (const auto& p : problems()) {
        auto s = ldltest::symbolic(p.n, p.e, p.perm, p.groups);
        auto r = ldltest::factorRetry(s, p.e, 4 * s.ne + 200, 4 * s.ne + 200, 0.1, 0.0, 5);
        tiles += r.istats[19];
        oxos += r.istats[20];
        // a structured block followed by a full block in one node
        for (mfint b = 1, ipos = 4; b <= r.iw[2]; ++b) {
            mfint m = r.iw[ipos - 1], q = r.iw[ipos];
            if (m < 0) {
                ipos += (q < 0 ? 4 : 3) - m;
                if (b < r.iw[2] && r.iw[ipos - 1] > 0) mixed += 1;
            } else {
                ipos += 2 + m;
            }
        }
    }
    EXPECT_GT(tiles, 10);
    EXPECT_GT(oxos, 10);
    EXPECT_GT(mixed, 0);
}

// ICNTL(5) = 1 (every element through dgemm) and ICNTL(5) larger than
// every front (packed update) give the same factors up to rounding.
TEST(FactorRandom, UpdatePathsAgree) {
    for (const auto& p : problems()) {
        SCOPED_TRACE(p.name);
        auto s = ldltest::symbolic(p.n, p.e, p.perm, p.groups);
        auto r1 = ldltest::factorRetry(s, p.e, 4 * s.ne + 200, 4 * s.ne + 200, 0.1, 0.0, 1);
        auto r2 = ldltest::factorRetry(s, p.e, 4 * s.ne + 200, 4 * s.ne + 200, 0.1, 0.0, 100000);
        ASSERT_EQ(r1.istats[0], 0);
        ASSERT_EQ(r2.istats[0], 0);
        EXPECT_EQ(r1.istats[22], r2.istats[22]);
        auto d1 = ldltest::decode(p.n, r1.a, r1.iw), d2 = ldltest::decode(p.n, r2.a, r2.iw);
        ASSERT_EQ(d1.error, "");
        ASSERT_EQ(d2.error, "");
        EXPECT_EQ(d1.pivoted, d2.pivoted);
        EXPECT_LT(ldltest::relDiff(d1.L, d2.L), 1e-10);
        EXPECT_LT(ldltest::relDiff(d1.D, d2.D), 1e-10);
    }
}

// Arrays far too small: the kernel's reported lengths lead to success in a
// few retries, with factors identical to those of roomy arrays.
TEST(FactorRandom, ShortArraysGiveTheSameFactors) {
    for (const auto& p : problems()) {
        SCOPED_TRACE(p.name);
        auto s = ldltest::symbolic(p.n, p.e, p.perm, p.groups);
        for (mfint b : {1, 1000}) {
            auto big = ldltest::factorRetry(s, p.e, 50 * s.ne + 2000, 50 * s.ne + 2000, 0.1, 0.0, b);
            int retries = 0;
            auto small = ldltest::factorRetry(s, p.e, 1, 1, 0.1, 0.0, b, &retries);
            ASSERT_EQ(small.istats[0], 0);
            EXPECT_LE(retries, 15);
            ASSERT_EQ(big.istats[16], small.istats[16]);
            ASSERT_EQ(big.istats[15], small.istats[15]);
            for (mfint i = 0; i < big.istats[16]; ++i) ASSERT_EQ(big.iw[i], small.iw[i]);
            for (mfint i = 0; i < big.istats[15]; ++i) ASSERT_EQ(big.a[i], small.a[i]);
            // Reported needs are enough: a second run with exactly them needs no retry.
            auto exact = ldltest::factor(s, p.e, small.istats[5], small.istats[6], 0.1, 0.0, b);
            EXPECT_EQ(exact.istats[0], 0);
        }
    }
}

// A factorization continued after running out of space gives the words of
// one with roomy arrays: the factors, the statistics (apart from the
// compression counts) and the lengths it reports as needed.  Enlarging by
// exactly the asked length stops at every step that can run short (front,
// rearrangement, element, delayed pivots, integer records, the final 2x2
// off-diagonals); enlarging by half again stops rarely, and runs the start
// apart (mfue), jcn and keep's map gone after it.
TEST(FactorRandom, ContinuedFactorizationEqualsRoomyOne) {
    auto exact = [](mfint asked, mfint) { return asked; };
    auto half = [](mfint asked, mfint old) { return std::max(asked, old + old / 2); };
    long totalStops = 0;
    for (const auto& p : problems()) {
        SCOPED_TRACE(p.name);
        auto s = ldltest::symbolic(p.n, p.e, p.perm, p.groups);
        for (mfint b : {1, 1000}) {
            for (double thr : {1e-5, 0.5}) {
                SCOPED_TRACE("ICNTL(5)=" + std::to_string(b) + " u=" + std::to_string(thr));
                auto big = ldltest::factor(s, p.e, 50 * s.ne + 2000, 50 * s.ne + 2000, thr, p.tol, b);
                ASSERT_EQ(big.istats[0], 0);
                for (int g = 0; g < 2; ++g) {
                    int stops = 0;
                    auto c = g == 0 ? ldltest::factorContinued(s, p.e, 2 * s.ne, 2 * s.ne, thr, p.tol, b, exact, &stops)
                                    : ldltest::factorContinued(s, p.e, 2 * s.ne, 2 * s.ne, thr, p.tol, b, half, &stops,
                                                              true);
                    ASSERT_EQ(c.istats[0], 0);
                    ASSERT_LT(stops, 100000);
                    totalStops += stops;
                    for (int k : {5, 6, 14, 15, 16, 19, 20, 21, 22, 23}) EXPECT_EQ(c.istats[k], big.istats[k]) << k;
                    EXPECT_EQ(c.rstats[2], big.rstats[2]);
                    EXPECT_EQ(c.rstats[3], big.rstats[3]);
                    for (mfint i = 0; i < big.istats[16]; ++i) ASSERT_EQ(c.iw[i], big.iw[i]) << i;
                    for (mfint i = 0; i < big.istats[15]; ++i) ASSERT_EQ(c.a[i], big.a[i]) << i;
                    // The reported needs suffice for one uninterrupted run.
                    auto again = ldltest::factor(s, p.e, c.istats[5], c.istats[6], thr, p.tol, b);
                    EXPECT_EQ(again.istats[0], 0);
                }
            }
        }
    }
    EXPECT_GT(totalStops, 1000);
}

// Every starting length of a between 2ne and the need, iw roomy: the
// factorization stops at whichever real step first runs short (a front, the
// rearrangement after structured pivots, an element, a delayed-pivot
// record, the moved 2x2 off-diagonals) and goes on to the same factors.
TEST(FactorRandom, ContinuedFromEveryRealLength) {
    auto exact = [](mfint asked, mfint) { return asked; };
    for (const auto& p : problems()) {
        SCOPED_TRACE(p.name);
        auto s = ldltest::symbolic(p.n, p.e, p.perm, p.groups);
        const mfint roomy = 50 * s.ne + 2000;
        auto big = ldltest::factor(s, p.e, roomy, roomy, 0.1, p.tol, 1000);
        ASSERT_EQ(big.istats[0], 0);
        for (mfint la = 2 * s.ne; la <= big.istats[5]; ++la) {
            auto c = ldltest::factorContinued(s, p.e, la, roomy, 0.1, p.tol, 1000, exact);
            ASSERT_EQ(c.istats[0], 0) << la;
            ASSERT_EQ(c.istats[15], big.istats[15]);
            ASSERT_EQ(c.istats[16], big.istats[16]);
            for (mfint i = 0; i < big.istats[16]; ++i) ASSERT_EQ(c.iw[i], big.iw[i]) << la << " " << i;
            for (mfint i = 0; i < big.istats[15]; ++i) ASSERT_EQ(c.a[i], big.a[i]) << la << " " << i;
        }
    }
}

}  // namespace
