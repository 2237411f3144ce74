// The ldlanalyse module through the loader: argument errors and their exact
// texts in their order, the status and details table, and release of every
// block when an allocation fails.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "hostapi.h"
#include "testutil.h"

using ldlbox::Array;
using ldlbox::CallResult;

namespace {

// nlhs is the number of results the call asks for. It defaults to the 4 that the module insists
// on, so only the argument-error cases pass another count.
CallResult analyseCall(const std::vector<Array>& args, int nlhs = 4) {
    return ldltest::call("ldlanalyse", nlhs, args);
}

// The tridiagonal 3x3 example, both triangles stored.
Array tridiag3() {
    // Seven entries are stored, five of them on or below the diagonal: the three diagonal ones
    // plus (1,0) and (2,1), 0-based. Five is therefore the smallest ne the module accepts for this
    // matrix, and the tests below measure shortage and surplus against it.
    return ldltest::hostArray(ldltest::fromTriplets(3, 3, {0, 1, 0, 1, 2, 1, 2}, {0, 0, 1, 1, 1, 2, 2},
                                           {2, -1, -1, 2, -1, -1, 2}));
}

// The outputs come back as doubles even where they hold indices or counts. Integers of this size
// are exact in a double, so the tests can compare with EXPECT_EQ and need no tolerance.
std::vector<double> ints(const Array& a) { return a.values(); }

}  // namespace

TEST(AnalyseModule, ArgumentErrorsInOrder) {
    const Array A = tridiag3();
    const Array five = Array::scalar(5);
    const Array dense = Array::dense(3, 3, std::vector<double>(9, 1.0));
    const Array rect = ldltest::hostArray(ldltest::fromTriplets(3, 2, {0, 1}, {0, 1}, {1, 1}));
    const Array icntl7 = Array::row({6, 6, 1, 0, 5, 5, 4});
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        std::vector<Array> args;
        int nlhs;
        std::string message;
    };
    // Some rows break two rules at once to pin which check comes first. One argument with 3
    // results reports the inputs, so inputs are counted before results; a dense A with a
    // two-element ICNTL reports ICNTL, so ICNTL is checked before A. An empty 0x7 ICNTL gets the
    // type message, not the length one. The ne rows separate negative or non-finite values, a
    // finite value that is too big (3e9 exceeds a signed 32-bit integer), and 4, one short of the
    // five lower entries.
    const std::vector<Case> cases = {
        {"no argument", {}, 4, "ldlanalyse requires at least 2 input arguments"},
        {"one argument", {five}, 4, "ldlanalyse requires at least 2 input arguments"},
        {"one argument, 3 results", {five}, 3, "ldlanalyse requires at least 2 input arguments"},
        {"3 results", {five, A}, 3, "ldlanalyse requires 4 output arguments"},
        {"5 results", {five, A}, 5, "ldlanalyse requires 4 output arguments"},
        {"1 result", {five, A}, 1, "ldlanalyse requires 4 output arguments"},
        {"4 arguments", {five, A, icntl7, icntl7}, 4, "ldlanalyse accepts at most 3 input arguments"},
        {"ICNTL of 6", {five, A, Array::row({6, 6, 1, 0, 5, 5})}, 4,
         "ldlanalyse: ICNTL requires 7 parameters"},
        {"ICNTL before A", {five, dense, Array::column({1, 2})}, 4,
         "ldlanalyse: ICNTL requires 7 parameters"},
        {"ICNTL sparse", {five, A, ldltest::hostArray(ldltest::fromTriplets(1, 7, {0}, {3}, {1}))}, 4,
         "ldlanalyse: ICNTL must be a full real double vector"},
        {"ICNTL empty 0x7", {five, A, Array::dense(0, 7)}, 4,
         "ldlanalyse: ICNTL must be a full real double vector"},
        {"dense A", {five, dense}, 4, "ldlanalyse:  A must be sparse"},
        {"rectangular A", {five, rect}, 4, "ldlanalyse:  A must be square"},
        {"ne negative", {Array::scalar(-1), A}, 4, "ldlanalyse: ne must be a finite non-negative scalar"},
        {"ne NaN", {Array::scalar(nan), A}, 4, "ldlanalyse: ne must be a finite non-negative scalar"},
        {"ne infinite", {Array::scalar(INFINITY), A}, 4,
         "ldlanalyse: ne must be a finite non-negative scalar"},
        {"ne vector", {Array::row({5, 5}), A}, 4, "ldlanalyse: ne must be a finite non-negative scalar"},
        {"ne huge", {Array::scalar(3e9), A}, 4, "ldlanalyse: ne is too large"},
        {"ne too small", {Array::scalar(4), A}, 4,
         "ldlanalyse: ne is smaller than the number of entries in the lower triangle of A"},
    };
    for (const Case& c : cases) {
        CallResult r = analyseCall(c.args, c.nlhs);
        EXPECT_FALSE(r.ok) << c.name;
        // The whole text is compared, so even the two blanks before "A must be sparse" have to
        // stay as they are.
        EXPECT_EQ(r.error, c.message) << c.name;
    }
}

TEST(AnalyseModule, TridiagonalExample) {
    CallResult r = analyseCall({Array::scalar(5), tridiag3()});
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.outputs.size(), 4u);
    std::vector<double> keep = ints(r.outputs[0]);
    // The length is 5n + ne + 2 = 15 + 5 + 2: five blocks of n values, two counters, then one map
    // place per entry.
    ASSERT_EQ(keep.size(), 22u);
    keep[10] = keep[11] = 0;  // mark(2..3): work data
    // The pivot order is 3, 2, 1. Next are the entries counted at each pivot position: 2 for
    // variable 3, its diagonal and (3,2), then 2 and 1. The three ones put every variable in node
    // 1, whose father is 2, one past the last node, so it is a root. After 0 dropped entries and 1
    // node comes the map: (3,3) and (3,2) take places 1 and 2, while (1,1), eliminated last, takes
    // 5.
    EXPECT_EQ(keep, (std::vector<double>{3, 2, 1, 2, 2, 1, 1, 1, 1, 4, 0, 0, 2, 0, 0, 0, 1, 5, 4, 3,
                                         2, 1}));
    // Each pair is turned so that the earlier pivot is its row, and Jcn holds the later one.
    // Variable 2 goes before 1, so (2,1) keeps column 1; likewise (3,2) keeps 2.
    EXPECT_EQ(ints(r.outputs[1]), (std::vector<double>{1, 1, 2, 2, 3}));
    EXPECT_EQ(r.outputs[2].scalarValue(), 0);
    EXPECT_EQ(ints(r.outputs[3]), (std::vector<double>{21, 19}));
    EXPECT_EQ(r.outputs[0].rows(), 22);
    EXPECT_EQ(r.outputs[0].cols(), 1);
}

// The warnings combine by addition: a surplus gives 1, empty rows give 4, both give 5. A duplicate
// turns 5 into 7 but alone leaves the status at 0, so there only the number of details reveals it.
TEST(AnalyseModule, StatusAndDetailsTable) {
    // Diagonal n x n with ne = n: success, one node per variable.
    {
        const int n = 6;
        std::vector<int> idx;
        for (int i = 0; i < n; ++i) idx.push_back(i);
        CallResult r = analyseCall({Array::scalar(n),
                                    ldltest::hostArray(ldltest::fromTriplets(n, n, idx, idx, std::vector<double>(n, 1))),
                                    Array::row({6, 6, 1, 0, 5, 1, 4})});
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(r.outputs[2].scalarValue(), 0);
        EXPECT_EQ(r.outputs[3].numel(), 2u);
        // The slot after the dropped-entry count, here keep[31], holds the number of nodes.
        EXPECT_EQ(r.outputs[0].values()[5 * n + 1], n);
    }
    // More ne than lower entries: warning 1 with the surplus.
    {
        CallResult r = analyseCall({Array::scalar(8), tridiag3()});
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(r.outputs[2].scalarValue(), 1);
        EXPECT_EQ(ints(r.outputs[3]), (std::vector<double>{3}));
        std::vector<double> jcn = ints(r.outputs[1]);
        EXPECT_EQ(jcn.size(), 8u);
        // Slots past the five real entries are filled with 0, which cannot be mistaken for an
        // index because indices start at 1.
        EXPECT_EQ(jcn[5], 0);
    }
    // A stored row index repeated in a column: a duplicate, reported as 0
    // with three details.
    {
        // The raw column pointers give column 0 the rows 0, 1, 1. The repeated entry still counts
        // towards ne, hence 4 rather than 3.
        Array A = Array::sparse(2, 2, {0, 3, 4}, {0, 1, 1, 1}, {1, 1, 1, 1});
        CallResult r = analyseCall({Array::scalar(4), A});
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(r.outputs[2].scalarValue(), 0);
        std::vector<double> d = ints(r.outputs[3]);
        ASSERT_EQ(d.size(), 3u);
        EXPECT_EQ(d[2], 1);
    }
    // Only the strict upper triangle: no pair, every row empty: 5 with
    // details ne and n.
    {
        Array A = ldltest::hostArray(ldltest::fromTriplets(3, 3, {0, 0, 1}, {1, 2, 2}, {1, 1, 1}));
        CallResult r = analyseCall({Array::scalar(3), A});
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(r.outputs[2].scalarValue(), 5);
        EXPECT_EQ(ints(r.outputs[3]), (std::vector<double>{3, 3}));
        EXPECT_EQ(ints(r.outputs[1]), (std::vector<double>{0, 0, 0}));
    }
    // The upper triangle with the diagonal yields only the diagonal.
    {
        // Entry (0,1) lies above the diagonal and is not counted, so ne = 2 leaves neither a
        // shortage nor a surplus.
        Array A = ldltest::hostArray(ldltest::fromTriplets(2, 2, {0, 0, 1}, {0, 1, 1}, {1, 1, 1}));
        CallResult r = analyseCall({Array::scalar(2), A});
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(r.outputs[2].scalarValue(), 0);
        EXPECT_EQ(ints(r.outputs[1]), (std::vector<double>{1, 2}));
    }
    // An empty row and a surplus entry: 5; plus a duplicate: 7.
    {
        // Column 0 stores row 0 twice, variable 2 has no entry, and ne = 4 exceeds the three
        // stored entries by one, so each of the three details is 1.
        Array A = Array::sparse(3, 3, {0, 2, 2, 3}, {0, 0, 2}, {1, 1, 1});
        CallResult r = analyseCall({Array::scalar(4), A});
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(r.outputs[2].scalarValue(), 7);
        EXPECT_EQ(ints(r.outputs[3]), (std::vector<double>{1, 1, 1}));
        Array B = ldltest::hostArray(ldltest::fromTriplets(3, 3, {0, 2}, {0, 2}, {1, 1}));
        r = analyseCall({Array::scalar(2), B});
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(r.outputs[2].scalarValue(), 4);
        EXPECT_EQ(ints(r.outputs[3]), (std::vector<double>{1}));
    }
    // A given order cannot come from the host: keep starts at zero, -5 at 1.
    {
        // The fourth control, 1, asks for a given order. The call itself still succeeds: a failed
        // analysis is reported through a negative status, unlike a bad argument, and keep retains
        // its full length. A column vector is accepted for ICNTL as well as a row.
        CallResult r = analyseCall({Array::scalar(5), tridiag3(), Array::column({6, 6, 1, 1, 5, 5, 4})});
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(r.outputs[2].scalarValue(), -5);
        EXPECT_EQ(ints(r.outputs[3]), (std::vector<double>{1}));
        EXPECT_EQ(r.outputs[0].numel(), 22u);
    }
    // ne = 0 and the empty matrix: -2 and -1, no details.
    {
        CallResult r = analyseCall({Array::scalar(0), tridiag3()});
        // ne = 0 is smaller than the 5 lower entries
        EXPECT_FALSE(r.ok);
        // Here n and ne are both 0, and the status shows that n is judged first: -1, not -2. keep
        // shrinks to its two counters.
        Array empty = Array::sparse(0, 0, {0}, {});
        r = analyseCall({Array::scalar(0), empty});
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(r.outputs[2].scalarValue(), -1);
        EXPECT_EQ(r.outputs[3].numel(), 0u);
        EXPECT_EQ(r.outputs[0].numel(), 2u);
        Array zero = Array::sparse(2, 2, {0, 0, 0}, {});
        // A fractional ne is accepted and cut down to a whole number: 0.7 acts as 0, which gives
        // -2 and an empty Jcn.
        r = analyseCall({Array::scalar(0.7), zero});
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(r.outputs[2].scalarValue(), -2);
        EXPECT_EQ(r.outputs[1].numel(), 0u);
    }
}

TEST(AnalyseModule, AnyControlsStayInsideTheArrays) {
    const Array A = ldltest::hostArray(ldltest::laplacian2d(6));
    const double inf = INFINITY, nan = std::numeric_limits<double>::quiet_NaN();
    // The pattern is symmetric with a full diagonal of 36, so adding 36 to the stored count and
    // halving gives the lower triangle exactly. One more would already change the expected status
    // from 0 to 1.
    const int ne = (A.jc().back() + 36) / 2;
    // No row has 1 as its fourth value, since that would request a given order and end in -5. NaN,
    // infinities and values far beyond the integer range must all be turned into usable controls.
    for (const std::vector<double>& c :
         std::vector<std::vector<double>>{{0, 0, 0, 0, 0, 0, 0},
                                          {-1, -1, -1, -1, -1, -1, -1},
                                          {nan, nan, nan, nan, nan, nan, nan},
                                          {inf, inf, inf, inf, inf, inf, inf},
                                          {-inf, -inf, -inf, -inf, -inf, -inf, -inf},
                                          {1e300, 1e300, 1e300, 2, 1e18, 1e18, 1e300},
                                          {6, 6, 1, 2, 1, 1000, 4}}) {
        CallResult r = analyseCall({Array::scalar(ne), A, Array::row(c)});
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(r.outputs[2].scalarValue(), 0);
    }
}

TEST(AnalyseModule, FailingAllocationReleasesEverything) {
    const Array A = ldltest::hostArray(ldltest::laplacian2d(5));
    const int ne = (A.jc().back() + 25) / 2;
    // Injection is switched off for this first run, whose allocation count sets the range of the
    // loop below.
    ldlbox::host::failCallocAt(0);
    CallResult ok = analyseCall({Array::scalar(ne), A});
    ASSERT_TRUE(ok.ok);
    const long allocations = ldlbox::host::callocCount();
    ASSERT_GT(allocations, 0);
    // Every allocation of the call fails once in turn, so each exit path has to give back what was
    // obtained before it.
    for (long k = 1; k <= allocations; ++k) {
        // The baseline is taken anew in each round, before the failure is armed. Arrays still held
        // by A and ok appear in both readings and cancel out.
        const long blocks = ldlbox::host::liveBlocks(), arrays = ldlbox::host::liveArrays();
        ldlbox::host::failCallocAt(k);
        CallResult r = analyseCall({Array::scalar(ne), A});
        // Disarm before the checks so that the injected failure cannot carry over into later
        // calls.
        ldlbox::host::failCallocAt(0);
        EXPECT_FALSE(r.ok) << k;
        EXPECT_EQ(ldlbox::host::liveBlocks(), blocks) << k;
        EXPECT_EQ(ldlbox::host::liveArrays(), arrays) << k;
    }
}
