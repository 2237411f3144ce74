// The definite chain through the loader: permfill -> structplan ->
// numfactor, on generated and real matrices; L*D*L' against P(perm, perm).
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <random>
#include <string>

#include "hostapi.h"
#include "supernodal_fixture.h"

using ldlbox::Array;
using ldlbox::CallResult;
using ldltest::Csc;

namespace {

// One run of the chain, kept so that residual() can work from it without further calls:
// numfactor's result, the record it was given, and the ordering and pattern read back from that
// record. perm, L.rowind and L.xsuper all count from 0 here, while the record's own perm and
// xsuper count from 1.
struct Chain {
    CallResult out;
    Array record;
    std::vector<int> perm;  // 0-based
    ldltest::SnPattern L;
};

// Orders, analyses and factorizes P, with the exact buffer length.
Chain runChain(const Csc& P, Array pars = Array()) {
    Chain c;
    Array A = ldltest::hostArray(P);
    CallResult ord = ldltest::call("permfill", 1, {A});
    EXPECT_TRUE(ord.ok) << ord.error;
    CallResult sym = ldltest::call("structplan", 2, {A, ord.outputs[0]});
    EXPECT_TRUE(sym.ok) << sym.error;
    EXPECT_EQ(sym.outputs[1].scalarValue(), 0.0);
    c.record = sym.outputs[0];
    Array Lp = c.record.field("L");
    c.L.n = P.n;
    c.L.colptr = Lp.jc();
    c.L.rowind = Lp.ir();
    // The last column pointer is the number of stored entries; rowind is cut to it so that spare
    // room in the array is not taken for pattern.
    c.L.rowind.resize(c.L.colptr.back());
    for (double x : c.record.field("xsuper").values()) c.L.xsuper.push_back(static_cast<int>(x) - 1);
    for (double x : c.record.field("perm").values()) c.perm.push_back(static_cast<int>(x) - 1);
    // The length is computed from the pattern and replaces the tmpsiz that came with the record,
    // so the run below gets no slack.
    const int need = tmpsizRequired(c.L.n, c.L.nsuper(), c.L.xsuper.data(), c.L.colptr.data(), c.L.rowind.data());
    c.record.setField("tmpsiz", Array::scalar(need));
    std::vector<Array> args = {c.record, A};
    if (pars.valid()) args.push_back(pars);
    c.out = ldltest::call("numfactor", 4, args);
    // One entry less must be refused. The clone leaves c.record at the exact length, and args[0]
    // may be replaced because the real run is already done. With need 0 or 1 there is no shorter
    // positive length to try.
    if (need > 1) {
        Array small = c.record.clone();
        small.setField("tmpsiz", Array::scalar(need - 1));
        args[0] = small;
        EXPECT_EQ(ldltest::call("numfactor", 1, args).error, "Insufficient workspace in pnumfactor");
    }
    return c;
}

// max |(L*D*L' - P(perm,perm)) x| / max |P(perm,perm) x| for a random x.
double residual(const Csc& P, const Chain& c) {
    const int n = P.n;
    std::mt19937 gen(11);
    std::uniform_real_distribution<double> u(-1, 1);
    std::vector<double> x(n), y(n, 0.0), z(n, 0.0), ref(n, 0.0);
    for (double& v : x) v = u(gen);
    std::vector<double> pr = c.out.outputs[0].values(), d = c.out.outputs[1].values();
    const std::vector<int>& jc = c.L.colptr;
    const std::vector<int>& ir = c.L.rowind;
    // y = L' x, then y .*= d, then z = L y.
    for (int j = 0; j < n; ++j)
        for (int k = jc[j]; k < jc[j + 1]; ++k) y[j] += pr[k] * x[ir[k]];
    for (int j = 0; j < n; ++j) y[j] *= d[j];
    for (int j = 0; j < n; ++j)
        for (int k = jc[j]; k < jc[j + 1]; ++k) z[ir[k]] += pr[k] * y[j];
    // ref = P(perm, perm) x: entry (i, j) is P(perm[i], perm[j]).
    std::vector<int> inv(n);
    // inv maps an index of P to its place in the factor: perm = (2, 0, 1) gives inv = (1, 2, 0),
    // so row 2 of P lands in row 0.
    for (int k = 0; k < n; ++k) inv[c.perm[k]] = k;
    // Each stored entry is applied once, with no mirrored update, so P has to hold both triangles.
    for (int j = 0; j < n; ++j)
        for (int k = P.colptr[j]; k < P.colptr[j + 1]; ++k) ref[inv[P.rowind[k]]] += P.values[k] * x[inv[j]];
    double e = 0, s = 0;
    for (int i = 0; i < n; ++i) {
        e = std::max(e, std::fabs(z[i] - ref[i]));
        s = std::max(s, std::fabs(ref[i]));
    }
    return e / s;
}

}  // namespace

TEST(NumfactorChain, GeneratedMatrices) {
    struct Case { const char* name; Csc P; };
    std::vector<Case> cases = {
        {"laplacian 20x20", ldltest::laplacian2d(20)},
        {"random n=200", ldltest::randomSymmetric(200, 0.02, 4)},
        {"random n=120 denser", ldltest::randomSymmetric(120, 0.08, 5)},
    };
    for (const Case& k : cases) {
        Chain c = runChain(k.P);
        ASSERT_TRUE(c.out.ok) << k.name << c.out.error;
        // Column pointers (0, 0) mean a sparse column without entries: no pivot may be skipped on
        // these matrices.
        EXPECT_EQ(c.out.outputs[2].jc(), std::vector<int>({0, 0})) << k.name;
        EXPECT_LT(residual(k.P, c), 1e-14) << k.name;
        // The dense rebuild compares entry by entry instead of through one product, at the price
        // of n x n storage. The 20 x 20 grid has 400 unknowns and is left to the residual alone.
        if (k.P.n <= 200) {
            std::vector<double> want = ldltest::dense(ldltest::permuted(k.P, c.perm));
            EXPECT_LT(ldltest::maxAbsDiff(ldltest::rebuild(c.L, c.out.outputs[0].values(), c.out.outputs[1].values()), want),
                      1e-13 * ldltest::maxAbs(want)) << k.name;
        }
    }
}

TEST(NumfactorChain, SharedPositiveDefiniteMatrices) {
    for (const char* name : {"lund_b.mtx", "bcsstk20.mtx", "bcsstk19.mtx", "1138_bus.mtx"}) {
        // GTEST_SKIP returns from the test, so the first missing file also leaves out the names
        // after it; those before it have been checked.
        if (!std::ifstream(ldltest::sharedMatrix(name))) GTEST_SKIP() << "missing " << name;
        const Csc P = ldlmm::readMatrixMarket(ldltest::sharedMatrix(name));
        Chain c = runChain(P);
        ASSERT_TRUE(c.out.ok) << name << c.out.error;
        EXPECT_LT(residual(P, c), 1e-12) << name;
    }
}

TEST(NumfactorChain, SingularLaplacianThroughTheChain) {
    // Graph Laplacian of a 25 x 25 grid: exactly one skipped pivot (the
    // null space is the constant vector), whatever the ordering.
    Csc g = ldltest::laplacian2d(25);
    // The diagonal becomes the number of neighbours: a corner column stores 3 entries, which gives
    // 3 - 1 = 2. With off-diagonals of -1 each row then sums to zero.
    for (int j = 0; j < g.n; ++j)
        for (int q = g.colptr[j]; q < g.colptr[j + 1]; ++q)
            if (g.rowind[q] == j) g.values[q] = g.colptr[j + 1] - g.colptr[j] - 1;
    Chain c = runChain(g, Array::structure({{"canceltol", Array::scalar(1e-10)}, {"delay", Array::scalar(1)}}));
    ASSERT_TRUE(c.out.ok) << c.out.error;
    EXPECT_EQ(c.out.outputs[2].jc(), std::vector<int>({0, 1}));
    EXPECT_EQ(c.out.outputs[2].values(), std::vector<double>({1.0}));
    // The skipped column has d = 0 and so adds nothing to L*D*L'; the product must still match the
    // singular matrix.
    EXPECT_LT(residual(g, c), 1e-13);
}
