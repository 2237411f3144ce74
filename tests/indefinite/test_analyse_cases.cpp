// Analysis kernels on the small fixtures with known results: the n = 3
// tridiagonal example, the oxo and tile patterns, diagonal matrices, empty
// rows, out-of-range and duplicate entries, the workspace checks, and the
// tree from a given pivot order.
#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "analyse_support.h"

using ldlanalysetest::Analysis;
using ldlanalysetest::analyse;

TEST(AnalyseDefaults, MfidSetsTheDocumentedControls) {
    double cntl[2] = {-1, -1};
    mfint icntl[7] = {0, 0, 0, 0, 0, 0, 0};
    mfid(cntl, icntl);
    EXPECT_EQ(cntl[0], 0.001);
    EXPECT_EQ(cntl[1], 0.0);
    EXPECT_EQ(std::vector<mfint>(icntl, icntl + 7), (std::vector<mfint>{6, 6, 1, 0, 5, 5, 4}));
}

TEST(AnalyseExample, TridiagonalOfOrderThreeIsOneAmalgamatedNode) {
    Analysis a = analyse(3, {{1, 1}, {2, 1}, {2, 2}, {3, 2}, {3, 3}});
    ASSERT_EQ(a.status(), 0);
    EXPECT_EQ(a.perm(), (std::vector<mfint>{3, 2, 1}));
    EXPECT_EQ(a.lrow(), (std::vector<mfint>{2, 2, 1}));
    EXPECT_EQ(a.node(), (std::vector<mfint>{1, 1, 1}));
    EXPECT_EQ(a.keep[3 * 3], 4);      // cost of node 1
    EXPECT_EQ(a.keep[4 * 3], 2);      // father: nodes + 1
    EXPECT_EQ(a.keep[5 * 3], 0);      // ignored entries
    EXPECT_EQ(a.keep[5 * 3 + 1], 1);  // nodes
    EXPECT_EQ(a.map(), (std::vector<mfint>{5, 4, 3, 2, 1}));
    EXPECT_EQ(a.irn, (std::vector<mfint>{1, 2, 2, 3, 3}));
    EXPECT_EQ(a.jcn, (std::vector<mfint>{1, 1, 2, 2, 3}));
    EXPECT_EQ(std::vector<mfint>(a.istats.begin() + 4, a.istats.begin() + 11),
              (std::vector<mfint>{1, 21, 19, 0, 3, 6, 8}));
    // The last ne words of iw hold jcn in map order.
    std::vector<mfint> tail(a.iw.end() - 5, a.iw.end());
    EXPECT_EQ(tail, (std::vector<mfint>{3, 2, 2, 1, 1}));
}
