// Careless and hostile inputs through the loader: structure arrays that are
// not 1-by-1, host sparse arrays whose column starts or room are corrupt,
// matrices and records that do not belong together, controls out of range,
// and requests with nothing to do.  Each case was once accepted (crash,
// read past an array, or a wrong result reported as success); each is now
// refused with a message that names the argument, or computed correctly.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "hostapi.h"
#include "testutil.h"

using ldlbox::Array;
using ldlbox::CallResult;
using ldltest::Csc;

namespace {

CallResult call(const std::string& name, int nlhs, const std::vector<Array>& args) {
    return ldltest::call(name, nlhs, args);
}

void expectError(const CallResult& r, const std::string& msg, const std::string& what) {
    EXPECT_FALSE(r.ok) << what;
    EXPECT_EQ(r.error, msg) << what;
}

// Symmetric positive definite 8 x 8 with both triangles, its factor record
// from permfill and structplan (tmpsiz generous), and the numeric factor.
struct Definite {
    Csc P;
    Array record;   // symbolic record with tmpsiz
    Array factor;   // record whose L is the numeric factor
    std::vector<double> d;
};

Definite definite() {
    Definite f;
    f.P = ldltest::randomSymmetric(8, 0.35, 4);
    Array X = ldltest::hostArray(f.P);
    CallResult p = call("permfill", 1, {X});
    EXPECT_TRUE(p.ok) << p.error;
    CallResult s = call("structplan", 2, {X, p.outputs[0]});
    EXPECT_TRUE(s.ok) << s.error;
    f.record = s.outputs[0].clone();
    f.record.setField("tmpsiz", Array::scalar(1000));
    CallResult nf = call("numfactor", 2, {f.record, X});
    EXPECT_TRUE(nf.ok) << nf.error;
    f.factor = f.record.clone();
    f.factor.setField("L", nf.outputs[0]);
    f.d = nf.outputs[1].values();
    return f;
}

// Symmetric indefinite 6 x 6 (both triangles) and its analysis record.
struct Indefinite {
    Csc A;
    Array Lsymb;
};

Csc indefiniteMatrix() {
    // KKT-like: H = diag(4, 3, 5, 2) with a coupling, constraints B (2 x 4).
    std::vector<int> r, c;
    std::vector<double> v;
    auto put = [&](int i, int j, double x) {
        r.push_back(i); c.push_back(j); v.push_back(x);
        if (i != j) { r.push_back(j); c.push_back(i); v.push_back(x); }
    };
    put(0, 0, 4); put(1, 1, 3); put(2, 2, 5); put(3, 3, 2); put(1, 0, 1);
    put(4, 0, 1); put(4, 1, 2); put(5, 2, 1); put(5, 3, -1); put(5, 1, 0.5);
    return ldltest::fromTriplets(6, 6, r, c, v);
}

Array lsymb(const CallResult& an, double la, double liw) {
    return Array::structure({{"keep", an.outputs[0]}, {"Jcn", an.outputs[1]},
                             {"La", Array::scalar(la)}, {"Liw", Array::scalar(liw)}});
}

Indefinite indefinite() {
    Indefinite f;
    f.A = indefiniteMatrix();
    CallResult an = call("ldlanalyse", 4, {Array::scalar(static_cast<double>(ldltest::lowerCount(f.A))), ldltest::hostArray(f.A)});
    EXPECT_TRUE(an.ok) << an.error;
    std::vector<double> det = an.outputs[3].values();
    f.Lsymb = lsymb(an, det.at(0), det.at(1));
    return f;
}

// max |A x - b| / max |b| for dense x (A both triangles).
double residual(const Csc& A, const std::vector<double>& x, const std::vector<double>& b) {
    std::vector<double> r = b;
    double scale = 0;
    for (double v : b) scale = std::max(scale, std::fabs(v));
    for (int j = 0; j < A.n; ++j)
        for (int q = A.colptr[j]; q < A.colptr[j + 1]; ++q) r[A.rowind[q]] -= A.values[q] * x[j];
    double m = 0;
    for (double v : r) m = std::max(m, std::fabs(v));
    return m / scale;
}

}  // namespace

// Finding 1: every structure input must be 1-by-1; a 0-by-0 array with the
// record's fields once read a field of an element that does not exist.
TEST(HostileInputs, StructureArraysThatAreNotOneByOne) {
    Definite f = definite();
    Indefinite g = indefinite();
    Array X = ldltest::hostArray(f.P);
    const std::vector<double> ones(8, 1.0);
    for (auto size : {std::pair<int, int>{0, 0}, {1, 0}, {1, 2}}) {
        const std::string what = std::to_string(size.first) + "x" + std::to_string(size.second);
        Array rec = Array::structArray(size.first, size.second, f.factor.fieldNames());
        for (int e = 0; e < size.first * size.second; ++e)
            for (const std::string& name : f.factor.fieldNames()) rec.setElementField(name, f.factor.field(name), e);
        const std::string notOne = "Parameter `L' should be a 1-by-1 structure.";
        expectError(call("numfactor", 4, {rec, X}), notOne, "numfactor " + what);
        expectError(call("lsweep", 1, {rec, Array::column(ones)}), notOne, "lsweep " + what);
        expectError(call("ltsweep", 1, {rec, Array::column(ones)}), notOne, "ltsweep " + what);
        Array pars = Array::structArray(size.first, size.second, {"maxu"});
        expectError(call("numfactor", 4, {f.record, X, pars}), "Parameter `pars' should be a 1-by-1 structure.",
                    "pars " + what);
        Array ls = Array::structArray(size.first, size.second, g.Lsymb.fieldNames());
        for (int e = 0; e < size.first * size.second; ++e)
            for (const std::string& name : g.Lsymb.fieldNames()) ls.setElementField(name, g.Lsymb.field(name), e);
        expectError(call("ldlnumeric", 2, {ldltest::hostArray(g.A), ls}), "ldlnumeric: 2nd input should be a 1-by-1 structure.",
                    "ldlnumeric " + what);
    }
}

// Findings 2-4 and 9: corrupt column starts or room of host sparse arrays,
// refused by every module before a row index is read.
TEST(HostileInputs, CorruptSparseArraysAreRefused) {
    Definite f = definite();
    Indefinite g = indefinite();
    Array X3 = Array::sparse(3, 3, {0, 1, 2, 3}, {0, 1, 2});
    // jc[n] beyond the room of the array (mxCreateSparse(3,3,1), jc 0 1 2 3).
    Array shortRoom = Array::sparseStorage(3, 3, 1, {0, 1, 2, 3}, {0});
    expectError(call("permfill", 1, {shortRoom}), "X has an invalid sparse structure", "permfill room");
    expectError(call("structplan", 2, {shortRoom, Array::column({1, 2, 3})}), "X has an invalid sparse structure",
                "structplan room");
    // structplan's sparse perm: rising above jc[n], huge, negative start.
    for (const std::vector<int>& jc : {std::vector<int>{0, 5, 5, 3}, {0, 2000000000, 2000000000, 3}, {-1, 1, 2, 3}})
        expectError(call("structplan", 2, {X3, Array::sparseStorage(1, 3, 3, jc, {0, 0, 0}, {1, 2, 3})}),
                    "perm has an invalid sparse structure", "structplan perm " + std::to_string(jc[1]));
    // numfactor's P and L.L.
    Array Pbad = Array::sparseStorage(8, 8, 2, {0, 1, 2, 3, 4, 5, 6, 7, 8}, {0, 1});
    expectError(call("numfactor", 4, {f.record, Pbad}), "P is not a valid sparse matrix.", "numfactor P");
    Array Lbad = f.record.clone();
    Lbad.setField("L", Array::sparseStorage(8, 8, 2, {0, 1, 2, 3, 4, 5, 6, 7, 8}, {0, 1}));
    expectError(call("numfactor", 4, {Lbad, ldltest::hostArray(f.P)}), "L.L is not a valid sparse matrix.", "numfactor L.L");
    Array Lbad2 = f.factor.clone();
    Lbad2.setField("L", Array::sparseStorage(8, 8, 2, {0, 1, 2, 3, 4, 5, 6, 7, 8}, {0, 1}));
    expectError(call("lsweep", 1, {Lbad2, Array::column(std::vector<double>(8, 1))}), "L.L is not a valid sparse matrix.",
                "lsweep L.L");
    // Sparse b and y of the sweeps: a column start above jc[m].
    Array y = Array::sparse(8, 2, {0, 8, 16}, {0, 1, 2, 3, 4, 5, 6, 7, 0, 1, 2, 3, 4, 5, 6, 7});
    Array bHigh = Array::sparseStorage(8, 2, 2, {0, 5, 2}, {0, 1});
    Array yHigh = Array::sparseStorage(8, 2, 2, {0, 5, 2}, {0, 1});
    Array b = Array::sparse(8, 2, {0, 1, 2}, {0, 1}, {1, 1});
    for (const char* sweep : {"lsweep", "ltsweep"}) {
        expectError(call(sweep, 1, {f.factor, bHigh, y}), "b is not a valid sparse matrix.", std::string(sweep) + " b");
        expectError(call(sweep, 1, {f.factor, b, yHigh}), "y is not a valid sparse matrix.", std::string(sweep) + " y");
        expectError(call(sweep, 1, {f.factor, Array::sparseStorage(8, 2, 1, {0, 1, 2}, {0}), y}),
                    "b is not a valid sparse matrix.", std::string(sweep) + " room");
        // A row twice in a column: which value would count?
        expectError(call(sweep, 1, {f.factor, Array::sparse(8, 2, {0, 2, 2}, {3, 3}, {1, 2}), y}),
                    "b is not a valid sparse matrix.", std::string(sweep) + " repeated row");
    }
    // The indefinite modules.
    CallResult an = call("ldlanalyse", 4, {Array::scalar(3), shortRoom});
    expectError(an, "ldlanalyse:  A has an invalid sparse structure", "ldlanalyse");
    expectError(call("ldlnumeric", 2, {shortRoom, g.Lsymb}), "ldlnumeric:  A has an invalid sparse structure",
                "ldlnumeric");
    CallResult nf = call("ldlnumeric", 2, {ldltest::hostArray(g.A), g.Lsymb});
    ASSERT_TRUE(nf.ok) << nf.error;
    // A sparse b with jc[0] = 1 once lost its first entry; room too short.
    for (const Array& bb : {Array::sparseStorage(6, 1, 2, {1, 2}, {0, 3}, {1, 2}),
                            Array::sparseStorage(6, 1, 1, {0, 2}, {0}, {1}),
                            Array::sparse(6, 1, {0, 2}, {4, 4}, {1, 2})})
        expectError(call("ldlsubst", 1, {nf.outputs[0], nf.outputs[1], bb}), "ldlsubst: b is not a valid sparse array",
                    "ldlsubst b");
}

// Finding 5: numfactor reads P only on the factor's pattern, so a P that is
// not the symmetric matrix the record was made for gave a wrong factor.
TEST(HostileInputs, NumfactorRefusesAMatrixThatIsNotTheAnalysedOne) {
    Definite f = definite();
    const Csc& P = f.P;
    const int n = P.n;
    auto withEntries = [&](std::vector<int> r, std::vector<int> c, std::vector<double> v) {
        std::vector<int> rr, cc;
        std::vector<double> vv;
        for (int j = 0; j < n; ++j)
            for (int q = P.colptr[j]; q < P.colptr[j + 1]; ++q) {
                rr.push_back(P.rowind[q]); cc.push_back(j); vv.push_back(P.values[q]);
            }
        rr.insert(rr.end(), r.begin(), r.end());
        cc.insert(cc.end(), c.begin(), c.end());
        vv.insert(vv.end(), v.begin(), v.end());
        return ldltest::fromTriplets(n, n, rr, cc, vv);
    };
    // The record's pattern, to find a position outside it.
    std::vector<int> perm;
    for (double v : f.record.field("perm").values()) perm.push_back(static_cast<int>(v) - 1);
    std::vector<int> ljc = f.record.field("L").jc(), lir = f.record.field("L").ir();
    auto inPattern = [&](int i, int j) {  // permuted positions, i >= j
        for (int q = ljc[j]; q < ljc[j + 1]; ++q)
            if (lir[q] == i) return true;
        return false;
    };
    int oi = -1, oj = -1;
    for (int j = 0; j < n && oi < 0; ++j)
        for (int i = j + 1; i < n; ++i)
            if (!inPattern(i, j)) {
                oi = perm[i];
                oj = perm[j];
                break;
            }
    ASSERT_GE(oi, 0) << "the fixture's factor should not be full";
    const std::string unsym = "P must be symmetric, with both triangles stored and no entry repeated.";
    const std::string outside = "P has entries outside the pattern of L.L.";
    expectError(call("numfactor", 4, {f.record, ldltest::hostArray(withEntries({oi, oj}, {oj, oi}, {-0.5, -0.5}))}), outside,
                "entry outside");
    expectError(call("numfactor", 4, {f.record, ldltest::hostArray(withEntries({oi}, {oj}, {-0.5}))}), unsym, "one triangle");
    // Only tril(P).
    std::vector<int> r, c;
    std::vector<double> v;
    for (int j = 0; j < n; ++j)
        for (int q = P.colptr[j]; q < P.colptr[j + 1]; ++q)
            if (P.rowind[q] >= j) { r.push_back(P.rowind[q]); c.push_back(j); v.push_back(P.values[q]); }
    expectError(call("numfactor", 4, {f.record, ldltest::hostArray(ldltest::fromTriplets(n, n, r, c, v))}), unsym, "tril");
    // An off-diagonal value changed in one triangle only.
    Csc U = P;
    for (int q = U.colptr[0]; q < U.colptr[1]; ++q)
        if (U.rowind[q] != 0) { U.values[q] += 0.25; break; }
    expectError(call("numfactor", 4, {f.record, ldltest::hostArray(U)}), unsym, "unsymmetric values");
    // A repeated entry (last value would win): triplets kept as given.
    {
        std::vector<int> rr, cc;
        std::vector<double> vv;
        for (int j = 0; j < n; ++j)
            for (int q = P.colptr[j]; q < P.colptr[j + 1]; ++q) {
                rr.push_back(P.rowind[q]); cc.push_back(j); vv.push_back(P.values[q]);
                if (P.rowind[q] == j) { rr.push_back(j); cc.push_back(j); vv.push_back(7.0); }
            }
        expectError(call("numfactor", 4, {f.record, Array::sparseTriplets(n, n, rr, cc, vv)}), unsym, "duplicate");
    }
    // Rounding-level asymmetry (as A*D*A' has) is accepted, unsorted rows too.
    Csc R = P;
    for (int q = R.colptr[0]; q < R.colptr[1]; ++q)
        if (R.rowind[q] != 0) { R.values[q] *= 1 + 4e-16; break; }
    EXPECT_TRUE(call("numfactor", 4, {f.record, ldltest::hostArray(R)}).ok);
    Csc S = P;
    for (int j = 0; j < n; ++j) {
        std::reverse(S.rowind.begin() + S.colptr[j], S.rowind.begin() + S.colptr[j + 1]);
        std::reverse(S.values.begin() + S.colptr[j], S.values.begin() + S.colptr[j + 1]);
    }
    CallResult rs = call("numfactor", 4, {f.record, ldltest::hostArray(S)});
    ASSERT_TRUE(rs.ok) << rs.error;
    EXPECT_EQ(rs.outputs[1].values(), f.d);
}

// Finding 7 and the controls of finding 12.
TEST(HostileInputs, NumfactorControlsAndScalarFields) {
    Definite f = definite();
    Array X = ldltest::hostArray(f.P);
    auto pars = [](const std::string& name, const Array& v) { return Array::structure({{name, v}}); };
    const std::vector<std::pair<Array, std::string>> cases = {
        {pars("maxu", Array::scalar(0)), "pars.maxu should be a positive number."},
        {pars("maxu", Array::scalar(-3)), "pars.maxu should be a positive number."},
        {pars("maxu", Array::scalar(NAN)), "pars.maxu should be a positive number."},
        {pars("canceltol", Array::scalar(NAN)), "pars.canceltol should be a number, not NaN."},
        {pars("delay", Array::scalar(NAN)), "pars.delay should be a number, not NaN."},
        {pars("maxu", Array::dense(0, 0)), "pars.maxu should be a real scalar."},
        {pars("canceltol", Array::column({1, 2})), "pars.canceltol should be a real scalar."},
        {pars("abstol", Array::structure({})), "pars.abstol should be a real scalar."},
        {pars("delay", Array::dense(1, 0)), "pars.delay should be a real scalar."},
    };
    for (const auto& c : cases) expectError(call("numfactor", 4, {f.record, X, c.first}), c.second, c.second);
    Array rec = f.record.clone();
    rec.setField("tmpsiz", Array::dense(0, 0));
    expectError(call("numfactor", 4, {rec, X}), "L.tmpsiz should be a real scalar.", "tmpsiz empty");
    // maxu = Inf and a NaN abstol (treated as 0) stay accepted.
    EXPECT_TRUE(call("numfactor", 4, {f.record, X, pars("maxu", Array::scalar(INFINITY))}).ok);
    EXPECT_TRUE(call("numfactor", 4, {f.record, X, pars("abstol", Array::scalar(NAN))}).ok);
}

// Finding 6: ldlnumeric reads A's lower triangle in storage order and puts
// the values where the record says; another pattern, another storage order
// or a tampered record gave status 0 and wrong factors.
TEST(HostileInputs, LdlnumericRefusesARecordOfAnotherPattern) {
    Indefinite g = indefinite();
    const std::string other = "ldlnumeric: A does not have the pattern Lsymb was analysed for";
    CallResult good = call("ldlnumeric", 3, {ldltest::hostArray(g.A), g.Lsymb});
    ASSERT_TRUE(good.ok) << good.error;
    // One entry moved: (5,3) becomes (4,3), same count in the triangle.
    {
        Csc B = g.A;
        std::vector<int> r, c;
        std::vector<double> v;
        for (int j = 0; j < B.n; ++j)
            for (int q = B.colptr[j]; q < B.colptr[j + 1]; ++q) {
                int i = B.rowind[q], jj = j;
                if (i == 5 && jj == 3) i = 4;
                if (i == 3 && jj == 5) jj = 4;
                r.push_back(i); c.push_back(jj); v.push_back(B.values[q]);
            }
        expectError(call("ldlnumeric", 2, {ldltest::hostArray(ldltest::fromTriplets(6, 6, r, c, v)), g.Lsymb}), other, "moved");
    }
    // The same matrix with the rows of every column stored in reverse.
    {
        Csc B = g.A;
        for (int j = 0; j < B.n; ++j) {
            std::reverse(B.rowind.begin() + B.colptr[j], B.rowind.begin() + B.colptr[j + 1]);
            std::reverse(B.values.begin() + B.colptr[j], B.values.begin() + B.colptr[j + 1]);
        }
        expectError(call("ldlnumeric", 2, {ldltest::hostArray(B), g.Lsymb}), other, "storage order");
    }
    // A record whose map swaps two entries of different pivot positions.
    {
        const int n = 6;
        std::vector<double> keep = g.Lsymb.field("keep").values();
        const int ne = static_cast<int>(g.Lsymb.field("Jcn").numel());
        std::vector<double> jcn = g.Lsymb.field("Jcn").values();
        bool swapped = false;
        for (int a = 0; a < ne && !swapped; ++a)
            for (int b = a + 1; b < ne && !swapped; ++b)
                if (jcn[a] != jcn[b]) {
                    std::swap(keep[5 * n + 2 + a], keep[5 * n + 2 + b]);
                    swapped = true;
                }
        Array t = g.Lsymb.clone();
        t.setField("keep", Array::column(keep));
        CallResult r = call("ldlnumeric", 2, {ldltest::hostArray(g.A), t});
        EXPECT_FALSE(r.ok);
    }
}

// Finding 10: more pairs than entries gives status 1; the record from it
// factorizes and solves A.
TEST(HostileInputs, AnalysisWithIgnoredEntriesFactorizesAndSolves) {
    Indefinite g = indefinite();
    const int lower = static_cast<int>(ldltest::lowerCount(g.A));
    CallResult an = call("ldlanalyse", 4, {Array::scalar(lower + 2), ldltest::hostArray(g.A)});
    ASSERT_TRUE(an.ok) << an.error;
    EXPECT_EQ(an.outputs[2].scalarValue(), 1);
    EXPECT_EQ(an.outputs[3].values(), std::vector<double>({2}));
    // As ldlsymb builds it after a warning: both lengths 2 * numel(jcn).
    Array ls = lsymb(an, 2.0 * (lower + 2), 2.0 * (lower + 2));
    CallResult nf = call("ldlnumeric", 3, {ldltest::hostArray(g.A), ls});
    ASSERT_TRUE(nf.ok) << nf.error;
    EXPECT_EQ(nf.outputs[2].scalarValue(), 0);
    std::vector<double> b = {1, -2, 3, 0.5, 2, -1};
    CallResult x = call("ldlsubst", 1, {nf.outputs[0], nf.outputs[1], Array::column(b)});
    ASSERT_TRUE(x.ok) << x.error;
    EXPECT_LT(residual(g.A, x.outputs[0].values(), b), 1e-12);
    // The ignored pairs must be the trailing ones A does not hold.
    CallResult moreA = call("ldlnumeric", 2, {ldltest::hostArray(g.A), lsymb(an, 100, 100)});
    EXPECT_TRUE(moreA.ok);
    Array shortJcn = ls.clone();
    std::vector<double> j = an.outputs[1].values();
    j.pop_back();
    shortJcn.setField("Jcn", Array::column(j));
    EXPECT_FALSE(call("ldlnumeric", 2, {ldltest::hostArray(g.A), shortJcn}).ok);
}

// Finding 11: a right-hand side with no rows and 2^31-1 columns.
TEST(HostileInputs, SweepsReturnAtOnceWithNothingToDo) {
    Array rec = Array::structure({{"L", Array::sparse(0, 0, {0}, {})},
                                  {"perm", Array::column({})},
                                  {"xsuper", Array::column({1})}});
    const int wide = 2147483647;
    for (const char* sweep : {"lsweep", "ltsweep"}) {
        const auto t0 = std::chrono::steady_clock::now();
        CallResult r = call(sweep, 1, {rec, Array::dense(0, wide)});
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(r.outputs[0].rows(), 0);
        EXPECT_EQ(r.outputs[0].cols(), wide);
        EXPECT_LT(s, 2.0) << sweep;
    }
}

// Finding 12: messages that name the argument.
TEST(HostileInputs, ClearMessagesForSizesAndCounts) {
    Indefinite g = indefinite();
    // Column starts of an empty matrix are zero pages: nothing is touched.
    Array huge = Array::adopt(mxCreateSparse(429496730, 429496730, 0, mxREAL));
    expectError(call("ldlanalyse", 4, {Array::scalar(0), huge}), "ldlanalyse:  A is too large", "order too large");
    const auto t0 = std::chrono::steady_clock::now();
    Csc K = ldltest::randomSymmetric(5, 0.0, 1);
    expectError(call("ldlanalyse", 4, {Array::scalar(1e9), ldltest::hostArray(K)}),
                "ldlanalyse: ne exceeds the number of entries in the lower triangle of A by more than n(n+1)/2",
                "ne far too large");
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), 1.0);
    // The documented surplus (status 1) stays within the bound.
    EXPECT_TRUE(call("ldlanalyse", 4, {Array::scalar(5 + 15), ldltest::hostArray(K)}).ok);
    EXPECT_FALSE(call("ldlanalyse", 4, {Array::scalar(5 + 16), ldltest::hostArray(K)}).ok);
    expectError(call("ldlnumeric", 5, {ldltest::hostArray(g.A), g.Lsymb}), "ldlnumeric returns at most 4 output arguments", "5");
    for (const char* field : {"La", "Liw"}) {
        for (const Array& v : {Array::dense(0, 0), Array::column({1, 2}), Array::structure({})}) {
            Array t = g.Lsymb.clone();
            t.setField(field, v);
            expectError(call("ldlnumeric", 2, {ldltest::hostArray(g.A), t}),
                        std::string("ldlnumeric: Lsymb.") + field + " must be a real scalar", field);
        }
    }
    // Lengths the host cannot return: refused before anything is allocated.
    for (const char* field : {"La", "Liw"}) {
        Array t = g.Lsymb.clone();
        t.setField(field, Array::scalar(2147483648.0));
        const auto t1 = std::chrono::steady_clock::now();
        expectError(call("ldlnumeric", 2, {ldltest::hostArray(g.A), t}), "ldlnumeric: the factor arrays are too large for the host",
                    field);
        EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - t1).count(), 0.5);
    }
    expectError(call("ldlnumeric", 2, {ldltest::hostArray(g.A), g.Lsymb, Array::row({1e-3, NAN})}),
                "ldlnumeric: CNTL must not hold NaN", "CNTL NaN");
    // A negative null tolerance took a zero pivot: D = Inf under status 0.
    {
        Csc Z = ldltest::fromTriplets(1, 1, {0}, {0}, {0.0});
        CallResult an = call("ldlanalyse", 4, {Array::scalar(1), ldltest::hostArray(Z)});
        ASSERT_TRUE(an.ok) << an.error;
        Array ls = lsymb(an, 4, 11);
        expectError(call("ldlnumeric", 3, {ldltest::hostArray(Z), ls, Array::row({1e-5, -1})}),
                    "ldlnumeric: CNTL(2) must not be negative", "CNTL(2) < 0");
        CallResult zero = call("ldlnumeric", 4, {ldltest::hostArray(Z), ls, Array::row({1e-5, 0})});
        ASSERT_TRUE(zero.ok) << zero.error;
        EXPECT_EQ(zero.outputs[2].scalarValue(), 4);  // singular, said so
    }
}
