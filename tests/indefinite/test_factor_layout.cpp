// Factor storage of small hand-checked cases, the driver's argument checks
// and the delayed-pivot node that stores a tile block and a full block.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "factor_fixture.h"

using ldltest::Entry;
using ldltest::Group;

namespace {

struct LayoutCase {
    const char* name;
    int n;
    std::vector<Entry> entries;
    std::vector<int> perm;
    std::vector<Group> groups;
    std::vector<mfint> iw;     // expected iw(1..istats(17))
    std::vector<double> a;     // expected a(1..istats(16))
    mfint tiles, oxos, full2x2, neig, uneliminated;
};

const double d1 = 2e-8, d2 = 1e-8, det = d1 * d2 - 1.0;

std::vector<LayoutCase> layoutCases() {
    return {
        {"tile", 2, {{1, 1, 1.0}, {2, 1, 2.0}}, {2, 1}, {{2, 1}},
         {4, 3, 1, -2, 2, 0, -2, -1}, {0.5, -0.25, 0.0}, 1, 0, 0, 1, 0},
        {"oxo", 2, {{2, 1, 2.0}}, {2, 1}, {{2, 2}},
         {4, 3, 1, -2, -2, 0, 0, -2, -1}, {0.5, 0.0, 0.0}, 0, 1, 0, 1, 0},
        {"full 2x2", 2, {{1, 1, 1e-8}, {2, 1, 1.0}, {2, 2, 2e-8}}, {2, 1}, {{2, 0}},
         {4, 4, 1, 2, 2, -2, -1}, {d2 / det, 0.0, d1 / det, -1.0 / det}, 0, 0, 1, 1, 0},
        {"zero pivots", 2, {{1, 1, 0.0}}, {1, 2}, {{1, 0}, {1, 0}}, {1, 0, 0}, {}, 0, 0, 0, 0, 2},
        {"diagonal", 3, {{1, 1, 2.0}, {2, 2, -4.0}, {3, 3, 8.0}}, {1, 2, 3}, ldltest::singletons(3),
         {4, 3, 3, 1, 1, 1, 1, 1, 2, 1, 1, 3}, {0.5, -0.25, 0.125}, 0, 0, 0, 1, 0},
    };
}

TEST(FactorLayout, HandCheckedBlocks) {
    for (const auto& c : layoutCases()) {
        SCOPED_TRACE(c.name);
        auto s = ldltest::symbolic(c.n, c.entries, c.perm, c.groups);
        auto r = ldltest::factor(s, c.entries, 100, 100);
        ASSERT_EQ(r.istats[0], 0);
        ASSERT_EQ(r.istats[16], static_cast<mfint>(c.iw.size()));
        ASSERT_EQ(r.istats[15], static_cast<mfint>(c.a.size()));
        for (std::size_t i = 0; i < c.iw.size(); ++i) EXPECT_EQ(r.iw[i], c.iw[i]) << "iw(" << i + 1 << ")";
        for (std::size_t i = 0; i < c.a.size(); ++i) EXPECT_DOUBLE_EQ(r.a[i], c.a[i]) << "a(" << i + 1 << ")";
        EXPECT_EQ(r.istats[19], c.tiles);
        EXPECT_EQ(r.istats[20], c.oxos);
        EXPECT_EQ(r.istats[21], c.full2x2);
        EXPECT_EQ(r.istats[22], c.neig);
        EXPECT_EQ(r.istats[23], c.uneliminated);
    }
}

// Driver checks in their order; nothing but the status (and istats(2) for
// -3, -4) is written.
TEST(FactorLayout, DriverArgumentChecks) {
    std::vector<Entry> e = {{1, 1, 3.0}};
    auto s = ldltest::symbolic(1, e, {1}, ldltest::singletons(1));
    struct Case { mfint n, ne, la, liw, status, two; };
    const Case cases[] = {{0, 1, 10, 10, -1, 77}, {1, 0, 10, 10, -2, 77}, {1, 1, 1, 1, -3, 2},
                          {1, 1, 1, 2, -4, 2}, {1, 1, 2, 1, -3, 2}};
    for (const auto& c : cases) {
        std::vector<double> a(10, 0.0);
        a[0] = 3.0;
        std::vector<mfint> iw(10, 0), keep = s.keep, jcn = s.jcn, iwork(4, 0);
        std::vector<mfint> istats(24, 77);
        std::vector<double> rstats(4, 0.0);
        double CNTL[2] = {1e-5, 0};
        mfint ICNTL[7] = {6, 6, 1, 0, 5, 5, 4};
        mfint n = c.n, ne = c.ne, la = c.la, liw = c.liw;
        mfbd(&n, &ne, jcn.data(), a.data(), &la, iw.data(), &liw, keep.data(), CNTL, ICNTL,
             iwork.data(), rstats.data(), istats.data());
        EXPECT_EQ(istats[0], c.status);
        EXPECT_EQ(istats[1], c.two);
        EXPECT_EQ(istats[14], 77);
    }
}

// la = liw = 2 ne pass the checks; n = 1 moves its entry to a(la), iw(liw).
TEST(FactorLayout, SmallestArrays) {
    std::vector<Entry> e = {{1, 1, 4.0}};
    auto s = ldltest::symbolic(1, e, {1}, ldltest::singletons(1));
    auto r = ldltest::factor(s, e, 2, 2);
    EXPECT_NE(r.istats[0], -4);
    auto big = ldltest::factor(s, e, 20, 20);
    ASSERT_EQ(big.istats[0], 0);
    EXPECT_EQ(big.a[19], 4.0);
    EXPECT_EQ(big.iw[19], 1);
    EXPECT_EQ(big.a[0], 0.25);
    // 2x2 with too little of both: the integer shortage is reported first.
    std::vector<Entry> e2 = {{1, 1, 1.0}, {2, 1, 1.0}, {2, 2, 3.0}};
    auto s2 = ldltest::symbolic(2, e2, {1, 2}, ldltest::singletons(2));
    auto r2 = ldltest::factor(s2, e2, 3, 3);
    EXPECT_EQ(r2.istats[0], -3);
    EXPECT_EQ(r2.istats[1], 6);
    // liw < ne' + 2n + 8: the first node fails at once.
    auto r3 = ldltest::factor(s2, e2, 100, 3 + 2 * 2 + 7);
    EXPECT_EQ(r3.istats[0], -3);
    EXPECT_EQ(r3.istats[1], 3 + 2 * 2 + 8);
}

// Two tile pairs of a node and a variable delayed to it by a child with a
// tiny diagonal: a tile block with both pairs, then a full block with the
// delayed variable.
TEST(FactorLayout, TwoTilesAndOneFullPivot) {
    // Variables: 1 child (tiny diagonal), 2 3 first halves (zero diagonal),
    // 4 5 partners.
    std::vector<Entry> e = {{1, 1, 1e-12}, {4, 1, 1.0}, {5, 1, 0.5},
                            {4, 2, 2.0},   {5, 3, 3.0}, {4, 4, 1.0}, {5, 4, 0.25}, {5, 5, -1.0}};
    auto s = ldltest::symbolic(5, e, {1, 2, 3, 4, 5}, {{1, 0}, {4, 1}});
    auto r = ldltest::factor(s, e, 200, 200, 0.1);
    ASSERT_EQ(r.istats[0], 0);
    EXPECT_EQ(r.istats[19], 2);
    EXPECT_EQ(r.istats[23], 0);
    ASSERT_EQ(r.iw[2], 2);
    // tile block: -ncols, nstruc = 4, num3, list; then full block of ncols - 4.
    mfint m = -r.iw[3];
    EXPECT_EQ(r.iw[4], 4);
    EXPECT_EQ(m, 5);
    mfint next = 4 + 3 + m;  // 1-based position of the full descriptor
    EXPECT_EQ(r.iw[next - 1], m - 4);
    EXPECT_EQ(r.iw[next], 1);
    EXPECT_EQ(r.iw[next + 1], 1);  // the delayed variable
    auto d = ldltest::decode(5, r.a, r.iw);
    ASSERT_EQ(d.error, "");
    EXPECT_LT(ldltest::relDiff(d.ldl, ldltest::denseOf(5, e)), 1e-12);
    auto ev = ldltest::eigenvalues(5, ldltest::denseOf(5, e));
    EXPECT_EQ(r.istats[22], ldltest::negatives(ev, 1e-14));
}

}  // namespace
