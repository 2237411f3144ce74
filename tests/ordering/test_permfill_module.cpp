// The permfill module through the loader: argument checks in order, results,
// release of every block on every exit, inputs left alone.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ordering_fixture.h"

using ldlbox::Array;
using ldlbox::CallResult;
namespace host = ldlbox::host;
using namespace ldltest;

namespace {

const std::string kNotSymmetric = "X must be structurally symmetric with no repeated entries.";

std::vector<double> permOf(const CallResult& r) {
    return r.outputs.at(0).values();
}

}  // namespace

TEST(PermfillModule, ErrorsInOrder) {
    const Array sq = hostArray(path(4));
    const Array dense = Array::dense(3, 3, std::vector<double>(9, 1.0));
    const Array rect = Array::sparse(2, 3, {0, 1, 2, 2}, {0, 1});
    // Column 0 lists row 1, column 1 does not list row 0.
    const Array unsym = Array::sparse(2, 2, {0, 1, 1}, {1});
    // Row 1 stored twice in column 0 (and twice in column 1's mirror).
    const Array repeated = Array::sparseTriplets(2, 2, {1, 1, 0, 0}, {0, 0, 1, 1});
    // A row index out of range; column starts that decrease.
    const Array badRow = Array::sparse(2, 2, {0, 1, 2}, {0, 5});
    const Array badStarts = Array::sparse(3, 3, {0, 2, 1, 2}, {0, 1});
    struct Case {
        int nlhs;
        std::vector<Array> args;
        std::string error;
    };
    const std::vector<Case> cases = {
        {1, {}, "permfill requires 1 input argument."},
        {2, {}, "permfill requires 1 input argument."},
        {2, {sq}, "permfill generates 1 output argument."},
        {2, {dense}, "permfill generates 1 output argument."},
        {1, {dense}, "Input matrix must be sparse"},
        {1, {Array::scalar(3)}, "Input matrix must be sparse"},
        {1, {rect}, "X should be square."},
        {1, {Array::sparse(2, 3, {0, 1, 1, 1}, {1})}, "X should be square."},
        {1, {badRow}, "X has an invalid sparse structure"},
        {1, {badStarts}, "X has an invalid sparse structure"},
        {1, {unsym}, kNotSymmetric},
        {0, {unsym}, kNotSymmetric},
        {1, {repeated}, kNotSymmetric},
        {1, {Array::sparseTriplets(3, 3, {0, 0, 1}, {0, 0, 1})}, kNotSymmetric},  // repeated diagonal
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        CallResult r = ldltest::call("permfill", cases[i].nlhs, cases[i].args);
        EXPECT_FALSE(r.ok) << "case " << i;
        EXPECT_EQ(r.error, cases[i].error) << "case " << i;
    }
}

TEST(PermfillModule, ReferenceOrderings) {
    struct Case {
        const char* name;
        Array x;
        std::vector<int> perm;
    };
    ldltest::Csc lap = ldltest::laplacian2d(3);  // stored diagonal, values
    const std::vector<Case> cases = {
        {"path 5", hostArray(path(5)), {5, 1, 4, 2, 3}},
        {"complete 4", hostArray(complete(4)), {4, 1, 2, 3}},
        {"arrow 5", hostArray(arrow(5)), {5, 4, 3, 2, 1}},
        {"grid 3x3", hostArray(grid(3, 3)), {9, 7, 3, 1, 8, 2, 6, 4, 5}},
        {"laplacian 3x3", hostArray(lap), {9, 7, 3, 1, 8, 2, 6, 4, 5}},
        {"diagonal 4", hostArray(graph(4, {}, Diagonal::stored)), {4, 3, 2, 1}},
        {"no entries 3", Array::sparse(3, 3, {0, 0, 0, 0}, {}), {3, 2, 1}},
    };
    for (const Case& c : cases) {
        for (int nlhs : {1, 0}) {
            CallResult r = ldltest::call("permfill", nlhs, {c.x});
            ASSERT_TRUE(r.ok) << c.name << ": " << r.error;
            ASSERT_EQ(r.outputs.size(), 1u);
            ASSERT_TRUE(r.outputs[0].valid()) << c.name;  // stored even for nlhs = 0
            EXPECT_FALSE(r.outputs[0].isSparse());
            EXPECT_EQ(r.outputs[0].rows(), static_cast<int>(c.perm.size())) << c.name;
            EXPECT_EQ(r.outputs[0].cols(), 1) << c.name;
            EXPECT_EQ(permOf(r), ldltest::toDoubles(c.perm)) << c.name;
        }
    }
    CallResult r = ldltest::call("permfill", 1, {Array::sparse(0, 0, {0}, {})});
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.outputs[0].rows(), 0);
    EXPECT_EQ(r.outputs[0].cols(), 1);
}

// Values (explicit zeros, signs), stored diagonals and further arguments are
// never looked at; the kernel result on the same pattern is returned.
TEST(PermfillModule, OnlyThePatternCounts) {
    for (unsigned seed = 1; seed <= 12; ++seed) {
        ldltest::Csc a = randomPattern(20 + static_cast<int>(seed) * 7, 0.08, seed, seed % 2 == 0);
        std::vector<double> zeros(a.rowind.size(), 0.0);
        const std::vector<double> expect = ldltest::toDoubles(mmd(a).perm);
        ldltest::Csc z = a;
        z.values = zeros;
        CallResult r1 = ldltest::call("permfill", 1, {hostArray(a)});
        CallResult r2 = ldltest::call("permfill", 1, {hostArray(z), Array::scalar(7), Array::dense(2, 2)});
        ASSERT_TRUE(r1.ok && r2.ok) << r1.error << r2.error;
        EXPECT_EQ(permOf(r1), expect) << seed;
        EXPECT_EQ(permOf(r2), expect) << seed;
    }
}

TEST(PermfillModule, InputUnchanged) {
    ldltest::Csc a = ldltest::randomSymmetric(50, 0.1, 5);
    Array x = hostArray(a);
    Array copy = x.clone();
    CallResult r = ldltest::call("permfill", 1, {x});
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_TRUE(x.sameAs(copy));
}

// The k-th allocation fails, for every k until the call gets through: every
// exit releases every block and every array not handed back.
TEST(PermfillModule, FailingAllocationReleasesEverything) {
    const Array x = hostArray(ldltest::laplacian2d(6));
    const long blocks = host::liveBlocks();
    const long arrays = host::liveArrays();
    int failures = 0;
    for (long k = 1; k < 100; ++k) {
        host::failCallocAt(k);
        CallResult r = ldltest::call("permfill", 1, {x});
        host::failCallocAt(0);
        EXPECT_EQ(host::liveBlocks(), blocks) << k;
        if (r.ok) {
            EXPECT_EQ(host::liveArrays(), arrays + 1) << k;  // the result only
            EXPECT_EQ(r.outputs[0].rows(), 36);
            break;
        }
        EXPECT_EQ(r.error.rfind("Out of memory", 0), 0u) << r.error;
        EXPECT_EQ(host::liveArrays(), arrays) << k;
        ++failures;
    }
    EXPECT_GE(failures, 8);  // pattern (2), symmetry scratch (3), five arrays
    EXPECT_EQ(host::liveArrays(), arrays);
    EXPECT_EQ(host::liveBlocks(), blocks);
}

// More nodes than the old 32767 mark ceiling.  The arrow's leaves are all
// eliminated in one stage, highest first, the hub last.
TEST(PermfillModule, LargeArrowAndGrid) {
    const int na = 40000;
    CallResult r = ldltest::call("permfill", 1, {hostArray(arrow(na))});
    ASSERT_TRUE(r.ok) << r.error;
    std::vector<double> p = permOf(r);
    ASSERT_EQ(p.size(), static_cast<std::size_t>(na));
    for (int k = 0; k < na; ++k) ASSERT_EQ(p[k], na - k);

    r = ldltest::call("permfill", 1, {hostArray(grid(300, 300))});
    ASSERT_TRUE(r.ok) << r.error;
    p = permOf(r);
    std::vector<int> q(p.begin(), p.end());
    EXPECT_TRUE(isPermutation1(q));
}
