// Analysis kernels on the small fixtures with known results: the n = 3
// tridiagonal example, the oxo and tile patterns, diagonal matrices, empty
// rows, out-of-range and duplicate entries, the workspace checks, and the
// tree from a given pivot order.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "analyse_fixture.h"

using ldltest::Analysis;
using ldltest::analyse;

TEST(AnalyseDefaults, MfidSetsTheDocumentedControls) {
    // The -1 fill is a value that neither expected control has, so an entry that mfid leaves
    // unwritten fails the comparison.
    double cntl[2] = {-1, -1};
    mfint icntl[7] = {0, 0, 0, 0, 0, 0, 0};
    mfid(cntl, icntl);
    EXPECT_EQ(cntl[0], 0.001);
    EXPECT_EQ(cntl[1], 0.0);
    // The fourth control selects the ordering: 0 computes one, 1 takes the caller's. The sixth is
    // nemin and the seventh the threshold that the solve fixture varies.
    EXPECT_EQ(std::vector<mfint>(icntl, icntl + 7), (std::vector<mfint>{6, 6, 1, 0, 5, 5, 4}));
}

TEST(AnalyseExample, TridiagonalOfOrderThreeIsOneAmalgamatedNode) {
    Analysis a = analyse(3, {{1, 1}, {2, 1}, {2, 2}, {3, 2}, {3, 3}});
    ASSERT_EQ(a.status(), 0);
    // The pivot order is 3, 2, 1. A plain reversal is its own inverse, so the expected values read
    // the same as positions or as variables.
    EXPECT_EQ(a.perm(), (std::vector<mfint>{3, 2, 1}));
    // Row lengths in pivot order: eliminating 3 touches {3, 2}, then 2 touches {2, 1}, and 1
    // stands alone, giving 2, 2, 1.
    EXPECT_EQ(a.lrow(), (std::vector<mfint>{2, 2, 1}));
    EXPECT_EQ(a.node(), (std::vector<mfint>{1, 1, 1}));
    EXPECT_EQ(a.keep[3 * 3], 4);      // cost of node 1
    EXPECT_EQ(a.keep[4 * 3], 2);      // father: nodes + 1
    EXPECT_EQ(a.keep[5 * 3], 0);      // ignored entries
    EXPECT_EQ(a.keep[5 * 3 + 1], 1);  // nodes
    // map gives each entry's target position, grouped by pivot order 3, 2, 1: (3,3) goes to 1,
    // (3,2) to 2, (2,2) to 3, (2,1) to 4 and (1,1) to 5.
    EXPECT_EQ(a.map(), (std::vector<mfint>{5, 4, 3, 2, 1}));
    EXPECT_EQ(a.irn, (std::vector<mfint>{1, 2, 2, 3, 3}));
    EXPECT_EQ(a.jcn, (std::vector<mfint>{1, 1, 2, 2, 3}));
    // Within this slice, istats[4] is the node count 1, istats[7] the number of variables without
    // entries, 0, and istats[8] the largest front, 3.
    EXPECT_EQ(std::vector<mfint>(a.istats.begin() + 4, a.istats.begin() + 11),
              (std::vector<mfint>{1, 21, 19, 0, 3, 6, 8}));
    // The last ne words of iw hold jcn in map order.
    std::vector<mfint> tail(a.iw.end() - 5, a.iw.end());
    // Sending jcn = {1, 1, 2, 2, 3} through map = {5, 4, 3, 2, 1} reverses it.
    EXPECT_EQ(tail, (std::vector<mfint>{3, 2, 2, 1, 1}));
}

TEST(AnalyseExample, OxoPatternGivesOneOxoNode) {
    // Only the off-diagonal (1,2) is present, so both diagonals are structurally zero, which is
    // what makes the pair an oxo pivot.
    Analysis a = analyse(2, {{1, 2}});
    ASSERT_EQ(a.status(), 0);
    EXPECT_EQ(a.istats[13], 1);  // oxo pivots
    EXPECT_EQ(a.istats[12], 0);  // tile pivots
    EXPECT_EQ(a.istats[8], 2);   // largest front
    EXPECT_EQ(a.istats[4], 1);   // nodes
    std::vector<mfint> node = a.node();
    // A negative node number marks a structured pair. Both members are negated for oxo, against
    // one for a tile and none for a full 2x2 pivot.
    EXPECT_LT(node[0], 0);
    EXPECT_LT(node[1], 0);
}

TEST(AnalyseExample, TilePatternPutsTheZeroDiagonalVariableFirst) {
    // Variable 2 has no diagonal entry and variable 1 has one. That makes the pair a tile, ordered
    // 2 before 1.
    Analysis a = analyse(2, {{1, 1}, {1, 2}});
    ASSERT_EQ(a.status(), 0);
    EXPECT_EQ(a.istats[12], 1);
    EXPECT_EQ(a.istats[13], 0);
    EXPECT_EQ(a.perm(), (std::vector<mfint>{2, 1}));
    EXPECT_EQ(a.node(), (std::vector<mfint>{1, -1}));
    EXPECT_EQ(a.nodes(), 1);
}

TEST(AnalyseExample, DiagonalMatrixHasOneNodePerVariableWithoutAmalgamation) {
    for (mfint n : {1, 4, 9}) {
        std::vector<std::pair<mfint, mfint>> e;
        for (mfint i = 1; i <= n; ++i) e.push_back({i, i});
        std::vector<mfint> icntl = {6, 6, 1, 0, 5, 1, 4};  // nemin 1: no size merges
        Analysis a = analyse(n, e, icntl);
        ASSERT_EQ(a.status(), 0) << n;
        EXPECT_EQ(a.nodes(), n);
        EXPECT_EQ(a.istats[12] + a.istats[13], 0);
        EXPECT_EQ(a.istats[8], 1);  // every front is 1x1
        // With n nodes, the father value n + 1 (nodes + 1) denotes a root, so every variable is
        // its own tree.
        for (mfint d = 1; d <= n; ++d) EXPECT_EQ(a.father()[d - 1], n + 1);
        // With the default nemin = 5 the roots are separate trees: no merge.
        Analysis b = analyse(n, e);
        EXPECT_EQ(b.nodes(), n);
    }
    Analysis one = analyse(1, {{1, 1}});
    EXPECT_EQ(one.status(), 0);
    // 8 is 5n + 2 + ne for n = ne = 1. The words at 5n and 5n + 1 hold the ignored count and the
    // node count.
    EXPECT_EQ(one.keep.size(), 8u);
}

TEST(AnalyseWarnings, EmptyRowsAreOneSingularPivotWithWarningFour) {
    // Variables 2 and 4 occur in no entry.
    Analysis a = analyse(4, {{1, 1}, {3, 1}, {3, 3}});
    EXPECT_EQ(a.status(), 4);
    EXPECT_EQ(a.istats[7], 2);
    // Variables in no entry also have no front in the forecast.
    Analysis b = analyse(3, {{1, 1}});
    EXPECT_EQ(b.status(), 4);
    EXPECT_EQ(b.istats[7], 2);
}

TEST(AnalyseWarnings, OutOfRangeAndDuplicateEntries) {
    struct Case {
        const char* name;
        mfint n;
        std::vector<std::pair<mfint, mfint>> e;
        mfint status, ignored, dups;
    };
    // The warnings add up: 1 for ignored entries, 2 for duplicates, 4 for variables without a
    // usable entry, so all three give 7. An entry and its mirror count as duplicates: in
    // "duplicate only", (1,2) repeats (2,1) and the second (3,3) repeats the first, making 2.
    const std::vector<Case> cases = {
        {"three ignored", 3, {{1, 1}, {0, 5}, {2, 2}, {4, 1}, {3, 3}, {2, -1}}, 1, 3, 0},
        {"duplicate only", 3, {{1, 1}, {2, 1}, {1, 2}, {2, 2}, {3, 3}, {3, 3}}, 2, 0, 2},
        {"both", 2, {{1, 1}, {2, 2}, {3, 1}, {2, 2}}, 3, 1, 1},
        {"range and singular", 3, {{1, 1}, {2, 2}, {9, 9}}, 5, 1, 0},
        {"duplicates and singular", 3, {{1, 1}, {1, 1}, {2, 2}}, 6, 0, 1},
        {"all three", 3, {{1, 1}, {1, 1}, {0, 0}}, 7, 1, 1},
    };
    for (const Case& c : cases) {
        Analysis a = analyse(c.n, c.e);
        EXPECT_EQ(a.status(), c.status) << c.name;
        EXPECT_EQ(a.istats[2], c.ignored) << c.name;
        EXPECT_EQ(a.istats[3], c.dups) << c.name;
        EXPECT_EQ(a.keep[5 * c.n], c.ignored) << c.name;
        EXPECT_EQ(a.keep[5 * c.n + 1], a.istats[4]) << c.name;
        for (std::size_t k = 0; k < c.e.size(); ++k) {
            mfint i = c.e[k].first, j = c.e[k].second;
            bool out = i < 1 || j < 1 || i > c.n || j > c.n;
            // An entry is dropped when either index lies outside 1..n. It is zeroed in irn and jcn
            // and mapped into the leading positions 1..ignored, so usable entries start after
            // them. With three ignored, usable entries map to 4 or higher.
            if (out) {
                EXPECT_EQ(a.irn[k], 0) << c.name;
                EXPECT_EQ(a.jcn[k], 0) << c.name;
                EXPECT_LE(a.map()[k], c.ignored) << c.name;
            } else {
                EXPECT_GT(a.map()[k], c.ignored) << c.name;
            }
        }
    }
}

TEST(AnalyseWorkspace, UpFrontCheckAndRetry) {
    const mfint n = 4;
    std::vector<std::pair<mfint, mfint>> e = {{1, 1}, {2, 1}, {2, 2}, {3, 3}, {4, 3}, {4, 4}};
    const mfint ne = 6;
    // The least length is 5n + 2ne + 4 = 20 + 12 + 4 = 36. One word less, 35, must fail with -3
    // and report 36 in istats[1].
    Analysis a = analyse(n, e, {}, 5 * n + 2 * ne + 3);
    EXPECT_EQ(a.status(), -3);
    EXPECT_EQ(a.istats[1], 5 * n + 2 * ne + 4);
    // Untouched entries: the graph was not built.
    EXPECT_EQ(a.irn[0], 1);
    Analysis b = analyse(n, e, {}, 5 * n + 2 * ne + 4);
    EXPECT_EQ(b.status(), 0);
    // Given order: 5n + ne + 4 is the least length it starts with.
    std::vector<mfint> given = {6, 6, 1, 1, 5, 5, 4};
    // A given order needs ne fewer words: 20 + 6 + 4 = 30, so 29 is refused.
    Analysis c = analyse(n, e, given, 5 * n + ne + 3, {1, 2, 3, 4});
    EXPECT_EQ(c.status(), -3);
    EXPECT_EQ(c.istats[1], 5 * n + ne + 4);
}

TEST(AnalyseWorkspace, RetryFromShortGraphAreaEndsWithTheSameAnalysis) {
    // Patterns without any diagonal entry leave no slack in a graph area of
    // the least length, so their 2x2 elements overflow it: the analysis asks
    // for more and, retried, ends with the result of an ample workspace.
    int hits = 0;
    for (unsigned seed = 1; seed <= 40; ++seed) {
        std::mt19937 gen(seed);
        std::uniform_real_distribution<double> u(0, 1);
        const mfint n = 6 + seed % 40;
        const double density = 0.1 + 0.3 * u(gen);
        std::vector<std::pair<mfint, mfint>> e;
        for (mfint j = 1; j <= n; ++j)
            for (mfint i = j + 1; i <= n; ++i)
                if (u(gen) < density) e.push_back({i, j});
        if (e.empty()) continue;
        const mfint ne = static_cast<mfint>(e.size());
        Analysis ref = analyse(n, e, {}, 10 * (5 * n + 2 * ne + 4));
        // Only errors are excluded here. A sparse random pattern may leave a variable without
        // entries, which is a positive warning.
        ASSERT_GE(ref.status(), 0);
        Analysis a = analyse(n, e, {}, 5 * n + 2 * ne + 4);
        // Seeds for which the least length suffices exercise no retry and are skipped; the final
        // check on hits keeps the test from passing without any retry.
        if (a.status() != -3) continue;
        ++hits;
        int retries = 0;
        while (a.status() == -3 && retries < 60) {
            // Each reported demand must exceed the length just tried, or retrying would make no
            // progress.
            EXPECT_GT(a.istats[1], a.liw);
            // The demand is enlarged by 20 percent and truncated, for example 36 becomes 43, so
            // that fewer rounds are needed. The cap of 60 ends the loop if the analysis never
            // succeeds, and the status comparison below then fails.
            a = analyse(n, e, {}, static_cast<mfint>(1.2 * static_cast<double>(a.istats[1])));
            ++retries;
        }
        ASSERT_EQ(a.status(), ref.status()) << seed;
        EXPECT_EQ(a.perm(), ref.perm()) << seed;
        EXPECT_EQ(a.node(), ref.node()) << seed;
        EXPECT_EQ(std::vector<mfint>(a.istats.begin() + 4, a.istats.begin() + 11),
                  std::vector<mfint>(ref.istats.begin() + 4, ref.istats.begin() + 11))
            << seed;
    }
    EXPECT_GT(hits, 0);
}

// The result is the integer part of the square root, but at least 3: 99 gives 9, while 1 and 8
// give 3.
TEST(AnalyseWorkspace, ThresholdFollowsSquareRoot) {
    EXPECT_EQ(mfthresh(1), 3);
    EXPECT_EQ(mfthresh(8), 3);
    EXPECT_EQ(mfthresh(9), 3);
    EXPECT_EQ(mfthresh(16), 4);
    EXPECT_EQ(mfthresh(100), 10);
    EXPECT_EQ(mfthresh(99), 9);
}

namespace {
const std::vector<mfint> kGiven = {6, 6, 1, 1, 5, 5, 4};
}

TEST(AnalyseGivenOrder, PairsAreClassifiedFromThePattern) {
    // Two adjacent negated indices in the given order request a 2x2 pivot; which kind it becomes
    // depends on the diagonals present.
    Analysis oxo = analyse(2, {{1, 2}}, kGiven, 0, {-1, -2});
    ASSERT_EQ(oxo.status(), 0);
    EXPECT_EQ(oxo.istats[13], 1);
    EXPECT_EQ(oxo.nodes(), 1);

    Analysis tile = analyse(2, {{1, 1}, {1, 2}}, kGiven, 0, {-1, -2});
    ASSERT_EQ(tile.status(), 0);
    EXPECT_EQ(tile.istats[12], 1);
    // The caller listed 1 before 2, but the analysis swaps the members of a tile pair.
    EXPECT_EQ(tile.perm(), (std::vector<mfint>{2, 1}));  // zero diagonal first
    EXPECT_EQ(tile.node(), (std::vector<mfint>{1, -1}));

    // With both diagonals present the pair is an ordinary full 2x2 pivot, counted as neither tile
    // nor oxo.
    Analysis full = analyse(2, {{1, 1}, {2, 2}, {1, 2}}, kGiven, 0, {-1, -2});
    ASSERT_EQ(full.status(), 0);
    EXPECT_EQ(full.istats[12] + full.istats[13], 0);
    EXPECT_EQ(full.nodes(), 1);
    EXPECT_EQ(full.node(), (std::vector<mfint>{1, 1}));
}

TEST(AnalyseGivenOrder, BadOrdersAreRefused) {
    struct Case {
        std::vector<mfint> order;
        mfint status, where;
    };
    // Status -6 is a negated index without a negated partner; -5 is a zero, out-of-range or
    // repeated index. The position reported is where the fault shows: for {1, 1} that is the
    // second entry. A repeat inside a negated pair, {-1, -1}, also gives -5.
    const std::vector<Case> cases = {
        {{-1, 2}, -6, 1}, {{2, -1}, -6, 2}, {{0, 0}, -5, 1},
        {{1, 1}, -5, 2},  {{1, 3}, -5, 2},  {{-1, -1}, -5, 2},
    };
    for (const Case& c : cases) {
        Analysis a = analyse(2, {{1, 1}, {2, 2}, {1, 2}}, kGiven, 0, c.order);
        EXPECT_EQ(a.status(), c.status) << c.order[0] << "," << c.order[1];
        EXPECT_EQ(a.istats[1], c.where) << c.order[0] << "," << c.order[1];
    }
}

TEST(AnalyseGivenOrder, VariableWithoutEntriesCountsAgainstTheRank) {
    // Variable 1 is in the order but in no entry. The order is still accepted, with warning 4 and
    // a count of one.
    Analysis a = analyse(2, {{2, 2}}, kGiven, 0, {1, 2});
    EXPECT_EQ(a.status(), 4);
    EXPECT_EQ(a.istats[7], 1);
}
