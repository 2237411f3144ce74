// The indefinite chain through the loader: ldlanalyse -> ldlnumeric ->
// ldlsubst on random indefinite matrices, KKT systems, matrices that force
// delayed pivots and a 2-D Laplacian, checked against a dense solve.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "hostapi.h"
#include "solve_fixture.h"
#include "testutil.h"

using ldlbox::Array;
using ldltest::Csc;
using ldltest::Neighbours;
using ldltest::randomIndefinite;

namespace {

// Looks for each of the three module files by trying to open it. One that cannot be opened makes
// the result false, and the test then skips instead of failing on its first call.
bool chainBuilt() {
    for (const char* m : {"ldlanalyse", "ldlnumeric", "ldlsubst"})
        if (!std::ifstream(ldlbox::modulePath(m)).good()) return false;
    return true;
}

// What the factorization hands to the solve: its real array, its integer array and its status. The
// status stays at -99 when factorize returns early, so the caller's check for 0 fails before the
// empty arrays are used.
struct Factored {
    Array a, iw;
    int status = -99;
};

// Analysis and factorization; cntl empty: the defaults of ldlnumeric.
Factored factorize(const Csc& A, const std::vector<double>& cntl = {}) {
    // Counts the entries on and below the diagonal, although the whole matrix is passed along with
    // the count. A full symmetric 2x2 matrix stores 4 entries and gives ne = 3.
    int ne = 0;
    for (int j = 0; j < A.n; ++j)
        for (int k = A.colptr[j]; k < A.colptr[j + 1]; ++k) ne += A.rowind[k] >= j;
    auto an = ldltest::call("ldlanalyse", 4, {Array::scalar(ne), ldltest::hostArray(A)});
    EXPECT_TRUE(an.ok) << an.error;
    Factored f;
    if (!an.ok) return f;
    const double st = an.outputs[2].scalarValue();
    EXPECT_TRUE(st == 0 || st == 4) << "ldlanalyse status " << st;
    const std::vector<double> info = an.outputs[3].values();
    // EXPECT_GE records a failure but does not leave the function, so the plain return after it is
    // what keeps info[0] and info[1] in range.
    EXPECT_GE(info.size(), 2u);
    if (info.size() < 2) return f;
    // Packs the analysis for ldlnumeric: outputs 0 and 1 go through unchanged, and the first two
    // info values become the scalars La and Liw.
    Array lsymb = Array::structure({{"keep", an.outputs[0]},
                                    {"Jcn", an.outputs[1]},
                                    {"La", Array::scalar(info[0])},
                                    {"Liw", Array::scalar(info[1])}});
    std::vector<Array> args = {ldltest::hostArray(A), lsymb};
    // The third argument is left out, not passed empty, when the defaults are wanted.
    if (!cntl.empty()) args.push_back(Array::column(cntl));
    auto nf = ldltest::call("ldlnumeric", 3, args);
    EXPECT_TRUE(nf.ok) << nf.error;
    if (!nf.ok) return f;
    f.a = nf.outputs[0];
    f.iw = nf.outputs[1];
    f.status = static_cast<int>(nf.outputs[2].scalarValue());
    return f;
}

// Solves with the stored factors. t goes in as the seventh control value, the one the messages
// call ICNTL(7), while the other six stay fixed. A failed call is recorded here and yields NaNs in
// the length of b, so the caller can still index the result.
std::vector<double> subst(const Factored& f, const std::vector<double>& b, double t) {
    auto r = ldltest::call("ldlsubst", 1, {f.a, f.iw, Array::column(b),
                                           Array::column({6, 6, 1, 0, 5, 5, t})});
    EXPECT_TRUE(r.ok) << r.error;
    return r.ok ? r.outputs[0].values() : std::vector<double>(b.size(), NAN);
}

using ldltest::kkt;  // [H B'; B 0], inertia (nh, nc, 0)

// Tiny diagonal under O(1) couplings: with a threshold of 0.5 the 1x1
// pivots fail, and pivots are delayed or taken as 2x2.
Csc tinyDiagonal(int n, unsigned seed) {
    Csc A = randomIndefinite(n, 0.05, seed, 2.0, Neighbours::unitPath);
    // A seed one higher than the matrix's own keeps these draws apart from those that built it.
    // Only diagonal entries already stored are overwritten, with magnitudes up to 1e-10. A
    // diagonal entry has no mirror image, so symmetry is kept.
    std::mt19937 gen(seed + 1);
    std::uniform_real_distribution<double> v(-1.0, 1.0);
    for (int j = 0; j < n; ++j)
        for (int k = A.colptr[j]; k < A.colptr[j + 1]; ++k)
            if (A.rowind[k] == j) A.values[k] = 1e-10 * v(gen);
    return A;
}

}  // namespace

TEST(IndefiniteChain, SolvesMatchDenseSolve) {
    if (!chainBuilt()) GTEST_SKIP() << "ldlanalyse or ldlnumeric not built";
    struct Case {
        std::string name;
        Csc A;
        std::vector<double> cntl;
    };
    std::vector<Case> cases = {
        {"random indefinite n=1", randomIndefinite(1, 0.0, 1, 2.0, Neighbours::unitPath), {}},
        {"random indefinite n=12", randomIndefinite(12, 0.2, 2, 2.0, Neighbours::unitPath), {}},
        {"random indefinite n=80", randomIndefinite(80, 0.05, 3, 2.0, Neighbours::unitPath), {}},
        {"random indefinite n=150", randomIndefinite(150, 0.03, 4, 2.0, Neighbours::unitPath), {}},
        {"KKT 30+10", kkt(30, 10, 5), {}},
        {"KKT 120+50", kkt(120, 50, 6), {}},
        {"KKT threshold 0.5", kkt(60, 30, 7), {0.5, 0.0}},
        {"tiny diagonal, delayed pivots", tinyDiagonal(90, 8), {0.5, 0.0}},
        {"2-D Laplacian", ldltest::laplacian2d(15), {}},
    };
    // n = 1: a single nonzero diagonal entry.
    cases[0].A = ldltest::fromTriplets(1, 1, {0}, {0}, {-3.0});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int n = c.A.n;
        const std::vector<double> A = ldltest::dense(c.A);
        Factored f = factorize(c.A, c.cntl);
        // Fatal on purpose, since the solves below need usable factors. A failure here ends the
        // whole test, so later cases do not run.
        ASSERT_EQ(f.status, 0);
        std::vector<double> b(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i) b[i] = std::sin(1.0 + i);
        const std::vector<double> ref = ldltest::denseSolve(A, b, n);
        std::vector<std::vector<double>> xs;
        // The same factors are solved at three control values. The results are kept in this order,
        // so xs[0] belongs to 0 and xs[2] to 1e9, the pair compared after the loop.
        for (double t : {0.0, 4.0, 1e9}) {
            std::vector<double> x = subst(f, b, t);
            // ldlnumeric's default threshold 1e-5 allows element growth:
            // residuals of a few hundred eps are expected there.
            EXPECT_LT(ldltest::scaledResidual(A, x, b, n), c.cntl.empty() ? 1e-12 : 1e-13)
                << "ICNTL(7) " << t;
            // d is the largest error against the dense solution and s its largest component, so
            // the bound is relative to the size of the whole vector: s = 2 allows 2e-8. Small
            // components are not held to their own relative accuracy.
            double d = 0, s = 0;
            for (int i = 0; i < n; ++i) {
                d = std::max(d, std::fabs(x[i] - ref[i]));
                s = std::max(s, std::fabs(ref[i]));
            }
            EXPECT_LE(d, 1e-8 * s) << "ICNTL(7) " << t;
            xs.push_back(x);
        }
        // The 1 + |x| factor makes the tolerance absolute near zero and relative for large values:
        // 1e-10 at x = 0, 1e-9 at |x| = 9.
        for (int i = 0; i < n; ++i) EXPECT_NEAR(xs[0][i], xs[2][i], 1e-10 * (1 + std::fabs(xs[2][i])));
        // A sparse b with no entries gives 0.
        auto z = ldltest::call("ldlsubst", 1, {f.a, f.iw, Array::sparse(n, 1, {0, 0}, {}, {})});
        // Must hold before outputs[0] is read. The column pointers {0, 0} describe one column
        // without entries, and the comparison with 0.0 also accepts a negative zero.
        ASSERT_TRUE(z.ok) << z.error;
        for (double v : z.outputs[0].values()) EXPECT_EQ(v, 0.0);
    }
}
