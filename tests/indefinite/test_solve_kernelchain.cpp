// The solve on real factors: the analysis (mfad) and factorization (mfbd)
// kernels factor a matrix, mfchk must accept what they store, and mfcd must
// solve with it to a small residual on both paths.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "mfanalyse.h"
#include "mffactor.h"
#include "mfsolve.h"
#include "solve_fixture.h"
#include "testutil.h"

using ldltest::Csc;
using ldltest::Neighbours;
using ldltest::randomIndefinite;

namespace {

// Result of factorReal. a and iw keep the full length of the final workspaces, not just the part
// the factors fill. istats is shared by both kernels, the second writing over what the first left.
// A status of -99 means no kernel result was stored.
struct Real {
    mfint n = 0;
    std::vector<double> a;
    std::vector<mfint> iw;
    mfint status = -99;
    mfint istats[24] = {};
};

// Analysis and factorization as the two entry points drive them: lower
// triangle entries in column order, workspaces enlarged by 1.2 on -3 / -4.
Real factorReal(const Csc& A, double threshold) {
    Real R;
    mfint n = A.n;
    R.n = n;
    std::vector<mfint> irn, jcn;
    std::vector<double> vals;
    for (int j = 0; j < A.n; ++j)
        for (int k = A.colptr[j]; k < A.colptr[j + 1]; ++k)
            if (A.rowind[k] >= j) {
                // The kernels take 1-based indices, hence the + 1 on both. Going through the
                // columns in order also puts vals in the column order that the factorization is
                // given.
                irn.push_back(A.rowind[k] + 1);
                jcn.push_back(j + 1);
                vals.push_back(A.values[k]);
            }
    mfint ne = static_cast<mfint>(vals.size());
    double CNTL[2];
    mfint ICNTL[7];
    // mfid fills in both control arrays, so the case's threshold has to be set after it or it
    // would be overwritten.
    mfid(CNTL, ICNTL);
    CNTL[0] = threshold;
    std::vector<mfint> keep(static_cast<std::size_t>(5 * n + ne + 2));
    // First guess with a fifth to spare, truncated to an integer: n = 1 and ne = 1 give 1.2 * 11 =
    // 13.2, so 13 words. The loop below corrects a guess that is too small.
    mfint liw = static_cast<mfint>(1.2 * static_cast<double>(5 * n + 2 * ne + 4));
    std::vector<mfint> iw(static_cast<std::size_t>(liw));
    double rstats[4] = {};
    mfint* ist = R.istats;
    // Repeats the analysis while it reports -3, each time sizing iw from the length in ist[1] plus
    // a fifth. Any other status ends the loop.
    for (;;) {
        mfad(&n, &ne, irn.data(), jcn.data(), iw.data(), &liw, keep.data(), ICNTL, rstats, ist);
        if (ist[0] != -3) break;
        liw = static_cast<mfint>(1.2 * static_cast<double>(ist[1]));
        iw.assign(static_cast<std::size_t>(liw), 0);
    }
    // A negative status is final: it is returned with a and iw empty. Zero and positive ones go on
    // to the factorization.
    if (ist[0] < 0) {
        R.status = ist[0];
        return R;
    }
    // Both lengths have to be taken now, because mfbd receives the same ist array and writes its
    // own results there.
    mfint la = ist[5];
    liw = ist[6];
    std::vector<double> a;
    std::vector<mfint> iwork(static_cast<std::size_t>(2 * n + 2));
    // Sizes a to the current la, with the matrix entries in front and zeros behind. It captures by
    // reference, so a changed la takes effect on the next call. la must be at least ne, or the
    // copy would run past the end of a.
    auto refill = [&]() {
        a.assign(static_cast<std::size_t>(la), 0.0);
        std::copy(vals.begin(), vals.end(), a.begin());
    };
    refill();
    iw.assign(static_cast<std::size_t>(liw), 0);
    for (;;) {
        mfbd(&n, &ne, jcn.data(), a.data(), &la, iw.data(), &liw, keep.data(), CNTL, ICNTL,
             iwork.data(), rstats, ist);
        // a is both the input matrix and the place where the factors are built, so an attempt that
        // ran short may have overwritten entries. It is therefore refilled even though only iw was
        // too small.
        if (ist[0] == -3) {
            liw = static_cast<mfint>(1.2 * static_cast<double>(ist[1]));
            iw.assign(static_cast<std::size_t>(liw), 0);
            refill();
        } else if (ist[0] == -4) {
            // la has to be raised before refill, which takes the new size from it.
            la = static_cast<mfint>(1.2 * static_cast<double>(ist[1]));
            refill();
        } else {
            break;
        }
    }
    R.status = ist[0];
    R.a = a;
    R.iw = iw;
    return R;
}

using ldltest::kkt;  // [H B'; B 0], inertia (nh, nc, 0)

}  // namespace

// Each matrix goes through factorReal, then mfchk, then two solves. The checker's acceptance is a
// fatal assertion, so mfcd is not run on records it refused.
TEST(IndefiniteSolveOnRealFactors, CheckerAcceptsAndSolveIsAccurate) {
    struct Case {
        std::string name;
        Csc A;
        double threshold;
    };
    // The 2x2 cases differ in their diagonals: the tile has one entry and one structural zero, the
    // oxo has none, and the full one has two entries that are tiny beside the coupling of 1.
    const std::vector<Case> cases = {
        {"1x1", ldltest::fromTriplets(1, 1, {0}, {0}, {-2.0}), 1e-5},
        {"tile 2x2", ldltest::fromTriplets(2, 2, {0, 1, 0}, {0, 0, 1}, {1.0, 2.0, 2.0}), 1e-5},
        {"oxo 2x2", ldltest::fromTriplets(2, 2, {1, 0}, {0, 1}, {2.0, 2.0}), 1e-5},
        {"full 2x2", ldltest::fromTriplets(2, 2, {0, 1, 0, 1}, {0, 0, 1, 1}, {1e-8, 1.0, 1.0, 2e-8}), 1e-5},
        {"random 30", randomIndefinite(30, 0.15, 1, 2.0, Neighbours::drawn), 1e-5},
        {"random 120", randomIndefinite(120, 0.04, 2, 2.0, Neighbours::drawn), 1e-5},
        {"random 120, threshold 0.1", randomIndefinite(120, 0.04, 3, 2.0, Neighbours::drawn), 0.1},
        {"tiny diagonal, threshold 0.5", randomIndefinite(100, 0.05, 4, 1e-9, Neighbours::drawn), 0.5},
        {"KKT 40+20", kkt(40, 20, 5), 1e-5},
        {"KKT 150+70", kkt(150, 70, 6), 1e-5},
        {"KKT 100+50, threshold 0.5", kkt(100, 50, 7), 0.5},
        {"2-D Laplacian", ldltest::laplacian2d(14), 1e-5},
    };
    // Totals over all cases, since a single matrix need not produce all three kinds.
    mfint tiles = 0, oxos = 0, fulls = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Real R = factorReal(c.A, c.threshold);
        ASSERT_EQ(R.status, 0);
        // la and liw are whole workspace lengths, so the checker also has to accept unused space
        // behind the factors.
        const mfint n = R.n, la = static_cast<mfint>(R.a.size()), liw = static_cast<mfint>(R.iw.size());
        std::vector<mfint> iw1(static_cast<std::size_t>(n));
        mfint status = 1, where = -1;
        mfchk(&n, &la, R.iw.data(), &liw, iw1.data(), &status, &where);
        ASSERT_EQ(status, MFCHK_OK) << "at iw(" << where << ")";
        tiles += R.istats[19];
        oxos += R.istats[20];
        fulls += R.istats[21];
        EXPECT_EQ(R.iw[1], R.istats[15]);  // iw(2) = reals holding the factors
        const std::vector<double> A = ldltest::dense(c.A);
        std::vector<double> b(static_cast<std::size_t>(n));
        for (mfint i = 0; i < n; ++i) b[i] = std::cos(0.5 + 1.7 * static_cast<double>(i));
        ldltest::Factors F;
        F.n = static_cast<int>(n);
        F.a = R.a;
        F.iw = R.iw;
        // The last argument selects the path: 1000 for the loops, 0 for BLAS. Both solves use the
        // same F and b, so a difference between them comes from the solve and not from the
        // factorization.
        std::vector<double> loops = ldltest::solve(F, b, 1000), blas = ldltest::solve(F, b, 0);
        EXPECT_LT(ldltest::scaledResidual(A, loops, b, F.n), 1e-13);
        EXPECT_LT(ldltest::scaledResidual(A, blas, b, F.n), 1e-13);
        // Besides each having a small residual, the two solutions must agree entry by entry,
        // within 1e-10 near zero and in proportion to the value for large entries.
        for (mfint i = 0; i < n; ++i) EXPECT_NEAR(loops[i], blas[i], 1e-10 * (1 + std::fabs(loops[i])));
    }
    // The cases reach every kind of 2x2 pivot.
    EXPECT_GT(tiles, 0);
    // Without these counts the test could pass while a pivot kind had silently dropped out of the
    // cases, leaving its solve code unexercised.
    EXPECT_GT(oxos, 0);
    EXPECT_GT(fulls, 0);
}
