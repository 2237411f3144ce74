// Elimination tree and postorder kernels: etree, betree, etpost, invinv,
// etordr.
#include <gtest/gtest.h>

#include "symbolic_fixture.h"

using namespace ldltest;
using V = std::vector<int>;

namespace {

struct TreeRun {
    V parent, perm;
};

V etreeOf(const Csc& a, const V& perm) {
    Adj g = adjacency(a);
    V inv = inverse(perm), parent(perm.size(), -7), ancest(perm.size(), -7);
    etree(&g.n, g.ptr.data(), g.ind.data(), perm.data(), inv.data(), parent.data(), ancest.data());
    return parent;
}

TreeRun etordrOf(const Csc& a, const V& perm0) {
    Adj g = adjacency(a);
    TreeRun r;
    r.perm = perm0;
    V inv = inverse(perm0);
    const std::size_t n = perm0.size();
    V fstson(n), nxtsib(n), postnum(n);
    r.parent.assign(n, -7);
    etordr(&g.n, g.ptr.data(), g.ind.data(), r.perm.data(), inv.data(), r.parent.data(),
           fstson.data(), nxtsib.data(), postnum.data());
    EXPECT_EQ(inv, inverse(r.perm));
    return r;
}

}  // namespace

TEST(Etree, SmallCases) {
    struct Case {
        const char* name;
        Csc a;
        V perm, tree, postPerm, postParent;
    };
    const std::vector<Case> cases = {
        {"single node", graph(1, {}, Diagonal::stored), {1}, {0}, {1}, {0}},
        {"edge 1-2 and a lone node", graph(3, {{0, 1}}, Diagonal::stored), {1, 2, 3}, {2, 0, 0}, {3, 1, 2}, {0, 3, 0}},
        {"paths 1-3 and 2-4", graph(4, {{0, 2}, {1, 3}}, Diagonal::stored), {1, 2, 3, 4}, {3, 4, 0, 0},
         {2, 4, 1, 3}, {2, 0, 4, 0}},
        {"tridiagonal", tridiagonal(5), {1, 2, 3, 4, 5}, {2, 3, 4, 5, 0}, {1, 2, 3, 4, 5},
         {2, 3, 4, 5, 0}},
        {"arrow, hub last", arrow(5, 5), {1, 2, 3, 4, 5}, {5, 5, 5, 5, 0}, {1, 2, 3, 4, 5},
         {5, 5, 5, 5, 0}},
        {"no diagonal stored", graph(3, {{0, 1}}, Diagonal::absent), {1, 2, 3}, {2, 0, 0}, {3, 1, 2},
         {0, 3, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(etreeOf(c.a, c.perm), c.tree);
        TreeRun r = etordrOf(c.a, c.perm);
        EXPECT_EQ(r.perm, c.postPerm);
        EXPECT_EQ(r.parent, c.postParent);
    }
}

TEST(Etree, BetreeListsSonsAscendingAndChainsRootsFromN) {
    // parent: 1->3, 2->3, 3 root, 4 root, 5->6, 6 root (n = 6)
    const int n = 6;
    V parent = {3, 3, 0, 0, 6, 0}, fstson(6, -1), nxtsib(6, -1);
    betree(&n, parent.data(), fstson.data(), nxtsib.data());
    EXPECT_EQ(fstson, (V{0, 0, 1, 0, 0, 5}));
    // sons of 3: 1 then 2; roots: 6, 4, 3.
    EXPECT_EQ(nxtsib, (V{2, 0, 0, 3, 0, 4}));
}

TEST(Etree, EtpostNumbersFromRootNAndRenumbersParents) {
    const int n = 6;
    V parent = {3, 3, 0, 0, 6, 0}, fstson(6), nxtsib(6), postnum(6), stack(6);
    betree(&n, parent.data(), fstson.data(), nxtsib.data());
    etpost(&n, fstson.data(), nxtsib.data(), postnum.data(), parent.data(), stack.data());
    // Tree of 6 first (5, 6), then root 4, then the tree of 3 (1, 2, 3).
    EXPECT_EQ(postnum, (V{4, 5, 6, 3, 1, 2}));
    EXPECT_EQ(parent, (V{2, 0, 0, 6, 6, 0}));
    EXPECT_EQ(nxtsib, parent);
    // invinv carries the renumbering over to an ordering.
    V perm = {6, 5, 4, 3, 2, 1}, inv = inverse(perm);
    invinv(&n, inv.data(), postnum.data(), perm.data());
    EXPECT_EQ(inv, (V{2, 1, 3, 6, 5, 4}));  // invperm(i) = postnum(invperm(i))
    EXPECT_EQ(perm, inverse(inv));
}

TEST(Etree, EmptyTreeTouchesNothing) {
    const int zero = 0;
    V sentinel = {-5};
    V a = sentinel, b = sentinel, c = sentinel, d = sentinel;
    etordr(&zero, a.data(), b.data(), c.data(), d.data(), a.data(), b.data(), c.data(), d.data());
    etpost(&zero, a.data(), b.data(), c.data(), d.data(), a.data());
    EXPECT_EQ(a, sentinel);
    EXPECT_EQ(b, sentinel);
    EXPECT_EQ(c, sentinel);
    EXPECT_EQ(d, sentinel);
}

// Random patterns under random orderings: etree equals the brute-force
// tree; etordr returns a postorder (parents higher, subtrees consecutive
// ending with their root) with the same fill, and the tree it returns is the
// elimination tree of the new ordering.
TEST(Etree, RandomPatternsAgainstDenseElimination) {
    std::mt19937 gen(2026);
    for (int trial = 0; trial < 120; ++trial) {
        const int n = 1 + trial % 37;
        const double density = (trial % 5 + 1) * 0.04;
        Csc a = ldltest::randomSymmetric(n, density, 1000u + trial, trial % 3 == 0 ? -1.0 : 1.0);
        V perm = randomPerm(n, gen);
        SCOPED_TRACE(testing::Message() << "trial " << trial << " n " << n);
        Brute given = brute(a, perm);
        ASSERT_EQ(etreeOf(a, perm), given.parent);

        TreeRun r = etordrOf(a, perm);
        Brute post = brute(a, r.perm);
        EXPECT_EQ(post.parent, r.parent);
        EXPECT_EQ(post.nnz, given.nnz);
        // Subtree of k = positions first(k)..k, where first(k) is its lowest
        // descendant: sizes add up exactly when subtrees are consecutive.
        V size(n, 1), first(n);
        for (int k = 1; k <= n; ++k) first[k - 1] = k;
        for (int k = 1; k <= n; ++k) {
            int p = r.parent[k - 1];
            if (p == 0) continue;
            ASSERT_GT(p, k);
            size[p - 1] += size[k - 1];
            first[p - 1] = std::min(first[p - 1], first[k - 1]);
        }
        for (int k = 1; k <= n; ++k) EXPECT_EQ(first[k - 1], k - size[k - 1] + 1);
    }
}
