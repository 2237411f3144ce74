// numfactor through the loader: argument checks in their order, the two
// reporting modes of skipped pivots, the update buffer, pars and absd,
// allocation failures, and L*D*L' against P(perm, perm).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>

#include "hostapi.h"
#include "supernodal_fixture.h"

using ldlbox::Array;
using ldlbox::CallResult;
using ldltest::Csc;
using ldltest::SnPattern;

namespace {

CallResult numfactor(int nlhs, const std::vector<Array>& args) { return ldltest::call("numfactor", nlhs, args); }

// Factor record for P in the ordering perm (0-based): the brute-force
// supernodal pattern of P(perm, perm).
struct Problem {
    Csc P;
    std::vector<int> perm;
    SnPattern L;
    int need = 0;
    // perm and xsuper go out counted from 1, as numfactor expects them, while the sparse pattern
    // of L keeps its 0-based rows. tmpsiz is a parameter so that tests can hand in lengths that
    // are too short, fractional or huge.
    Array record(double tmpsiz) const {
        return Array::structure({{"L", Array::sparse(L.n, L.n, L.colptr, L.rowind)},
                                 {"perm", Array::column(ldltest::toDoubles(perm, 1))},
                                 {"xsuper", Array::column(ldltest::toDoubles(L.xsuper, 1))},
                                 {"tmpsiz", Array::scalar(tmpsiz)}});
    }
    // At least one entry, also when no update needs the buffer; the direct kernel runs below use
    // the same maximum.
    Array record() const { return record(std::max(need, 1)); }
};

// Builds a consistent problem in a fixed order: a shuffled ordering that the seed makes
// repeatable, then the pattern of the matrix in that ordering, then the buffer length, which
// depends on the pattern. The pattern must come from the permuted matrix, since the rows of L are
// numbered by position in the ordering.
Problem makeProblem(const Csc& P, unsigned seed, int width = 0) {
    Problem p;
    p.P = P;
    p.perm.resize(P.n);
    for (int k = 0; k < P.n; ++k) p.perm[k] = k;
    std::mt19937 gen(seed);
    std::shuffle(p.perm.begin(), p.perm.end(), gen);
    p.L = ldltest::symbolicDense(ldltest::permuted(P, p.perm), width);
    p.need = tmpsizRequired(p.L.n, p.L.nsuper(), p.L.xsuper.data(), p.L.colptr.data(), p.L.rowind.data());
    return p;
}

// L*D*L' from outputs 1 and 2 against P(perm, perm).
double rebuildError(const Problem& p, const CallResult& r) {
    std::vector<double> d = r.outputs[1].values();
    std::vector<double> want = ldltest::dense(ldltest::permuted(p.P, p.perm));
    // The largest difference is divided by the largest entry of the matrix, so the tolerances in
    // the tests are relative.
    return ldltest::maxAbsDiff(ldltest::rebuild(p.L, r.outputs[0].values(), d), want) / ldltest::maxAbs(want);
}

// rows count from 0 and run parallel to vals. The two column pointers are 0 and the number of
// entries, so rows that are not listed are zeros.
Array sparseColumn(int n, const std::vector<int>& rows, const std::vector<double>& vals) {
    return Array::sparse(n, 1, {0, static_cast<int>(rows.size())}, rows, vals);
}

// Works on a clone, so one good record can serve many bad variants. Calls can be nested with
// withoutField to put two faults into one record.
Array withField(const Array& s, const std::string& name, const Array& v) {
    Array c = s.clone();
    c.setField(name, v);
    return c;
}

// Rebuilds the structure from the fields that stay, in their old order; s itself is not changed.
Array withoutField(const Array& s, const std::string& name) {
    std::vector<std::pair<std::string, Array>> f;
    for (const std::string& k : s.fieldNames())
        if (k != name) f.push_back({k, s.field(k)});
    return Array::structure(f);
}

}  // namespace

TEST(NumfactorModule, FactorsThePermutedMatrix) {
    // The seeds give orders from 11 to 44, and seed % 3 runs the width argument through 0, 1 and
    // 2.
    for (unsigned seed = 1; seed <= 12; ++seed) {
        Csc A = ldltest::randomSymmetric(8 + 3 * static_cast<int>(seed), 0.15, seed);
        Problem p = makeProblem(A, seed, static_cast<int>(seed % 3));
        // The copies are taken before the call, so that a write into an argument shows up in the
        // comparisons at the end of the loop.
        Array rec = p.record(), P = ldltest::hostArray(p.P), recCopy = rec.clone(), Pcopy = P.clone();
        CallResult r = numfactor(4, {rec, P});
        ASSERT_TRUE(r.ok) << r.error;
        ASSERT_EQ(r.outputs.size(), 4u);
        EXPECT_LT(rebuildError(p, r), 1e-13) << seed;
        // Output 1 keeps exactly the pattern of L.L.
        EXPECT_EQ(r.outputs[0].jc(), p.L.colptr);
        EXPECT_EQ(r.outputs[0].ir(), p.L.rowind);
        // No spare room either: the allocated length is exactly the number of entries in the
        // pattern.
        EXPECT_EQ(r.outputs[0].nzmax(), static_cast<int>(p.L.rowind.size()));
        EXPECT_EQ(r.outputs[1].rows(), p.L.n);
        EXPECT_EQ(r.outputs[1].cols(), 1);
        // No skipped or raised pivots: empty n x 1 vectors with room for one.
        for (int k : {2, 3}) {
            EXPECT_EQ(r.outputs[k].rows(), p.L.n);
            EXPECT_EQ(r.outputs[k].cols(), 1);
            EXPECT_EQ(r.outputs[k].jc(), std::vector<int>({0, 0}));
            EXPECT_EQ(r.outputs[k].nzmax(), 1);
        }
        // Same bits as the kernel run on the permuted matrix.
        ldltest::Result k = ldltest::factor(ldltest::permuted(p.P, p.perm), p.L, std::max(p.need, 1));
        // Exact equality is meant. The module has to hand the kernel the same permuted numbers,
        // and any other order of arithmetic would show in the last bits.
        EXPECT_EQ(r.outputs[0].values(), k.values);
        EXPECT_EQ(r.outputs[1].values(), k.d);
        // Arguments untouched.
        EXPECT_TRUE(rec.sameAs(recCopy));
        EXPECT_TRUE(P.sameAs(Pcopy));
    }
}

TEST(NumfactorModule, OutputCountsAndEmptyMatrix) {
    Problem p = makeProblem(ldltest::randomSymmetric(10, 0.3, 3), 3);
    // Asking for no output still yields one, hence max(nlhs, 1) below; with fewer than four
    // outputs requested, only the requested ones come back.
    for (int nlhs : {0, 1, 2, 3}) {
        CallResult r = numfactor(nlhs, {p.record(), ldltest::hostArray(p.P)});
        ASSERT_TRUE(r.ok) << r.error;
        ASSERT_EQ(r.outputs.size(), static_cast<std::size_t>(std::max(nlhs, 1)));
        EXPECT_EQ(r.outputs[0].jc(), p.L.colptr);
    }
    // A 0 x 0 matrix still needs one column pointer. The list of skipped pivots remains a single
    // column, now with no rows, so its pointers are (0, 0) as before.
    Csc empty;
    empty.m = empty.n = 0;
    empty.colptr = {0};
    Problem e = makeProblem(empty, 1);
    CallResult r = numfactor(4, {e.record(), ldltest::hostArray(empty)});
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.outputs[0].rows(), 0);
    EXPECT_EQ(r.outputs[1].rows(), 0);
    EXPECT_EQ(r.outputs[2].jc(), std::vector<int>({0, 0}));
}

TEST(NumfactorModule, SkippedPivotsInBothModes) {
    // 2-D graph Laplacian (no boundary conditions) plus a zero row and
    // column: two skipped pivots, the zero column and the last column of
    // the connected part.  The reduced column of the skipped Laplacian
    // pivot is not a unit column, so the modes differ.
    const int k = 4, m = k * k;
    Csc g = ldltest::laplacian2d(k);
    std::vector<int> r, c;
    std::vector<double> v;
    for (int j = 0; j < m; ++j)
        for (int q = g.colptr[j]; q < g.colptr[j + 1]; ++q) {
            // Diagonal entries become the neighbour count and all others -1: a corner column with
            // 3 stored entries gets 3 - 1 = 2. Rows then sum to zero, which makes the 16-node part
            // singular.
            r.push_back(g.rowind[q]); c.push_back(j);
            v.push_back(g.rowind[q] == j ? g.colptr[j + 1] - g.colptr[j] - 1 : -1.0);
        }
    // The zero is given as an explicit triplet at (16, 16), the diagonal of the added row and
    // column.
    r.push_back(m); c.push_back(m); v.push_back(0.0);
    Csc P = ldltest::fromTriplets(m + 1, m + 1, r, c, v);
    Problem p;
    p.P = P;
    // The ordering is the identity, so positions in the factor and indices of P coincide and the
    // skipped pivots can be named directly as 15 and 16.
    for (int j = 0; j <= m; ++j) p.perm.push_back(j);
    p.L = ldltest::symbolicDense(P);
    p.need = tmpsizRequired(p.L.n, p.L.nsuper(), p.L.xsuper.data(), p.L.colptr.data(), p.L.rowind.data());
    Array pars = Array::structure({{"canceltol", Array::scalar(1e-10)}});
    Array parsDelay = Array::structure({{"canceltol", Array::scalar(1e-10)}, {"delay", Array::scalar(1.9)}});
    // The kernel run on the same matrix, with the same canceltol, supplies the expected values for
    // both modes: its skip list and its reduced columns as elimination left them.
    ldltest::Result kern = ldltest::factor(P, p.L, std::max(p.need, 1), 1e-10);
    ASSERT_EQ(kern.skip, std::vector<int>({m - 1, m}));

    // Without a delay field, output 3 carries the reduced pivots themselves, and the skipped
    // columns of L are replaced by unit columns.
    CallResult ord = numfactor(4, {p.record(), ldltest::hostArray(P), pars});
    ASSERT_TRUE(ord.ok) << ord.error;
    Array s = ord.outputs[2];
    EXPECT_EQ(s.ir(), kern.skip);
    EXPECT_EQ(s.nzmax(), 2);
    std::vector<double> sv = s.values();
    EXPECT_EQ(sv[0], kern.values[p.L.colptr[m - 1]]);  // the reduced pivot, near 0
    EXPECT_LT(std::fabs(sv[0]), 1e-12);
    EXPECT_EQ(sv[1], 0.0);
    std::vector<double> L1 = ord.outputs[0].values(), d = ord.outputs[1].values();
    // For each skipped column d is 0 and L holds 1 on the diagonal and zeros below. The reduced
    // pivot is therefore gone from L and can be read from output 3 only.
    for (int col : kern.skip) {
        EXPECT_EQ(d[col], 0.0);
        EXPECT_EQ(L1[p.L.colptr[col]], 1.0);
        for (int q = p.L.colptr[col] + 1; q < p.L.colptr[col + 1]; ++q) EXPECT_EQ(L1[q], 0.0);
    }
    // The unit columns do not disturb the product, because d = 0 removes them from it.
    EXPECT_LT(rebuildError(p, ord), 1e-12);

    // A delay of 1.9 must act as 1, so the fraction is dropped. In this mode output 3 only marks
    // the skipped positions with 1.0, and L keeps the reduced columns, pivot included.
    CallResult del = numfactor(4, {p.record(), ldltest::hostArray(P), parsDelay});
    ASSERT_TRUE(del.ok) << del.error;
    EXPECT_EQ(del.outputs[2].ir(), kern.skip);
    EXPECT_EQ(del.outputs[2].values(), std::vector<double>({1.0, 1.0}));
    EXPECT_EQ(del.outputs[0].values(), kern.values);  // reduced columns kept
    // delay = 2 is not the delayed mode.
    Array pars2 = Array::structure({{"canceltol", Array::scalar(1e-10)}, {"delay", Array::scalar(2)}});
    CallResult two = numfactor(4, {p.record(), ldltest::hostArray(P), pars2});
    ASSERT_TRUE(two.ok);
    // The values equal those of the first call, which had no delay field at all.
    EXPECT_EQ(two.outputs[2].values(), sv);
}

TEST(NumfactorModule, RaisedPivotsReported) {
    // The 3 x 3 raise example through the module; perm = identity.
    Csc P = ldltest::fromTriplets(3, 3, {0, 1, 0, 1, 2, 1, 2}, {0, 0, 1, 1, 1, 2, 2}, {1, 0.9, 0.9, 0.82, 0.5, 0.5, 2});
    Problem p;
    p.P = P;
    p.perm = {0, 1, 2};
    p.L.n = 3;
    // The pattern is written out by hand: columns (0,1), (1,2) and (2), with column 0 alone in a
    // supernode and columns 1 and 2 sharing the other.
    p.L.colptr = {0, 2, 4, 5};
    p.L.rowind = {0, 1, 1, 2, 2};
    p.L.xsuper = {0, 1, 3};
    // With maxu = 2, pivot 0 stays at 1, since 0.9 / 2 = 0.45 is smaller. Pivot 1 is reduced to
    // 0.82 - 0.9 * 0.9 = 0.01, but the entry 0.5 below it asks for 0.5 / 2 = 0.25. It is raised by
    // 0.24, the amount reported in output 4, and the multiplier becomes 0.5 / 0.25 = 2.
    Array pars = Array::structure({{"maxu", Array::scalar(2)}});
    CallResult r = numfactor(4, {p.record(1), ldltest::hostArray(P), pars});
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.outputs[3].ir(), std::vector<int>({1}));
    ASSERT_EQ(r.outputs[3].values().size(), 1u);
    EXPECT_NEAR(r.outputs[3].values()[0], 0.24, 1e-15);
    // A raised pivot is not a skipped one: it keeps a positive d and must not appear in output 3.
    EXPECT_EQ(r.outputs[2].jc(), std::vector<int>({0, 0}));
    std::vector<double> d = r.outputs[1].values();
    EXPECT_DOUBLE_EQ(d[1], 0.25);
    EXPECT_DOUBLE_EQ(r.outputs[0].values()[3], 2.0);
}

TEST(NumfactorModule, ParsAndAbsd) {
    // Diagonal P = diag(1, 1, 1e-25); perm = (3, 1, 2).
    Csc P = ldltest::fromTriplets(3, 3, {0, 1, 2}, {0, 1, 2}, {1, 1, 1e-25});
    Problem p;
    p.P = P;
    // The permuted diagonal is (1e-25, 1, 1). With no off-diagonal entries nothing is ever
    // updated, so each pivot meets its floor unchanged and the skip list shows the floors
    // directly.
    p.perm = {2, 0, 1};
    p.L.n = 3;
    p.L.colptr = {0, 1, 2, 3};
    p.L.rowind = {0, 1, 2};
    p.L.xsuper = {0, 1, 2, 3};
    // Returns the skipped positions, counted from 0. A failed call gives {-1}, which matches none
    // of the expected lists, and avoids reading outputs that are not there.
    auto skipped = [&](std::vector<Array> args) {
        CallResult r = numfactor(3, args);
        EXPECT_TRUE(r.ok) << r.error;
        return r.ok ? r.outputs[2].ir() : std::vector<int>{-1};
    };
    Array rec = p.record(1), A = ldltest::hostArray(P);
    // Defaults: abstol 1e-20 skips the tiny pivot (permuted column 0).
    EXPECT_EQ(skipped({rec, A}), std::vector<int>({0}));
    // An empty pars structure must leave the defaults in force, just like leaving the argument
    // out.
    EXPECT_EQ(skipped({rec, A, Array::structure({})}), std::vector<int>({0}));
    // abstol <= 0 and canceltol 0: floor 0, the tiny pivot is accepted.
    for (double a : {-1.0, 0.0, double(NAN)})
        EXPECT_EQ(skipped({rec, A, Array::structure({{"abstol", Array::scalar(a)}, {"canceltol", Array::scalar(0)}})}),
                  std::vector<int>()) << a;
    // absd in the unpermuted order: permuted column j uses absd(perm(j)).
    // canceltol 1 and absd = (2, 0.5, 1e-30): permuted column 1 (P's
    // column 0) has floor 2 > 1 and is skipped; column 0 floor 1e-30.
    Array pars = Array::structure({{"canceltol", Array::scalar(1)}, {"abstol", Array::scalar(0)}});
    // Position by position: pivot 1e-25 exceeds absd(3) = 1e-30 and is accepted, pivot 1 fails
    // against absd(1) = 2, and pivot 1 passes against absd(2) = 0.5. If absd were read in the
    // factor's order, position 0 would be skipped instead.
    EXPECT_EQ(skipped({rec, A, pars, Array::row({2, 0.5, 1e-30})}), std::vector<int>({1}));
    // Without absd, the permuted diagonal: floor = pivot, all skipped.
    EXPECT_EQ(skipped({rec, A, pars}), std::vector<int>({0, 1, 2}));
}

TEST(NumfactorModule, UpdateBufferLength) {
    // Find a problem that needs a buffer of more than one entry.
    Problem p;
    // The loop has no upper bound; it ends at the first seed whose pattern needs at least two
    // entries, so that need - 1 below is still a positive length.
    for (unsigned seed = 1;; ++seed) {
        p = makeProblem(ldltest::randomSymmetric(30, 0.12, seed), seed);
        if (p.need > 1) break;
    }
    Array A = ldltest::hostArray(p.P);
    const std::string msg = "Insufficient workspace in pnumfactor";
    // Fractions are cut off, not rounded: need - 0.5 counts as need - 1 and is refused. The
    // refusal must not depend on how many outputs are requested.
    for (double t : {0.0, -4.0, 1.0, p.need - 1.0, p.need - 0.5}) {
        for (int nlhs : {1, 4}) {
            CallResult r = numfactor(nlhs, {p.record(t), A});
            EXPECT_FALSE(r.ok) << t;
            EXPECT_EQ(r.error, msg) << t;
        }
    }
    // need + 0.7 counts as need. 1e12 and 1e300 do not fit an int, so the module has to cope with
    // such lengths without a plain conversion; both must work like any sufficient length.
    for (double t : {double(p.need), p.need + 0.7, 1e12, 1e300}) {
        CallResult r = numfactor(2, {p.record(t), A});
        ASSERT_TRUE(r.ok) << t << r.error;
        EXPECT_LT(rebuildError(p, r), 1e-13);
    }
    // A problem with no buffered update works with tmpsiz <= 0.
    Problem q = makeProblem(ldltest::randomSymmetric(12, 0.2, 5), 5, 1);
    // Guards the point of the loop below: only with need 0 may a zero, negative or NaN length
    // pass.
    ASSERT_EQ(q.need, 0);
    for (double t : {0.0, -3.0, double(NAN)}) EXPECT_TRUE(numfactor(1, {q.record(t), ldltest::hostArray(q.P)}).ok) << t;
}

TEST(NumfactorModule, AllocationFailuresReleaseEverything) {
    Problem p = makeProblem(ldltest::randomSymmetric(20, 0.2, 9), 9);
    // All four arguments are given, so allocations made for pars and absd are among those that get
    // to fail.
    std::vector<Array> args = {p.record(), ldltest::hostArray(p.P), Array::structure({}), Array::column(std::vector<double>(20, 1.0))};
    // The baselines are taken after the arguments exist, so the arguments count as live and
    // anything above these numbers was left behind by numfactor.
    const long blocks = ldlbox::host::liveBlocks(), arrays = ldlbox::host::liveArrays();
    // A position far beyond what one call reaches: nothing fails, and the run serves to count its
    // allocations.
    ldlbox::host::failCallocAt(1000000);
    ASSERT_TRUE(numfactor(4, args).ok);
    const long count = ldlbox::host::callocCount();
    // Without a reasonable count the loop below would run few or no rounds and prove little.
    ASSERT_GT(count, 5);
    // Fails the first, second, ... up to the last allocation in turn, one per call. This relies on
    // failCallocAt starting the count anew, since position 1 has to be reachable after the
    // counting run.
    for (long k = 1; k <= count; ++k) {
        ldlbox::host::failCallocAt(k);
        CallResult r = numfactor(4, args);
        EXPECT_FALSE(r.ok) << k;
        EXPECT_NE(r.error.find("Out of memory"), std::string::npos) << k;
        EXPECT_EQ(ldlbox::host::liveBlocks(), blocks) << k;
        EXPECT_EQ(ldlbox::host::liveArrays(), arrays) << k;
    }
    // Position 0 turns the forced failures off; the call after it shows that the earlier failures
    // left nothing broken.
    ldlbox::host::failCallocAt(0);
    CallResult ok = numfactor(4, args);
    EXPECT_TRUE(ok.ok);
    // The result owns live arrays, so it has to be dropped before the counts can return to the
    // baselines.
    ok = CallResult();
    EXPECT_EQ(ldlbox::host::liveBlocks(), blocks);
    EXPECT_EQ(ldlbox::host::liveArrays(), arrays);
}

TEST(NumfactorModule, ArgumentErrorsInOrder) {
    Problem p = makeProblem(ldltest::randomSymmetric(6, 0.5, 2), 2);
    const int n = 6;
    Array rec = p.record(), A = ldltest::hostArray(p.P), pars = Array::structure({});
    Array absd = Array::column(std::vector<double>(n, 1.0));
    // Same values as P, only the storage is wrong, so the sparsity check alone can object.
    Array dense = Array::dense(n, n, ldltest::dense(p.P));
    // Six rows and seven columns without entries: sparse but not square, usable both as a bad P
    // and as a bad L.L.
    Array rect = Array::sparse(n, n + 1, std::vector<int>(n + 2, 0), {});
    struct Case {
        const char* msg;
        int nlhs;
        std::vector<Array> args;
    };
    // Many cases carry two faults, and the expected message tells which check comes first. A
    // single input with five outputs reports the inputs; a non-square P with five outputs reports
    // the outputs; a record lacking L with a short perm reports perm. The later perm cases hold a
    // repeated 5, a 0, a 7 for n = 6, and 6e20, which no int can hold. The xsuper cases are empty,
    // start at 2, repeat 3, or end at 6 instead of 7.
    const std::vector<Case> cases = {
        {"numfactor requires more input arguments", 1, {}},
        {"numfactor requires more input arguments", 5, {rec}},
        {"numfactor produces less output arguments", 5, {rec, rect}},
        {"P must be square", 1, {rec, Array::dense(n, n + 1)}},
        {"P must be sparse", 1, {Array::scalar(1), dense}},
        {"Parameter `L' should be a structure.", 1, {Array::scalar(1), A}},
        {"Parameter `L' should be a 1-by-1 structure.", 1, {Array::structArray(0, 0, rec.fieldNames()), A}},
        {"Missing field L.perm.", 1, {withoutField(rec, "perm"), A}},
        {"perm size mismatch", 1, {withField(withoutField(rec, "L"), "perm", Array::column({1, 2})), A}},
        {"Missing field L.L.", 1, {withoutField(rec, "L"), A}},
        {"Size L.L mismatch.", 1, {withField(rec, "L", rect), A}},
        {"L.L should be sparse.", 1, {withField(withoutField(rec, "xsuper"), "L", dense), A}},
        {"Missing field L.xsuper.", 1, {withoutField(rec, "xsuper"), A}},
        {"Size L.xsuper mismatch.", 1, {withField(withoutField(rec, "tmpsiz"), "xsuper", Array::column(std::vector<double>(n + 2, 1))), A}},
        {"Missing field L.tmpsiz.", 1, {withoutField(rec, "tmpsiz"), A}},
        {"Parameter `pars' should be a structure.", 1, {rec, A, Array::scalar(1), Array::scalar(1)}},
        {"Parameter `pars' should be a 1-by-1 structure.", 1, {rec, A, Array::structArray(1, 2, {"maxu"}), Array::scalar(1)}},
        {"absd size mismatch", 1, {rec, A, pars, Array::column({1, 2})}},
        // Checks made before any kernel indexes with the record.
        {"L.perm should be a full double vector.", 1, {withField(rec, "perm", sparseColumn(n, {0, 1, 2, 3, 4, 5}, {1, 2, 3, 4, 5, 6})), A}},
        {"L.xsuper should be a full double vector.", 1, {withField(rec, "xsuper", sparseColumn(p.L.nsuper() + 1, {0}, {1})), A}},
        {"absd should be a full double vector.", 1, {rec, A, pars, sparseColumn(n, {0}, {1})}},
        {"L.perm should be a permutation of 1..n.", 1, {withField(rec, "perm", Array::column({1, 2, 3, 4, 5, 5})), A}},
        {"L.perm should be a permutation of 1..n.", 1, {withField(rec, "perm", Array::column({0, 1, 2, 3, 4, 5})), A}},
        {"L.perm should be a permutation of 1..n.", 1, {withField(rec, "perm", Array::column({1, 2, 3, 4, 5, 7})), A}},
        {"L.perm should be a permutation of 1..n.", 1, {withField(rec, "perm", Array::column({1, 2, 3, 4, 5, 6e20})), A}},
        {"L.xsuper should start at 1, increase strictly and end at n+1.", 1, {withField(rec, "xsuper", Array::column({})), A}},
        {"L.xsuper should start at 1, increase strictly and end at n+1.", 1, {withField(rec, "xsuper", Array::column({2, 7})), A}},
        {"L.xsuper should start at 1, increase strictly and end at n+1.", 1, {withField(rec, "xsuper", Array::column({1, 3, 3, 7})), A}},
        {"L.xsuper should start at 1, increase strictly and end at n+1.", 1, {withField(rec, "xsuper", Array::column({1, 4, 6})), A}},
    };
    for (const Case& c : cases) {
        CallResult r = numfactor(c.nlhs, c.args);
        EXPECT_FALSE(r.ok) << c.msg;
        // The whole message is compared, so neither the wording nor the order of the checks can
        // change unnoticed.
        EXPECT_EQ(r.error, c.msg);
    }
}

TEST(NumfactorModule, RefusesPatternsThatAreNotSupernodalFactors) {
    // 4 x 4 tridiagonal P; valid record: columns {0,1},{1,2},{2,3},{3},
    // supernodes {0},{1},{2,3}.
    Csc P = ldltest::fromTriplets(4, 4, {0, 1, 0, 1, 2, 1, 2, 3, 2, 3}, {0, 0, 1, 1, 1, 2, 2, 2, 3, 3},
                                  {4, -1, -1, 4, -1, -1, 4, -1, -1, 4});
    // jc and ir count from 0 and xsuper from 1. The ordering is the identity and the buffer is
    // ample for this size, so only the pattern can cause a refusal.
    auto record = [](std::vector<int> jc, std::vector<int> ir, std::vector<double> xsuper) {
        return Array::structure({{"L", Array::sparse(4, 4, jc, ir)},
                                 {"perm", Array::column({1, 2, 3, 4})},
                                 {"xsuper", Array::column(xsuper)},
                                 {"tmpsiz", Array::scalar(100)}});
    };
    const std::string order = "L.L must list each column's diagonal first and its rows in ascending order.";
    const std::string shape = "L.L does not match the supernodes of L.xsuper.";
    const std::string nest = "L.L row lists are not nested as in a supernodal factor.";
    // An empty msg marks a record that must be accepted; it shows that the refusals do not come
    // from the shared parts of the record.
    struct Case {
        std::string msg;
        std::vector<int> jc, ir;
        std::vector<double> xsuper;
    };
    // The last two cases share one pattern. With xsuper (1, 3, 5), columns 0 and 1 form a
    // supernode, and column 1 would need rows (1, 3) but has (1, 2). With (1, 2, 3, 5) they are
    // separate, so the shape is fine. Then column 0, whose first row below the diagonal is 1, also
    // has row 3, which column 1 lacks, so an update from column 0 would find no place for it.
    const std::vector<Case> cases = {
        {"", {0, 2, 4, 6, 7}, {0, 1, 1, 2, 2, 3, 3}, {1, 2, 3, 5}},
        {order, {0, 2, 4, 6, 7}, {1, 0, 1, 2, 2, 3, 3}, {1, 2, 3, 5}},   // diagonal not first
        {order, {0, 2, 4, 4, 5}, {0, 1, 1, 2, 3}, {1, 2, 3, 5}},         // empty column
        {order, {0, 3, 5, 7, 8}, {0, 2, 1, 1, 2, 2, 3, 3}, {1, 2, 3, 5}}, // not ascending
        {order, {0, 3, 5, 7, 8}, {0, 1, 1, 1, 2, 2, 3, 3}, {1, 2, 3, 5}}, // repeated row
        {order, {0, 2, 4, 6, 7}, {0, 1, 1, 0, 2, 3, 3}, {1, 2, 3, 5}},   // row above diagonal
        {shape, {0, 2, 4, 6, 7}, {0, 1, 1, 2, 2, 3, 3}, {1, 2, 5}},      // {1,2,3}: column 1 has 2 rows
        {shape, {0, 2, 4, 6, 7}, {0, 1, 1, 2, 2, 3, 3}, {1, 3, 5}},      // {0,1}: R = (0,1), column 1 needs (1)
        {shape, {0, 3, 5, 7, 8}, {0, 1, 3, 1, 2, 2, 3, 3}, {1, 3, 5}},   // column 1 (1,2) vs (1,3)
        {nest, {0, 3, 5, 7, 8}, {0, 1, 3, 1, 2, 2, 3, 3}, {1, 2, 3, 5}}, // row 3 of column 0 missing from column 1
    };
    for (const Case& c : cases) {
        CallResult r = numfactor(4, {record(c.jc, c.ir, c.xsuper), ldltest::hostArray(P)});
        if (c.msg.empty()) {
            EXPECT_TRUE(r.ok) << r.error;
        } else {
            EXPECT_FALSE(r.ok);
            EXPECT_EQ(r.error, c.msg);
        }
    }
}
