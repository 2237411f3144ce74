// Kernel tests of the ordering: getadj, genmmd and its phases, permfill.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "ordering_fixture.h"

using namespace ldltest;

namespace {

// Subscript count implied by an ordering: each representative (grpsize > 0
// on return) contributes its factor column's off-diagonal count, which the
// exact external degrees of the method must reproduce.
long representativeCount(const Csc& a, const Ordering& o) {
    std::vector<long> cc = columnCounts(a, o.perm);
    long s = 0;
    for (int v = 1; v <= a.n; ++v)
        if (o.grpsize[v - 1] > 0) s += cc[o.invperm[v - 1] - 1];
    return s;
}

void expectConsistent(const Csc& a, const Ordering& o, const std::string& what) {
    ASSERT_TRUE(isPermutation1(o.perm)) << what;
    for (int k = 1; k <= a.n; ++k) ASSERT_EQ(o.invperm[o.perm[k - 1] - 1], k) << what;
    EXPECT_EQ(o.subcount, representativeCount(a, o)) << what;
}

}  // namespace

TEST(Getadj, DropsDiagonalKeepsStorageOrder) {
    // Column 0: rows 2, 0, 1; column 1: rows 0, 1; column 2: row 0.
    std::vector<int> jc = {0, 3, 5, 6}, ir = {2, 0, 1, 0, 1, 0};
    std::vector<int> adjptr(4, -1), adjind(6, -9);
    getadj(adjptr.data(), adjind.data(), jc.data(), ir.data(), 3);
    EXPECT_EQ(adjptr, (std::vector<int>{1, 3, 4, 5}));
    EXPECT_EQ(adjind, (std::vector<int>{3, 2, 1, 1, -9, -9}));  // the diagonal's share untouched
    std::vector<int> p0(1, -1);
    getadj(p0.data(), nullptr, jc.data(), ir.data(), 0);
    EXPECT_EQ(p0[0], 1);
}

// The fixed examples: permutation and subscript count.
TEST(Genmmd, ReferenceOrderings) {
    struct Case {
        const char* name;
        Csc a;
        int delta;
        std::vector<int> perm;
        int subcount;
    };
    const std::vector<Case> cases = {
        {"path 5", path(5), 0, {5, 1, 4, 2, 3}, 4},
        {"path 5 with diagonal", graph(5, {{0, 1}, {1, 2}, {2, 3}, {3, 4}}, Diagonal::stored), 0, {5, 1, 4, 2, 3}, 4},
        {"complete 4", complete(4), 0, {4, 1, 2, 3}, 3},
        {"arrow 5", arrow(5), 0, {5, 4, 3, 2, 1}, 4},
        {"grid 3x3", grid(3, 3), 0, {9, 7, 3, 1, 8, 2, 6, 4, 5}, 16},
        {"diagonal 4", graph(4, {}, Diagonal::stored), 0, {4, 3, 2, 1}, 0},
        {"empty 3", graph(3, {}, Diagonal::absent), 0, {3, 2, 1}, 0},
        {"isolated nodes first", graph(4, {{0, 2}}, Diagonal::absent), 0, {4, 2, 3, 1}, 1},
        // One elimination per stage: degrees are always fresh.
        {"path 5, delta -1", path(5), -1, {5, 4, 3, 2, 1}, 4},
        // Degree index up to mdeg + 1 in one stage: node 3 joins stage one.
        {"path 5, delta 1", path(5), 1, {5, 1, 3, 2, 4}, 5},
    };
    for (const Case& c : cases) {
        Ordering o = mmd(c.a, c.delta);
        EXPECT_EQ(o.perm, c.perm) << c.name;
        EXPECT_EQ(o.subcount, c.subcount) << c.name;
        expectConsistent(c.a, o, c.name);
    }
}

TEST(Genmmd, GridGroupIsLastThree) {
    // The last three of the 3x3 grid form one group: 6 is its representative,
    // 4 and 5 merged into it.
    Ordering o = mmd(grid(3, 3));
    EXPECT_GT(o.grpsize[6 - 1], 0);
    EXPECT_EQ(o.grpsize[4 - 1], 0);
    EXPECT_EQ(o.grpsize[5 - 1], 0);
}

TEST(Genmmd, NonPositiveOrderWritesNothing) {
    for (int n : {0, -3}) {
        std::vector<int> a(4, -5);
        int sub = -7, delta = 0, maxint = kPermfillMaxint;
        genmmd(&n, a.data(), a.data(), a.data(), a.data(), &delta, a.data(), a.data(), a.data(),
               a.data(), &maxint, &sub);
        EXPECT_EQ(sub, -7);
        EXPECT_EQ(a, std::vector<int>(4, -5));
    }
}

TEST(Genmmd, StorageOrderOnlyBreaksTies) {
    // Reversing the rows of each column keeps the result a valid ordering
    // with consistent counts (it may differ in tie-breaks).
    Csc a = grid(4, 5);
    for (int j = 0; j < a.n; ++j) std::reverse(a.rowind.begin() + a.colptr[j], a.rowind.begin() + a.colptr[j + 1]);
    expectConsistent(a, mmd(a), "reversed grid");
}

// Random patterns, any storage order, several stage tolerances: a valid
// permutation whose subscript count matches a brute-force elimination.
TEST(Genmmd, RandomPatternsProperties) {
    for (unsigned seed = 1; seed <= 60; ++seed) {
        const int n = 1 + static_cast<int>(seed * 37 % 90);
        const double density = (seed % 5 + 1) * 0.03;
        Csc a = randomPattern(n, density, seed, seed % 3 != 0);
        for (int delta : {0, -1, 1, 3}) {
            Ordering o = mmd(a, delta);
            expectConsistent(a, o, "seed " + std::to_string(seed) + " delta " + std::to_string(delta));
        }
    }
}

// Minimum degree must beat the natural (band) order on grids.
TEST(Genmmd, GridsFillNoWorseThanNatural) {
    for (int rows = 2; rows <= 14; rows += 3)
        for (int cols : {rows, rows + 4}) {
            Csc a = grid(rows, cols);
            Ordering o = mmd(a);
            expectConsistent(a, o, "grid");
            EXPECT_LE(fill(a, o.perm), fill(a, identity(a.n))) << rows << "x" << cols;
        }
    Csc big = grid(14, 14);
    EXPECT_LT(fill(big, mmd(big).perm) * 10, fill(big, identity(big.n)) * 7);
}

// The mark ceiling only decides when the marks restart: with any ceiling
// the graph respects (mdeg + delta <= maxint - 2 at every update, ensured by
// n <= maxint - 3 with delta = 0, or a ceiling above the largest degree
// index plus delta), the ordering is the same as with the large ceiling.
TEST(Genmmd, SmallMarkCeilingGivesSameOrdering) {
    struct Case {
        const char* name;
        Csc a;
    };
    const std::vector<Case> cases = {
        {"grid 10x10", grid(10, 10)},
        {"grid 7x13", grid(7, 13)},
        {"path 60", path(60)},
        {"arrow 50", arrow(50)},
        {"random 80", randomPattern(80, 0.06, 11, true)},
        {"random 120", randomPattern(120, 0.03, 12, false)},
    };
    for (const Case& c : cases) {
        for (int delta : {0, 2}) {
            Ordering ref = mmd(c.a, delta);
            for (int maxint : {c.a.n + 3 + delta + 1, c.a.n + 40, 2 * c.a.n + 7}) {
                Ordering o = mmd(c.a, delta, maxint);
                EXPECT_EQ(o.perm, ref.perm) << c.name << " maxint " << maxint;
                EXPECT_EQ(o.subcount, ref.subcount) << c.name << " maxint " << maxint;
            }
        }
    }
    // Stages of single eliminations, ceiling just above the node count.
    Csc g = grid(9, 9);
    EXPECT_EQ(mmd(g, -1, g.n + 3).perm, mmd(g, -1).perm);
}

// A degree update that starts with the tag just below a ceiling at the top
// of the int range restarts the marks: tag + mdeg0 never overflows and the
// update equals the one made with fresh marks.
TEST(Mmdupd, RestartsMarksAtTopOfIntRange) {
    struct State {
        std::vector<int> adjind, deghead, degnext, degprev, grpsize, chain, stamp;
        int tag = 0, mdeg = 0;
    };
    const Csc a = path(5);
    std::vector<int> adjptr(6);
    auto run = [&](int tagBefore) {
        State s;
        const int n = 5, maxint = INT_MAX, delta = 0;
        s.adjind.assign(a.nnz(), 0);
        for (auto* v : {&s.deghead, &s.degnext, &s.degprev, &s.grpsize, &s.chain, &s.stamp})
            v->assign(5, 0);
        getadj(adjptr.data(), s.adjind.data(), a.colptr.data(), a.rowind.data(), n);
        mmdint(&n, adjptr.data(), s.adjind.data(), s.deghead.data(), s.degnext.data(),
               s.degprev.data(), s.grpsize.data(), s.chain.data(), s.stamp.data());
        // Take node 5 from the head of list 2 and eliminate it, as the
        // driver does.
        int mdnode = s.deghead[1];
        EXPECT_EQ(mdnode, 5);
        s.deghead[1] = s.degnext[mdnode - 1];
        s.degprev[s.deghead[1] - 1] = -2;
        s.degnext[mdnode - 1] = -1;
        s.tag = tagBefore;
        mmdelm(&mdnode, adjptr.data(), s.adjind.data(), s.deghead.data(), s.degnext.data(),
               s.degprev.data(), s.grpsize.data(), s.chain.data(), s.stamp.data(), &maxint, &s.tag);
        s.mdeg = 3;  // list 2 still holds node 1; mmdupd may only lower mdeg
        mmdupd(&mdnode, &n, adjptr.data(), s.adjind.data(), &delta, &s.mdeg, s.deghead.data(),
               s.degnext.data(), s.degprev.data(), s.grpsize.data(), s.chain.data(),
               s.stamp.data(), &maxint, &s.tag);
        return s;
    };
    State fresh = run(2);
    State top = run(INT_MAX - 1);
    EXPECT_EQ(fresh.tag, 2 + 3);
    EXPECT_EQ(top.tag, 1 + 3);  // restarted at 1, then mtag = 1 + mdeg0
    EXPECT_EQ(top.mdeg, 2);
    EXPECT_EQ(top.deghead, fresh.deghead);
    EXPECT_EQ(top.degnext, fresh.degnext);
    EXPECT_EQ(top.degprev, fresh.degprev);
    EXPECT_EQ(top.grpsize, fresh.grpsize);
    EXPECT_EQ(top.deghead[1], 4);  // node 4 now has degree 1: head of list 2
}

TEST(Mmdnum, MergedNodesFollowTheirRepresentative) {
    // Representatives 3 (number 1) and 1 (number 4); 2 and 5 merged into 3
    // (5 through 2), 4 merged into 1.
    int n = 5;
    std::vector<int> invperm = {-4, -3, -1, -1, -2}, grpsize = {2, 0, 3, 0, 0}, perm(5, 0);
    mmdnum(&n, perm.data(), invperm.data(), grpsize.data());
    EXPECT_EQ(invperm, (std::vector<int>{4, 2, 1, 5, 3}));
    EXPECT_EQ(perm, (std::vector<int>{3, 2, 5, 1, 4}));
}

TEST(Permfill, WorkspaceCheck) {
    const Csc a = grid(3, 3);
    int n = a.n;
    std::vector<int> adjptr(n + 1), adjind(a.nnz());
    getadj(adjptr.data(), adjind.data(), a.colptr.data(), a.rowind.data(), n);
    std::vector<int> perm(n, -3), invperm(n, -3), work(4 * n, -3);
    const std::vector<int> adjBefore = adjind;
    int sub = -3, flag = 5, worklen = 4 * n - 1;
    permfill(&n, adjptr.data(), adjind.data(), invperm.data(), perm.data(), &worklen, work.data(),
             &sub, &flag);
    EXPECT_EQ(flag, -1);
    EXPECT_EQ(sub, -3);
    EXPECT_EQ(perm, std::vector<int>(n, -3));
    EXPECT_EQ(invperm, std::vector<int>(n, -3));
    EXPECT_EQ(work, std::vector<int>(4 * n, -3));
    EXPECT_EQ(adjind, adjBefore);

    // An order whose workspace length does not fit an int is refused too.
    int huge = INT_MAX / 4 + 1, maxlen = INT_MAX;
    permfill(&huge, adjptr.data(), adjind.data(), invperm.data(), perm.data(), &maxlen,
             work.data(), &sub, &flag);
    EXPECT_EQ(flag, -1);

    worklen = 4 * n;
    permfill(&n, adjptr.data(), adjind.data(), invperm.data(), perm.data(), &worklen, work.data(),
             &sub, &flag);
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(perm, (std::vector<int>{9, 7, 3, 1, 8, 2, 6, 4, 5}));
    EXPECT_EQ(sub, 16);
}

// A large grid through permfill (the 40 000-node arrow runs through the
// module): well past the old 32767 ceiling, a valid ordering with a
// plausible subscript count.
TEST(Permfill, LargeGrid) {
    const int k = 300;
    const Csc a = grid(k, k);
    int n = a.n, worklen = 4 * a.n, flag = 9, sub = 0;
    std::vector<int> adjptr(n + 1), adjind(a.nnz()), perm(n), invperm(n), work(worklen);
    getadj(adjptr.data(), adjind.data(), a.colptr.data(), a.rowind.data(), n);
    permfill(&n, adjptr.data(), adjind.data(), invperm.data(), perm.data(), &worklen, work.data(),
             &sub, &flag);
    EXPECT_EQ(flag, 0);
    ASSERT_TRUE(isPermutation1(perm));
    for (int p = 1; p <= n; ++p) ASSERT_EQ(invperm[perm[p - 1] - 1], p);
    EXPECT_GT(sub, n);
    EXPECT_LT(sub, n * 40);  // the natural (band) order needs about k^3
}
