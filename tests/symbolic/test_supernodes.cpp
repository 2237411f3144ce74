// Column counts, child reordering and supernode partition (sfinit and its
// helpers), and the compressed row structure (symfct, symfc2).
#include <gtest/gtest.h>

#include "symbolic_fixture.h"

using namespace ldltest;
using V = std::vector<int>;

TEST(Sfinit, SmallCases) {
    struct Case {
        const char* name;
        Csc a;
        V perm, newPerm, colcount, xsuper;
        int nzcount, subcount;
    };
    const std::vector<Case> cases = {
        {"tridiagonal, identity", tridiagonal(5), {1, 2, 3, 4, 5}, {1, 2, 3, 4, 5},
         {2, 2, 2, 2, 1}, {1, 2, 3, 4, 6}, 9, 8},
        {"tridiagonal, 5 1 4 2 3", tridiagonal(5), {5, 1, 4, 2, 3}, {5, 4, 1, 2, 3},
         {2, 2, 2, 2, 1}, {1, 2, 3, 4, 6}, 9, 8},
        {"full 3x3", full(3), {1, 2, 3}, {1, 2, 3}, {3, 2, 1}, {1, 4}, 6, 3},
        {"arrow, hub first", arrow(4, 1), {1, 2, 3, 4}, {1, 2, 3, 4}, {4, 3, 2, 1}, {1, 5}, 10, 4},
        {"path 1-2-3 and a lone node", graph(4, {{0, 1}, {1, 2}}, Diagonal::stored), {1, 2, 3, 4}, {1, 2, 3, 4},
         {2, 2, 1, 1}, {1, 2, 4, 5}, 6, 5},
        // Not a postorder, but with no off-diagonal entry it is kept as is.
        {"diagonal, reversed", graph(4, {}, Diagonal::stored), {4, 2, 3, 1}, {4, 2, 3, 1}, {1, 1, 1, 1},
         {1, 2, 3, 4, 5}, 4, 4},
        {"diagonal not stored", graph(3, {}, Diagonal::absent), {2, 3, 1}, {2, 3, 1}, {1, 1, 1},
         {1, 2, 3, 4}, 3, 3},
        {"empty", graph(0, {}, Diagonal::stored), {}, {}, {}, {1}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Symbolic s = runSymbolic(c.a, c.perm);
        ASSERT_EQ(s.sfflag, 0);
        EXPECT_EQ(s.perm, c.newPerm);
        EXPECT_EQ(s.invperm, inverse(c.newPerm));
        EXPECT_EQ(s.colcount, c.colcount);
        EXPECT_EQ(s.xsuper, c.xsuper);
        EXPECT_EQ(s.nsuper + 1, static_cast<int>(c.xsuper.size()));
        EXPECT_EQ(s.nzcount, c.nzcount);
        EXPECT_EQ(s.subcount, c.subcount);
        EXPECT_EQ(s.flag, 0);
    }
}

TEST(Sfinit, ShortWorkFlagsMinusOneAndTouchesNothing) {
    Csc a = tridiagonal(5);
    Adj g = adjacency(a);
    const int n = 5;
    V perm = {5, 1, 4, 2, 3}, inv = inverse(perm);
    V cc(5, -9), cs(5, -9), xs(6, -9), work(38, -9);
    int nz = -9, sub = -9, ns = -9, flag = 7, worklen = 7 * n + 2;
    sfinit(&n, g.ptr.data(), g.ind.data(), perm.data(), inv.data(), cc.data(), &nz, &sub, &ns,
           cs.data(), xs.data(), &worklen, work.data(), &flag);
    EXPECT_EQ(flag, -1);
    EXPECT_EQ(perm, (V{5, 1, 4, 2, 3}));
    EXPECT_EQ(inv, inverse(perm));
    EXPECT_EQ(cc, V(5, -9));
    EXPECT_EQ(cs, V(5, -9));
    EXPECT_EQ(xs, V(6, -9));
    EXPECT_EQ(work, V(38, -9));
    EXPECT_EQ(nz, -9);
    EXPECT_EQ(sub, -9);
    EXPECT_EQ(ns, -9);
}

TEST(Btree2, LastSonHasTheSmallestCount) {
    // Node 5 has sons 1..4 with counts 1, 5, 2, 3, taken from 4 down: a son
    // with a count below the current last son's is appended, any other goes
    // to the front.
    const int n = 5;
    V parent = {5, 5, 5, 5, 0}, cc = {1, 5, 2, 3, 1};
    V fstson(5, -1), nxtsib(5, -1), lstson(5, -1);
    btree2(&n, parent.data(), cc.data(), fstson.data(), nxtsib.data(), lstson.data());
    V sons;
    for (int s = fstson[4]; s != 0; s = nxtsib[s - 1]) sons.push_back(s);
    EXPECT_EQ(sons, (V{2, 4, 3, 1}));
    EXPECT_EQ(lstson[4], 1);
    // Among equal counts the highest-numbered son stays last.
    cc = {1, 1, 1, 1, 1};
    btree2(&n, parent.data(), cc.data(), fstson.data(), nxtsib.data(), lstson.data());
    EXPECT_EQ(fstson[4], 1);
    EXPECT_EQ(lstson[4], 4);
    EXPECT_EQ(nxtsib[4], 0);
}

TEST(Symfct, SmallCases) {
    struct Case {
        const char* name;
        Csc a;
        V rowlist, xrowlist, colstart;
    };
    const std::vector<Case> cases = {
        {"tridiagonal", tridiagonal(5), {1, 2, 2, 3, 3, 4, 4, 5}, {1, 3, 5, 7, 9},
         {1, 3, 5, 7, 9, 10}},
        {"arrow, hub first", arrow(4, 1), {1, 2, 3, 4}, {1, 5}, {1, 5, 8, 10, 11}},
        {"path 1-2-3 and a lone node", graph(4, {{0, 1}, {1, 2}}, Diagonal::stored), {1, 2, 2, 3, 4},
         {1, 3, 5, 6}, {1, 3, 5, 6, 7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Symbolic s = runSymbolic(c.a, identity(c.a.n));
        EXPECT_EQ(s.flag, 0);
        EXPECT_EQ(s.rowlist, c.rowlist);
        EXPECT_EQ(s.xrowlist, c.xrowlist);
        EXPECT_EQ(s.colstart, c.colstart);
    }
}

TEST(Symfct, EmptyAndShortWork) {
    const int zero = 0;
    V sentinel(4, -9), a = sentinel, b = sentinel, w = sentinel;
    int flag = 7, worklen = 1;
    symfct(&zero, a.data(), a.data(), a.data(), a.data(), a.data(), &zero, a.data(), a.data(),
           b.data(), b.data(), b.data(), &worklen, w.data(), &flag);
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(b, sentinel);

    // n = 5 tridiagonal, 4 supernodes: needs 4 + 10 + 1 = 15 entries.
    Csc t = tridiagonal(5);
    Symbolic s = runSymbolic(t, identity(5));
    Adj g = adjacency(t);
    const int n = 5;
    V xr(5, -9), rl(8, -9), cs(6, -9), work(14, -9);
    worklen = 14;
    symfct(&n, g.ptr.data(), g.ind.data(), s.perm.data(), s.invperm.data(), s.colcount.data(),
           &s.nsuper, s.xsuper.data(), s.colsuper.data(), xr.data(), rl.data(), cs.data(),
           &worklen, work.data(), &flag);
    EXPECT_EQ(flag, -1);
    EXPECT_EQ(xr, V(5, -9));
    EXPECT_EQ(rl, V(8, -9));
    EXPECT_EQ(cs, V(6, -9));
    EXPECT_EQ(work, V(14, -9));
}

// Counts and partition computed for one ordering but applied with another:
// -2 at the first supernode whose list has the wrong length, earlier lists
// kept.
TEST(Symfct, CountsOfAnotherOrderingFlagMinusTwo) {
    struct Case {
        const char* name;
        Csc a;
        V countedFor, usedWith, keptPrefix;
    };
    const std::vector<Case> cases = {
        // Arrow, hub first: one supernode of 4 rows; with the hub last the
        // first column has 2 rows only (too short).
        {"shorter", arrow(4, 1), {1, 2, 3, 4}, {4, 3, 2, 1}, {}},
        // Tridiagonal counts 2,2,2,2,1; with nodes 2 and 3 swapped the
        // first supernode is right (1, 3) and the second gets 3 rows.
        {"longer", tridiagonal(5), {1, 2, 3, 4, 5}, {1, 3, 2, 4, 5}, {1, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Symbolic s = runSymbolic(c.a, c.countedFor);
        ASSERT_EQ(s.flag, 0);
        Adj g = adjacency(c.a);
        const int n = c.a.n;
        V perm = c.usedWith, inv = inverse(perm);
        V xr(static_cast<std::size_t>(s.nsuper) + 1), rl(static_cast<std::size_t>(s.subcount), -9),
            cs(static_cast<std::size_t>(n) + 1);
        int worklen = 7 * n + 3, flag = 7;
        V work(static_cast<std::size_t>(worklen));
        symfct(&n, g.ptr.data(), g.ind.data(), perm.data(), inv.data(), s.colcount.data(),
               &s.nsuper, s.xsuper.data(), s.colsuper.data(), xr.data(), rl.data(), cs.data(),
               &worklen, work.data(), &flag);
        EXPECT_EQ(flag, -2);
        EXPECT_EQ(V(rl.begin(), rl.begin() + static_cast<long>(c.keptPrefix.size())), c.keptPrefix);
    }
}

// The whole symbolic factorization on random patterns under random
// orderings, checked against the dense elimination.
TEST(Symbolic, RandomPatternsAgainstDenseElimination) {
    std::mt19937 gen(77);
    for (int trial = 0; trial < 200; ++trial) {
        const int n = 1 + trial % 41;
        const double density = (trial % 6 + 1) * 0.03;
        Csc a = ldltest::randomSymmetric(n, density, 5000u + trial, trial % 4 == 0 ? -1.0 : 1.0);
        V perm0 = randomPerm(n, gen);
        SCOPED_TRACE(testing::Message() << "trial " << trial << " n " << n);
        Symbolic s = runSymbolic(a, perm0);
        ASSERT_EQ(s.sfflag, 0);
        ASSERT_EQ(s.flag, 0);
        ASSERT_EQ(inverse(s.perm), s.invperm);
        Brute given = brute(a, perm0), got = brute(a, s.perm);
        // Same fill as the given ordering; counts exact for the refined one.
        EXPECT_EQ(got.nnz, given.nnz);
        EXPECT_EQ(s.nzcount, got.nnz);
        EXPECT_EQ(s.colcount, got.colcount);
        const V& parent = got.parent;
        // The refined ordering is a postorder whose last son of every node
        // has the smallest count among its sons.
        V minSon(n, INT32_MAX);
        for (int k = 1; k <= n; ++k) {
            if (parent[k - 1] == 0) continue;
            ASSERT_GT(parent[k - 1], k);
            minSon[parent[k - 1] - 1] = std::min(minSon[parent[k - 1] - 1], got.colcount[k - 1]);
        }
        for (int p = 2; p <= n; ++p)
            if (minSon[p - 1] != INT32_MAX) {
                EXPECT_EQ(parent[p - 2], p);  // the son visited last is numbered p-1
                EXPECT_EQ(got.colcount[p - 2], minSon[p - 1]);
            }
        // Fundamental supernodes: joined exactly when the chain condition
        // holds; xsuper and colsuper agree.
        ASSERT_EQ(s.xsuper.front(), 1);
        ASSERT_EQ(s.xsuper.back(), n + 1);
        std::int64_t sub = 0;
        for (int k = 1; k <= s.nsuper; ++k) {
            ASSERT_LT(s.xsuper[k - 1], s.xsuper[k]);
            sub += got.colcount[s.xsuper[k - 1] - 1];
            for (int c = s.xsuper[k - 1]; c < s.xsuper[k]; ++c) EXPECT_EQ(s.colsuper[c - 1], k);
        }
        EXPECT_EQ(s.subcount, sub);
        for (int k = 2; k <= n; ++k) {
            bool chain = parent[k - 2] == k && got.colcount[k - 2] == got.colcount[k - 1] + 1;
            EXPECT_EQ(chain, s.colsuper[k - 2] == s.colsuper[k - 1]) << "column " << k;
        }
        // Compressed row lists: the rows of each supernode's first column.
        for (int k = 1; k <= s.nsuper; ++k) {
            V list(s.rowlist.begin() + s.xrowlist[k - 1] - 1, s.rowlist.begin() + s.xrowlist[k] - 1);
            EXPECT_EQ(list, got.rows[s.xsuper[k - 1] - 1]) << "supernode " << k;
        }
        for (int c = 1; c <= n; ++c)
            EXPECT_EQ(s.colstart[c] - s.colstart[c - 1], got.colcount[c - 1]);
        EXPECT_EQ(s.colstart[0], 1);
    }
}

// A factor whose entry count exceeds the int range: the counts of every
// column stay exact and nzcount reports -1 rather than a wrapped sum.
TEST(Sfinit, HugeFactorCountsStayExact) {
    const int n = 70000;  // arrow with the hub first: nnz(L) = n(n+1)/2 > 2^31
    Csc a = arrow(n, 1);
    Symbolic s;
    Adj g = adjacency(a);
    V perm = identity(n), inv = identity(n), cc(n), cs(n), xs(n + 1);
    int worklen = 7 * n + 3, nz = 0, sub = 0, ns = 0, flag = 0;
    V work(static_cast<std::size_t>(worklen));
    sfinit(&n, g.ptr.data(), g.ind.data(), perm.data(), inv.data(), cc.data(), &nz, &sub, &ns,
           cs.data(), xs.data(), &worklen, work.data(), &flag);
    ASSERT_EQ(flag, 0);
    EXPECT_EQ(nz, -1);
    EXPECT_EQ(ns, 1);
    EXPECT_EQ(sub, n);
    for (int k = 1; k <= n; ++k) ASSERT_EQ(cc[k - 1], n - k + 1);
}

namespace {

// symfc2 as first written: the row list of the supernode being built is a
// linked list threaded through rowlink(0..n) (rowlink(0) its first row, n+1
// its end); further children are merged in one forward pass, each
// neighbour is inserted by a walk from the head.  Same arguments, 1-based
// values, 0-based C arrays.
void linkedSymfc2(int n, const V& adjptr, const V& adjind, const V& perm, const V& invperm, const V& colcount,
                  int nsuper, const V& xsuper, const V& colsuper, V& xrowlist, V& rowlist, V& colstart, int& flag) {
    flag = 0;
    V mergelink(static_cast<std::size_t>(nsuper) + 1, 0), rowlink(static_cast<std::size_t>(n) + 2, 0),
        seenby(static_cast<std::size_t>(n) + 1, 0);
    auto X = [](const V& v, int k) { return v[static_cast<std::size_t>(k) - 1]; };
    int point = 1;
    for (int i = 1; i <= n; ++i) {
        colstart[i - 1] = point;
        point += X(colcount, i);
    }
    colstart[n] = point;
    point = 1;
    for (int k = 1; k <= nsuper; ++k) {
        xrowlist[k - 1] = point;
        point += X(colcount, X(xsuper, k));
    }
    xrowlist[nsuper] = point;
    const int tail = n + 1;
    int nzend = 0;
    for (int ksup = 1; ksup <= nsuper; ++ksup) {
        const int fstcol = X(xsuper, ksup), width = X(xsuper, ksup + 1) - fstcol, length = X(colcount, fstcol);
        int knz = 0;
        rowlink[0] = tail;
        int jsup = mergelink[ksup];
        if (jsup > 0) {
            for (int p = X(xrowlist, jsup + 1) - 1; p >= X(xrowlist, jsup) + X(xsuper, jsup + 1) - X(xsuper, jsup); --p) {
                const int r = X(rowlist, p);
                ++knz;
                seenby[r] = ksup;
                rowlink[r] = rowlink[0];
                rowlink[0] = r;
            }
            for (jsup = mergelink[jsup]; jsup != 0 && knz < length; jsup = mergelink[jsup]) {
                int next = 0;
                for (int p = X(xrowlist, jsup) + X(xsuper, jsup + 1) - X(xsuper, jsup); p < X(xrowlist, jsup + 1); ++p) {
                    const int r = X(rowlist, p);
                    int i;
                    do {
                        i = next;
                        next = rowlink[i];
                    } while (r > next);
                    if (r < next) {
                        ++knz;
                        rowlink[i] = r;
                        rowlink[r] = next;
                        seenby[r] = ksup;
                        next = r;
                    }
                }
            }
        }
        if (knz < length) {
            const int node = X(perm, fstcol);
            for (int k = X(adjptr, node); k < X(adjptr, node + 1); ++k) {
                const int r = X(invperm, X(adjind, k));
                if (r <= fstcol || seenby[r] == ksup) continue;
                int i, next = 0;
                do {
                    i = next;
                    next = rowlink[i];
                } while (r > next);
                ++knz;
                rowlink[i] = r;
                rowlink[r] = next;
                seenby[r] = ksup;
            }
        }
        if (rowlink[0] != fstcol) {
            rowlink[fstcol] = rowlink[0];
            rowlink[0] = fstcol;
            ++knz;
        }
        nzend += knz;
        if (nzend + 1 != X(xrowlist, ksup + 1)) {
            flag = -2;
            return;
        }
        for (int p = nzend - knz + 1, i = 0; p <= nzend; ++p) {
            i = rowlink[i];
            rowlist[p - 1] = i;
        }
        if (length > width) {
            const int psup = X(colsuper, X(rowlist, X(xrowlist, ksup) + width));
            mergelink[ksup] = mergelink[psup];
            mergelink[psup] = ksup;
        }
    }
}

}  // namespace

// symfc2 against the linked-list version, on patterns whose supernodes
// have many children and first columns with many neighbours (more than a
// chunk of 64), with the counts of the ordering used (flag 0) and of
// another ordering (flag -2 at varying supernodes, earlier lists kept and
// every other entry of rowlist untouched).
TEST(Symfct, SameResultsAsTheLinkedListVersion) {
    std::mt19937 gen(61);
    std::vector<Csc> patterns = {arrow(200, 1), arrow(150, 75), full(70)};
    for (int t = 0; t < 150; ++t)
        patterns.push_back(ldltest::randomSymmetric(2 + t % 60, (t % 7 + 1) * 0.025, 8100u + t, t % 5 == 0 ? -1.0 : 1.0));
    int failures = 0;
    for (std::size_t c = 0; c < patterns.size(); ++c) {
        const Csc& a = patterns[c];
        const int n = a.n;
        SCOPED_TRACE(testing::Message() << "pattern " << c << " n " << n);
        Adj g = adjacency(a);
        for (int variant = 0; variant < 2; ++variant) {
            Symbolic s = runSymbolic(a, randomPerm(n, gen));
            ASSERT_EQ(s.flag, 0);
            V perm = s.perm;
            if (variant == 1) std::shuffle(perm.begin(), perm.end(), gen);  // counts of another ordering
            V inv = inverse(perm);
            const std::size_t room = static_cast<std::size_t>(s.subcount);
            V xr(static_cast<std::size_t>(s.nsuper) + 1, -9), rl(room, -9), cs(static_cast<std::size_t>(n) + 1, -9);
            V xr2 = xr, rl2 = rl, cs2 = cs;
            int worklen = 7 * n + 3, flag = 7, flag2 = 7;
            V work(static_cast<std::size_t>(worklen));
            symfct(&n, g.ptr.data(), g.ind.data(), perm.data(), inv.data(), s.colcount.data(), &s.nsuper,
                   s.xsuper.data(), s.colsuper.data(), xr.data(), rl.data(), cs.data(), &worklen, work.data(), &flag);
            linkedSymfc2(n, g.ptr, g.ind, perm, inv, s.colcount, s.nsuper, s.xsuper, s.colsuper, xr2, rl2, cs2, flag2);
            EXPECT_EQ(flag, flag2);
            EXPECT_EQ(rl, rl2);
            EXPECT_EQ(xr, xr2);
            EXPECT_EQ(cs, cs2);
            if (variant == 0) {
                EXPECT_EQ(flag, 0);
            }
            failures += flag != 0;
        }
    }
    // The shuffled orderings must reach the -2 path often.
    EXPECT_GT(failures, 20);
}
