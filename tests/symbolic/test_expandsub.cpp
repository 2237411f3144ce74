// The two routines of structplan's data path: the reordered adjacency
// (getadjPermuted) and the in-place expansion of the compressed row lists
// into the factor pattern (expandsub).
#include <gtest/gtest.h>

#include <cstdint>

#include "symbolic_fixture.h"

using namespace ldltest;
using V = std::vector<int>;

namespace {

// jc (colstart) and ir (rowlist at its front, room for every factor entry)
// as expandsub receives them, in the host index type T.
template <class T>
struct HostPattern {
    std::vector<T> jc, ir;
};
template <class T>
HostPattern<T> compressed(const Symbolic& s) {
    HostPattern<T> p;
    p.jc.assign(s.colstart.begin(), s.colstart.end());
    p.ir.assign(static_cast<std::size_t>(std::max(s.nzcount, 1)), T(-7));
    std::copy(s.rowlist.begin(), s.rowlist.end(), p.ir.begin());
    return p;
}

template <class T>
bool expand(const Symbolic& s, HostPattern<T>& p) {
    const int n = static_cast<int>(p.jc.size()) - 1;
    return expandsub(n, s.nsuper, s.xsuper.data(), s.xrowlist.data(), p.jc.data(), p.ir.data());
}

template <class T>
void expectPattern(const HostPattern<T>& p, const V& jc, const V& ir) {
    EXPECT_EQ(V(p.jc.begin(), p.jc.end()), jc);
    EXPECT_EQ(V(p.ir.begin(), p.ir.begin() + static_cast<long>(ir.size())), ir);
}

}  // namespace

TEST(Expandsub, HandCheckedPatternsInBothIndexWidths) {
    struct Case {
        const char* name;
        Csc a;
        V perm, jc, ir;
    };
    const std::vector<Case> cases = {
        // Supernodes 1, 2, 3 and 4-5.
        {"tridiagonal 5", tridiagonal(5), {1, 2, 3, 4, 5}, {0, 2, 4, 6, 8, 9}, {0, 1, 1, 2, 2, 3, 3, 4, 4}},
        // One supernode: every column the tail of the first one.
        {"arrow, hub first", arrow(4, 1), {1, 2, 3, 4}, {0, 4, 7, 9, 10}, {0, 1, 2, 3, 1, 2, 3, 2, 3, 3}},
        {"tridiagonal 5, ordering 5 1 4 2 3", tridiagonal(5), {5, 1, 4, 2, 3}, {0, 2, 4, 6, 8, 9},
         {0, 1, 1, 4, 2, 3, 3, 4, 4}},
        {"diagonal", graph(3, {}, Diagonal::stored), {1, 2, 3}, {0, 1, 2, 3}, {0, 1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Symbolic s = runSymbolic(c.a, c.perm);
        ASSERT_EQ(s.flag, 0);
        HostPattern<std::int32_t> p32 = compressed<std::int32_t>(s);
        ASSERT_TRUE(expand(s, p32));
        expectPattern(p32, c.jc, c.ir);
        HostPattern<std::int64_t> p64 = compressed<std::int64_t>(s);
        ASSERT_TRUE(expand(s, p64));
        expectPattern(p64, c.jc, c.ir);
    }
}

// Every expanded column, on random patterns under random orderings, is the
// column of the dense symbolic elimination; the storage holds exactly
// nzcount entries.
TEST(Expandsub, RandomPatternsAgainstDenseElimination) {
    std::mt19937 gen(91);
    for (int trial = 0; trial < 120; ++trial) {
        const int n = 1 + trial % 37;
        Csc a = ldltest::randomSymmetric(n, (trial % 5 + 1) * 0.04, 7100u + trial);
        SCOPED_TRACE(testing::Message() << "trial " << trial << " n " << n);
        Symbolic s = runSymbolic(a, randomPerm(n, gen));
        ASSERT_EQ(s.flag, 0);
        Brute b = brute(a, s.perm);
        HostPattern<std::int32_t> p = compressed<std::int32_t>(s);
        ASSERT_TRUE(expand(s, p));
        ASSERT_EQ(p.jc[n], s.nzcount);
        for (int c = 0; c < n; ++c) {
            V col(p.ir.begin() + p.jc[c], p.ir.begin() + p.jc[c + 1]);
            for (int& r : col) ++r;
            EXPECT_EQ(col, b.rows[c]) << "column " << c + 1;
        }
    }
}

// Lists and column starts that disagree are refused; with exact-size
// arrays a sanitizer build shows that nothing is touched out of range.
TEST(Expandsub, InconsistentListsAreRefused) {
    Symbolic s = runSymbolic(tridiagonal(5), identity(5));  // supernodes 1, 2, 3, 4-5
    ASSERT_EQ(s.flag, 0);
    struct Case {
        const char* name;
        V xsuper, xrowlist, colstart;
    };
    const std::vector<Case> cases = {
        {"column longer than its supernode's list", s.xsuper, s.xrowlist, {1, 3, 5, 7, 10, 10}},
        {"list that does not fill its first column", s.xsuper, {1, 3, 5, 6, 9}, s.colstart},
        {"supernode beyond the last column", {1, 2, 3, 4, 7}, s.xrowlist, s.colstart},
        {"empty last supernode", {1, 2, 3, 6, 6}, s.xrowlist, s.colstart},
        {"list that would overtake its source", {1, 2, 2, 4, 6}, s.xrowlist, s.colstart},
        {"empty list", s.xsuper, {1, 3, 5, 8, 9}, s.colstart},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::int32_t> jc(c.colstart.begin(), c.colstart.end());
        std::vector<std::int32_t> ir(9, 0);
        std::copy(s.rowlist.begin(), s.rowlist.end(), ir.begin());
        EXPECT_FALSE(expandsub(5, s.nsuper, c.xsuper.data(), c.xrowlist.data(), jc.data(), ir.data()));
    }
}

// The reordered adjacency lists, position by position, the positions of
// getadj's neighbours of perm(i) in their order; the symbolic kernels on it
// under the identity ordering reach the same refined ordering (mapped back
// through perm), counts, partition and row lists as on getadj's structure
// under perm.
TEST(GetadjPermuted, SameNeighboursInPositionsAndSameSymbolicResult) {
    std::mt19937 gen(93);
    for (int trial = 0; trial < 80; ++trial) {
        const int n = 1 + trial % 43;
        Csc a = ldltest::randomSymmetric(n, (trial % 6 + 1) * 0.03, 7300u + trial, trial % 3 == 0 ? -1.0 : 1.0);
        // Storage order inside a column sets the neighbour order.
        for (int j = 0; j < n; ++j) std::shuffle(a.rowind.begin() + a.colptr[j], a.rowind.begin() + a.colptr[j + 1], gen);
        SCOPED_TRACE(testing::Message() << "trial " << trial << " n " << n);
        const V perm = randomPerm(n, gen), inv = inverse(perm);
        Adj g = adjacency(a);
        Adj q;
        q.n = n;
        q.ptr.assign(static_cast<std::size_t>(n) + 1, 0);
        q.ind.assign(static_cast<std::size_t>(std::max(a.nnz(), 1)), 0);
        getadjPermuted(q.ptr.data(), q.ind.data(), a.colptr.data(), a.rowind.data(), n, perm.data(), inv.data());
        ASSERT_EQ(q.ptr[n], g.ptr[n]);
        for (int i = 1; i <= n; ++i) {
            V want;
            for (int k = g.ptr[perm[i - 1] - 1]; k < g.ptr[perm[i - 1]]; ++k) want.push_back(inv[g.ind[k - 1] - 1]);
            EXPECT_EQ(V(q.ind.begin() + q.ptr[i - 1] - 1, q.ind.begin() + q.ptr[i] - 1), want) << "position " << i;
        }

        Symbolic direct = runSymbolic(a, perm);
        // The same kernels on the reordered structure, identity ordering.
        Symbolic s;
        s.perm = identity(n);
        s.invperm = identity(n);
        s.colcount.assign(static_cast<std::size_t>(n), 0);
        s.colsuper.assign(static_cast<std::size_t>(n), 0);
        s.xsuper.assign(static_cast<std::size_t>(n) + 1, 0);
        int worklen = 7 * n + 3;
        V work(static_cast<std::size_t>(worklen), 0);
        sfinit(&n, q.ptr.data(), q.ind.data(), s.perm.data(), s.invperm.data(), s.colcount.data(), &s.nzcount,
               &s.subcount, &s.nsuper, s.colsuper.data(), s.xsuper.data(), &worklen, work.data(), &s.sfflag);
        ASSERT_EQ(s.sfflag, 0);
        s.xsuper.resize(static_cast<std::size_t>(s.nsuper) + 1);
        s.xrowlist.assign(static_cast<std::size_t>(s.nsuper) + 1, 0);
        s.rowlist.assign(static_cast<std::size_t>(std::max(s.subcount, 1)), 0);
        s.colstart.assign(static_cast<std::size_t>(n) + 1, 0);
        symfct(&n, q.ptr.data(), q.ind.data(), s.perm.data(), s.invperm.data(), s.colcount.data(), &s.nsuper,
               s.xsuper.data(), s.colsuper.data(), s.xrowlist.data(), s.rowlist.data(), s.colstart.data(), &worklen,
               work.data(), &s.flag);
        ASSERT_EQ(s.flag, 0);
        s.rowlist.resize(static_cast<std::size_t>(s.subcount));
        V mapped(static_cast<std::size_t>(n));
        for (int k = 0; k < n; ++k) mapped[k] = perm[s.perm[k] - 1];
        EXPECT_EQ(mapped, direct.perm);
        EXPECT_EQ(s.colcount, direct.colcount);
        EXPECT_EQ(s.xsuper, direct.xsuper);
        EXPECT_EQ(s.xrowlist, direct.xrowlist);
        EXPECT_EQ(s.rowlist, direct.rowlist);
        EXPECT_EQ(s.colstart, direct.colstart);
    }
}
