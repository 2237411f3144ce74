// numfactor.cpp: mexFunction of numfactor (readArguments, readRecord, permuteP, factorPattern,
// pivotList, skippedPivots): host entry of the supernodal block LDL' factorization.
//
//   [L, d, skip, raise] = numfactor(Lsym, P, pars, absd)
//
// Validates the factor record and P, permutes P into the factor pattern
// (permuteP), runs spchol and returns the unit lower factor, the diagonal
// of D and the skipped and raised pivots as sparse n x 1 vectors.
#include <climits>
#include <cmath>
#include <cstdint>

#include "blkldl.h"
#include "factorrecord.h"
#include "mex.h"
#include "mexutil.h"
#include "zorbaux.h"

namespace {

const char* const kTooLarge = "Sizes exceed 32-bit kernel indices.";
// Mirrored entries of P may differ by this much relative to their columns'
// largest magnitudes (rounding of products such as A*D*A').
constexpr double kSymmetryTol = 1e-10;

// Values of the permuted matrix P(perm, perm) on the pattern of L.
//   ljc [n+1], lir [ljc[n]]  pattern of L (0-based).
//   lpr [ljc[n]]             out: the values; 0.0 where P has none.
//   pjc, pir, ppr            P in compressed columns (0-based).
//   perm [n]                 0-based permutation: column j of L is column
//                            perm[j] of P.
//   scatter [n]              workspace; all 0.0 on return.
void permuteP(const int* ljc, const int* lir, double* lpr, const int* pjc, const int* pir,
              const double* ppr, const int* perm, double* scatter, int n) {
    fzeros(scatter, n);
    for (int j = 0; j < n; ++j) {
        const int pc = perm[j];
        for (int k = pjc[pc]; k < pjc[pc + 1]; ++k) scatter[pir[k]] = ppr[k];
        for (int k = ljc[j]; k < ljc[j + 1]; ++k) lpr[k] = scatter[perm[lir[k]]];
        for (int k = pjc[pc]; k < pjc[pc + 1]; ++k) scatter[pir[k]] = 0.0;
    }
}

// True when every entry of P lies in the pattern of L: entry (r, c) of P
// is entry (invperm[r], invperm[c]) of the permuted matrix, and the one of
// each mirrored pair on or below the diagonal must be listed by L.  P is
// known to be symmetric, so its entries above the diagonal are the mirrors.
//   ljc, lir: pattern of L (0-based); pjc, pir: P; perm [n] 0-based;
//   invperm, mark [n]: workspace.
bool insidePattern(int n, const int* ljc, const int* lir, const int* pjc, const int* pir, const int* perm,
                   int* invperm, int* mark) {
    for (int j = 0; j < n; ++j) {
        invperm[perm[j]] = j;
        mark[j] = -1;
    }
    for (int j = 0; j < n; ++j) {
        for (int k = ljc[j]; k < ljc[j + 1]; ++k) mark[lir[k]] = j;
        const int pc = perm[j];
        for (int k = pjc[pc]; k < pjc[pc + 1]; ++k) {
            const int i = invperm[pir[k]];
            if (i >= j && mark[i] != j) return false;
        }
    }
    return true;
}

// Sparse n x 1 list of count pivots at the rows cols[0..count-1] (room for
// at least one entry); the caller fills the values.
mxArray* pivotList(int n, int count, const int* cols) {
    mxArray* out = mxCreateSparse(n, 1, count > 0 ? count : 1, mxREAL);
    mwIndex* jc = mxGetJc(out);
    mwIndex* ir = mxGetIr(out);
    jc[0] = 0;
    jc[1] = static_cast<mwIndex>(count);
    for (int k = 0; k < count; ++k) ir[k] = static_cast<mwIndex>(cols[k]);
    return out;
}

// Value of the scalar field name of pars, or dflt when pars lacks it.
double parsField(const mxArray* pars, const char* name, const char* notScalar, double dflt) {
    const mxArray* f = ldlentry::optionalField(pars, name, "Parameter `pars' should be a 1-by-1 structure.");
    return f ? ldlentry::requireScalar(f, notScalar) : dflt;
}

// The arguments: P, the fields of the factor record, the parameters (their
// defaults where pars lacks them) and absd (null when not given).
struct Arguments {
    const mxArray* P;
    const mxArray* LL;
    const mxArray* permA;
    const mxArray* xsA;
    const mxArray* absdA;
    std::size_t nHost, xsCount;
    double tmpsizValue;
    double canceltol, maxu, abstol;
    bool delayed;
};

Arguments readArguments(int nlhs, int nrhs, const mxArray* prhs[]) {
    using namespace ldlentry;
    if (nrhs < 2) fail("numfactor requires more input arguments");
    if (nlhs > 4) fail("numfactor produces less output arguments");
    Arguments g{};
    g.P = prhs[1];
    if (mxGetM(g.P) != mxGetN(g.P)) fail("P must be square");
    g.nHost = mxGetM(g.P);
    if (!mxIsSparse(g.P)) fail("P must be sparse");
    const mxArray* rec = prhs[0];
    if (!mxIsStruct(rec)) fail("Parameter `L' should be a structure.");
    g.permA = requireField(rec, "perm", "Missing field L.perm.", kRecordNotOne);
    if (mxGetNumberOfElements(g.permA) != g.nHost) fail("perm size mismatch");
    g.LL = requireField(rec, "L", "Missing field L.L.", kRecordNotOne);
    if (mxGetM(g.LL) != g.nHost || mxGetN(g.LL) != g.nHost) fail("Size L.L mismatch.");
    if (!mxIsSparse(g.LL)) fail("L.L should be sparse.");
    g.xsA = requireField(rec, "xsuper", "Missing field L.xsuper.", kRecordNotOne);
    g.xsCount = mxGetNumberOfElements(g.xsA);
    if (g.xsCount > g.nHost + 1) fail("Size L.xsuper mismatch.");  // nsuper = xsCount - 1 > n
    const mxArray* tmpA = requireField(rec, "tmpsiz", "Missing field L.tmpsiz.", kRecordNotOne);
    g.tmpsizValue = std::trunc(requireScalar(tmpA, "L.tmpsiz should be a real scalar."));
    g.canceltol = 1e-15;
    g.maxu = 500000.0;
    g.abstol = 1e-20;
    g.delayed = false;
    if (nrhs >= 3) {
        const mxArray* pars = prhs[2];
        if (!mxIsStruct(pars)) fail("Parameter `pars' should be a structure.");
        g.canceltol = parsField(pars, "canceltol", "pars.canceltol should be a real scalar.", g.canceltol);
        if (std::isnan(g.canceltol)) fail("pars.canceltol should be a number, not NaN.");
        g.maxu = parsField(pars, "maxu", "pars.maxu should be a real scalar.", g.maxu);
        if (!(g.maxu > 0.0)) fail("pars.maxu should be a positive number.");
        const double a = parsField(pars, "abstol", "pars.abstol should be a real scalar.", g.abstol);
        g.abstol = a > 0.0 ? a : 0.0;
        const double delay = parsField(pars, "delay", "pars.delay should be a real scalar.", 0.0);
        if (std::isnan(delay)) fail("pars.delay should be a number, not NaN.");
        g.delayed = std::trunc(delay) == 1.0;
    }
    if (nrhs >= 4) {
        g.absdA = prhs[3];
        if (mxGetNumberOfElements(g.absdA) != g.nHost) fail("absd size mismatch");
    }
    return g;
}

// The factor record and P in kernel form: the patterns of L.L (lp) and P
// (pp), the 0-based permutation, the supernode partition and each column's
// supernode.
struct Record {
    int n, nsuper;
    ldlentry::Pattern lp, pp;
    int* perm0;
    int* xsuper0;
    int* colsuper;
};

// Inputs the kernels would index with unchecked, or whose values would be
// read in part, are refused here; and P must be the symmetric matrix the
// record was made for.
Record readRecord(const Arguments& g) {
    using namespace ldlentry;
    if (!mxIsDouble(g.P)) fail("P should be a double matrix.");
    if (mxIsComplex(g.P)) fail("P should be real.");
    if (!isFullReal(g.permA)) fail(kPermNotFull);
    if (!isFullReal(g.xsA)) fail(kXsuperNotFull);
    if (g.absdA && !isFullReal(g.absdA)) fail("absd should be a full double vector.");
    Record r{};
    r.n = checkedDim(g.nHost, kTooLarge);
    const int n = r.n;
    r.lp = readPattern(g.LL, kTooLarge, kFactorCorrupt);
    r.pp = readPattern(g.P, kTooLarge, "P is not a valid sparse matrix.");

    r.perm0 = allocInts(static_cast<std::size_t>(n));
    readPermutation(g.permA, n, r.perm0, kPermNotFull, kPermBad);
    if (g.xsCount == 0) fail(kXsuperBad);
    r.nsuper = static_cast<int>(g.xsCount - 1);
    r.xsuper0 = allocInts(g.xsCount);
    readSupernodes(g.xsA, n, r.xsuper0);
    r.colsuper = allocInts(static_cast<std::size_t>(n));
    if (const char* defect = factorLayoutFault(n, r.lp.jc, r.lp.ir, r.lp.nnz, r.xsuper0, r.nsuper, r.colsuper, true))
        fail(defect);

    // Both triangles, every entry once, nothing outside the factor's
    // pattern (permuteP would drop it).
    if (!isSymmetricPattern(n, r.pp.jc, r.pp.ir, mxGetPr(g.P), kSymmetryTol))
        fail("P must be symmetric, with both triangles stored and no entry repeated.");
    int* invperm = allocInts(static_cast<std::size_t>(n));
    int* mark = allocInts(static_cast<std::size_t>(n));
    if (!insidePattern(n, r.lp.jc, r.lp.ir, r.pp.jc, r.pp.ir, r.perm0, invperm, mark))
        fail("P has entries outside the pattern of L.L.");
    mxFree(mark);
    mxFree(invperm);
    return r;
}

// Update buffer: tmpsiz entries (at least 1).  A buffer longer than the
// pattern's exact requirement is never used beyond that requirement, so it
// is cut down to it; a too-short one is kept and fails as it should.
int bufferLength(double tmpsizValue, const Record& r) {
    int tmpsiz = 1;
    if (tmpsizValue >= 1.0) tmpsiz = tmpsizValue >= static_cast<double>(INT_MAX) ? INT_MAX : static_cast<int>(tmpsizValue);
    const int required = tmpsizRequired(r.n, r.nsuper, r.xsuper0, r.lp.jc, r.lp.ir);
    if (required >= 0 && tmpsiz > required) tmpsiz = required > 1 ? required : 1;
    return tmpsiz;
}

// Output 1 before the factorization: the pattern of L.L (the host's
// arrays), its values still to be filled.
mxArray* factorPattern(const mxArray* LL, int n, int nnz) {
    mxArray* out1 = mxCreateSparse(n, n, nnz, mxREAL);
    const mwIndex* hjc = mxGetJc(LL);
    const mwIndex* hir = mxGetIr(LL);
    mwIndex* ojc = mxGetJc(out1);
    mwIndex* oir = mxGetIr(out1);
    for (int j = 0; j <= n; ++j) ojc[j] = hjc[j];
    for (int k = 0; k < nnz; ++k) oir[k] = hir[k];
    return out1;
}

// Output 3: the skipped pivots.  Ordinary mode reports each reduced pivot
// and turns its column into a unit column; delayed mode reports 1.0 and
// leaves the reduced columns in place.
mxArray* skippedPivots(int n, int nskip, const int* skiplist, bool delayed, const int* ljc, double* lpr) {
    mxArray* out3 = pivotList(n, nskip, skiplist);
    double* pr3 = mxGetPr(out3);
    for (int k = 0; k < nskip; ++k) {
        const int c = skiplist[k];
        if (delayed) {
            pr3[k] = 1.0;
        } else {
            pr3[k] = lpr[ljc[c]];
            lpr[ljc[c]] = 1.0;
            for (int q = ljc[c] + 1; q < ljc[c + 1]; ++q) lpr[q] = 0.0;
        }
    }
    return out3;
}

}  // namespace

extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    using namespace ldlentry;
    const Arguments g = readArguments(nlhs, nrhs, prhs);
    Record r = readRecord(g);
    const int n = r.n, nsuper = r.nsuper;
    Pattern& lp = r.lp;

    const std::int64_t iwsize64 = 2 * (std::int64_t{n} + nsuper);
    if (iwsize64 > INT_MAX) fail(kTooLarge);
    const int iwsize = iwsize64 > 0 ? static_cast<int>(iwsize64) : 1;
    const int tmpsiz = bufferLength(g.tmpsizValue, r);

    // Outputs 1 and 2: the factor on the pattern of L.L, the diagonal.
    mxArray* out1 = factorPattern(g.LL, n, lp.nnz);
    mxArray* out2 = mxCreateDoubleMatrix(n, 1, mxREAL);
    double* lpr = mxGetPr(out1);
    double* d = mxGetPr(out2);

    int* xrowlist = allocInts(static_cast<std::size_t>(n) + 1);
    int* skiplist = allocInts(static_cast<std::size_t>(n));
    int* iwork = allocInts(static_cast<std::size_t>(iwsize));
    double* pivfloor = allocDoubles(static_cast<std::size_t>(n));
    double* tmpbuf = allocDoubles(static_cast<std::size_t>(tmpsiz));

    permuteP(lp.jc, lp.ir, lpr, r.pp.jc, r.pp.ir, mxGetPr(g.P), r.perm0, pivfloor, n);
    if (g.absdA) {
        const double* absd = mxGetPr(g.absdA);
        for (int j = 0; j < n; ++j) pivfloor[j] = absd[r.perm0[j]];
    } else {
        for (int j = 0; j < n; ++j) pivfloor[j] = lpr[lp.jc[j]];
    }

    // lp.ir (the kernel copy of L.L's rows) serves as rowlist and is
    // compressed in place; the rows of output 1 come from the host's array.
    int nraise = 0;
    const int nskip = spchol(n, nsuper, r.xsuper0, r.colsuper, xrowlist, lp.ir, g.abstol, g.canceltol, g.maxu,
                             pivfloor, lp.jc, lpr, d, skiplist, &nraise, iwsize, iwork, tmpsiz, tmpbuf);
    if (nskip < 0) fail("Insufficient workspace in pnumfactor");

    mxArray* out3 = skippedPivots(n, nskip, skiplist, g.delayed, lp.jc, lpr);
    // Output 4: the raised pivots with the amounts added.
    mxArray* out4 = pivotList(n, nraise, iwork);
    {
        double* pr4 = mxGetPr(out4);
        for (int k = 0; k < nraise; ++k) pr4[k] = pivfloor[iwork[k]];
    }

    mxFree(tmpbuf);
    mxFree(pivfloor);
    mxFree(iwork);
    mxFree(skiplist);
    mxFree(xrowlist);
    mxFree(r.colsuper);
    mxFree(r.xsuper0);
    mxFree(r.perm0);
    freePattern(r.pp);
    freePattern(lp);

    mxArray* outs[4] = {out1, out2, out3, out4};
    const int give = nlhs > 0 ? nlhs : 1;
    for (int k = 0; k < 4; ++k) {
        if (k < give)
            plhs[k] = outs[k];
        else
            mxDestroyArray(outs[k]);
    }
}
