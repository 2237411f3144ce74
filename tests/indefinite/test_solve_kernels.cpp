// Solve passes mfcd / mfqd / mfrd on hand-built factor arrays, checked
// against dense solves of the matrices the factors represent.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "mfsolve.h"
#include "matrices.h"
#include "solve_fixture.h"

using namespace ldltest;

namespace {

constexpr mfint kLoops = 1000;  // ICNTL(7) above every block: loop paths only
constexpr mfint kBlas = 0;      // every block through BLAS

using ldltest::randomVector;

// The largest absolute difference divided by the largest absolute entry of y, so y is the
// reference and tiny components are not judged by their own size. When y is all zero, or both are
// empty, the absolute difference is returned instead of dividing by zero. y must be at least as
// long as x.
double maxRelDiff(const std::vector<double>& x, const std::vector<double>& y) {
    double d = 0, s = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        d = std::max(d, std::fabs(x[i] - y[i]));
        s = std::max(s, std::fabs(y[i]));
    }
    return s == 0 ? d : d / s;
}

// The three 2x2 examples of the storage format: every word and real given.
struct TwoByTwo {
    const char* name;
    std::vector<double> a;
    std::vector<mfint> iw;
    std::vector<double> A;  // column-major
};

std::vector<TwoByTwo> twoByTwoCases() {
    // det is the determinant of the full2x2 matrix [1e-8 1; 1 2e-8]. The index list names variable
    // 2 before variable 1, so the first stored real is entry (2,2) of the inverse, d2 / det, and
    // d1 / det follows. The off-diagonal -1 / det sits at a(4), the position iw(1) gives, behind
    // the three reals of the block.
    const double d1 = 2e-8, d2 = 1e-8, det = d1 * d2 - 1.0;
    return {
        {"tile", {0.5, -0.25, 0.0}, {4, 3, 1, -2, 2, 0, -2, -1}, {1, 2, 2, 0}},
        {"oxo", {0.5, 0.0, 0.0}, {4, 3, 1, -2, -2, 0, 0, -2, -1}, {0, 2, 2, 0}},
        {"full2x2", {d2 / det, 0.0, d1 / det, -1.0 / det}, {4, 4, 1, 2, 2, -2, -1}, {1e-8, 1, 1, 2e-8}},
    };
}

}  // namespace

TEST(IndefiniteSolve, TwoByTwoFormatExamples) {
    for (const TwoByTwo& c : twoByTwoCases()) {
        SCOPED_TRACE(c.name);
        Factors F;
        F.n = 2;
        F.a = c.a;
        F.iw = c.iw;
        F.A = c.A;
        EXPECT_EQ(check(F), MFCHK_OK);
        const std::vector<double> b = {0.75, -1.25};
        // x = A^-1 b from the explicit 2x2 inverse.
        const double det = c.A[0] * c.A[3] - c.A[1] * c.A[2];
        // For the tile case det = 1*0 - 2*2 = -4, so x = (2.5 / -4, -2.75 / -4) = (-0.625,
        // 0.6875), and A x gives back (0.75, -1.25).
        const std::vector<double> x = {(c.A[3] * b[0] - c.A[2] * b[1]) / det,
                                       (c.A[0] * b[1] - c.A[1] * b[0]) / det};
        for (mfint t : {kLoops, kBlas, mfint{4}, mfint{-3}}) {
            std::vector<double> got = solve(F, b, t);
            EXPECT_LT(maxRelDiff(got, x), 1e-14) << "ICNTL(7) = " << t;
        }
    }
}

TEST(IndefiniteSolve, NoFactorsLeavesRhsUnchanged) {
    // What a factorization that eliminated nothing stores.
    Factors F;
    F.n = 5;
    F.a = {};
    // A header with no records: iw(1) - 1 = 0 reals are used and iw(3) = 0 blocks follow.
    F.iw = {1, 0, 0};
    EXPECT_EQ(check(F), MFCHK_OK);
    std::vector<double> b = randomVector(5, 3);
    // 0.0 == -0.0 holds, so comparing the vectors alone would miss a lost sign. The signbit loop
    // below catches a pass that adds 0.0 to an entry it should leave alone.
    b[2] = -0.0;
    std::vector<double> x = solve(F, b, 4);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(std::signbit(x[i]), std::signbit(b[i]));
    EXPECT_EQ(x, b);
}

namespace {

struct Case {
    const char* name;
    std::vector<Block> blocks;
    bool negateOthers = false;
};

// Every block kind on both sides of the default threshold ICNTL(7) = 4, the
// empty-rectangle cases and a structured node continued by a full block.
std::vector<Case> cases() {
    // full takes its pivot sizes and then the number of trailing variables, so full({2, 1}, 5)
    // spans 8 columns. tile and oxo take h pairs and then the trailing count: tile(3, 5, 2) spans
    // 2*3 + 5 = 11. Each list ends with a block that has no trailing variables, since no later
    // block is there to eliminate them.
    return {
        {"one 1x1", {full({1}, 0)}},
        {"diagonal", {full({1}, 0), full({1}, 0), full({1}, 0), full({1}, 0)}},
        {"full 1x1 small", {full({1, 1, 1}, 4), full({1, 1}, 3), full({1, 1, 1}, 0)}},
        {"full 1x1 large", {full({1, 1, 1, 1, 1, 1, 1}, 6), full({1, 1, 1, 1, 1, 1}, 0)}},
        {"full 2x2 only", {full({2}, 0)}},
        {"full mixed small", {full({2, 1}, 5), full({1, 2}, 2), full({2}, 0)}},
        {"full mixed large",
         {full({1, 2, 2, 1, 2}, 7), full({2, 2, 1}, 4), full({1, 2, 1}, 0)}},
        {"full adjacent pairs", {full({2, 2, 2}, 3), full({1, 1, 1}, 0)}},
        {"tile h=1 k=0", {tile(1, 0)}},
        {"tile h=1", {tile(1, 3, 1), full({1, 1, 1}, 0)}},
        {"tile h=3", {tile(3, 5, 2), full({1, 2, 1, 1}, 0)}},
        {"tile h=6 large", {tile(6, 6, 2), full({1, 1, 1, 1, 1, 1}, 0)}},
        {"tile R2 empty", {tile(2, 3, 3), tile(6, 4, 4), full({1, 1, 1, 1}, 0)}},
        {"tile k=0 large", {tile(5, 0)}},
        {"oxo h=1 k=0", {oxo(1, 0)}},
        {"oxo h=2", {oxo(2, 4, 1, 1), full({2, 1, 1}, 0)}},
        {"oxo h=5 large", {oxo(5, 6, 2, 1), full({1, 2, 1, 2}, 0)}},
        {"oxo R1 empty", {oxo(2, 3, 3, 0), oxo(5, 4, 4, 0), full({1, 1, 1, 1}, 0)}},
        {"oxo R1 and R2 split", {oxo(3, 4, 2, 2), oxo(6, 4, 1, 3), full({2, 2}, 0)}},
        {"tile then full of one node", {tile(2, 5, 1, 2), full({1, 1}, 0), full({1, 1, 1}, 0)}},
        {"oxo then full of one node",
         {oxo(6, 9, 2, 1, 5), full({1, 2, 1, 1}, 0), full({1, 1, 1, 1}, 0)}},
        {"mixed chain",
         {full({1, 2}, 6), tile(2, 5, 1), oxo(1, 4, 1, 1), full({1, 1, 1, 1, 1, 2}, 6),
          tile(5, 4, 2, 3), full({2, 1}, 0), oxo(5, 3, 1, 1), full({1, 1, 1}, 0)}},
        {"others negated", {tile(2, 4, 1), oxo(1, 3, 1, 1), full({1, 2, 1}, 0)}, true},
    };
}

}  // namespace

TEST(IndefiniteSolve, HandBuiltFactorsMatchDenseSolve) {
    // The seed runs on across cases and repetitions, so no two factor sets share one, and the
    // trace names the seed that reproduces a failure.
    unsigned seed = 11;
    for (const Case& c : cases()) {
        for (int rep = 0; rep < 3; ++rep, ++seed) {
            SCOPED_TRACE(std::string(c.name) + " seed " + std::to_string(seed));
            Factors F = makeFactors(c.blocks, seed, c.negateOthers);
            // The kernels index through iw, so a malformed set has to stop the test before any
            // solve.
            ASSERT_EQ(check(F), MFCHK_OK);
            const std::vector<double> b = randomVector(F.n, seed + 1000);
            const std::vector<double> ref = denseSolve(F.A, b, F.n);
            const std::vector<double> loops = solve(F, b, kLoops);
            const std::vector<double> blas = solve(F, b, kBlas);
            const std::vector<double> dflt = solve(F, b, 4);
            const std::vector<double> neg = solve(F, b, -1);
            // The residual bound is tight because a backward stable solve keeps it small whatever
            // the conditioning. The comparison with the dense solution below is looser, as there
            // rounding errors are amplified by the condition of A.
            EXPECT_LT(scaledResidual(F.A, loops, b, F.n), 1e-14);
            EXPECT_LT(scaledResidual(F.A, blas, b, F.n), 1e-14);
            EXPECT_LT(maxRelDiff(loops, ref), 1e-10);
            // Both paths compute the same quantities; only the BLAS
            // accumulation order may differ.
            EXPECT_LT(maxRelDiff(blas, loops), 1e-13);
            EXPECT_LT(maxRelDiff(dflt, loops), 1e-13);
            EXPECT_EQ(neg, blas);  // ICNTL(7) <= 0: every block on the BLAS path
        }
    }
}

TEST(IndefiniteSolve, ForwardPassRecordsBlockPositions) {
    Factors F = makeFactors({tile(2, 4, 1), full({1, 2}, 3), oxo(1, 2, 1, 0), full({1, 1}, 0)}, 5);
    const mfint n = F.n, la = static_cast<mfint>(F.a.size()), liw = static_cast<mfint>(F.iw.size());
    std::vector<double> w(F.n), rhs = randomVector(F.n, 9);
    // The fill value -7 cannot be a position in iw, so an entry the pass leaves alone stays
    // recognisable.
    std::vector<mfint> iw1(F.n, -7);
    mfint icntl[7] = {6, 6, 1, 0, 5, 5, 4};
    mfqd(&n, F.a.data(), &la, F.iw.data(), &liw, w.data(), rhs.data(), iw1.data(), icntl);
    // Records: tile (3 words + 8 indices), full (2 + 6), oxo (4 + 4), full.
    EXPECT_EQ(iw1[0], 4);
    // Positions are 1-based and the header takes iw(1..3), so the first record starts at 4. Adding
    // each record's length gives 4 + 11 = 15, then 15 + 8 = 23, then 23 + 8 = 31.
    EXPECT_EQ(iw1[1], 4 + 3 + 8);
    EXPECT_EQ(iw1[2], 4 + 3 + 8 + 2 + 6);
    EXPECT_EQ(iw1[3], 4 + 3 + 8 + 2 + 6 + 4 + 4);
    // Four blocks fill four entries; the fifth must keep its fill value.
    EXPECT_EQ(iw1[4], -7);
}
