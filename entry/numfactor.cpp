// numfactor.cpp: host entry of the supernodal block LDL' factorization.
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

}  // namespace

extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    using namespace ldlentry;
    if (nrhs < 2) fail("numfactor requires more input arguments");
    if (nlhs > 4) fail("numfactor produces less output arguments");
    const mxArray* P = prhs[1];
    if (mxGetM(P) != mxGetN(P)) fail("P must be square");
    const std::size_t nHost = mxGetM(P);
    if (!mxIsSparse(P)) fail("P must be sparse");
    const mxArray* rec = prhs[0];
    if (!mxIsStruct(rec)) fail("Parameter `L' should be a structure.");
    const mxArray* permA = requireField(rec, "perm", "Missing field L.perm.", kRecordNotOne);
    if (mxGetNumberOfElements(permA) != nHost) fail("perm size mismatch");
    const mxArray* LL = requireField(rec, "L", "Missing field L.L.", kRecordNotOne);
    if (mxGetM(LL) != nHost || mxGetN(LL) != nHost) fail("Size L.L mismatch.");
    if (!mxIsSparse(LL)) fail("L.L should be sparse.");
    const mxArray* xsA = requireField(rec, "xsuper", "Missing field L.xsuper.", kRecordNotOne);
    const std::size_t xsCount = mxGetNumberOfElements(xsA);
    if (xsCount > nHost + 1) fail("Size L.xsuper mismatch.");  // nsuper = xsCount - 1 > n
    const mxArray* tmpA = requireField(rec, "tmpsiz", "Missing field L.tmpsiz.", kRecordNotOne);
    const double tmpsizValue = std::trunc(requireScalar(tmpA, "L.tmpsiz should be a real scalar."));
    double canceltol = 1e-15, maxu = 500000.0, abstol = 1e-20;
    bool delayed = false;
    if (nrhs >= 3) {
        const mxArray* pars = prhs[2];
        if (!mxIsStruct(pars)) fail("Parameter `pars' should be a structure.");
        canceltol = parsField(pars, "canceltol", "pars.canceltol should be a real scalar.", canceltol);
        if (std::isnan(canceltol)) fail("pars.canceltol should be a number, not NaN.");
        maxu = parsField(pars, "maxu", "pars.maxu should be a real scalar.", maxu);
        if (!(maxu > 0.0)) fail("pars.maxu should be a positive number.");
        const double a = parsField(pars, "abstol", "pars.abstol should be a real scalar.", abstol);
        abstol = a > 0.0 ? a : 0.0;
        const double delay = parsField(pars, "delay", "pars.delay should be a real scalar.", 0.0);
        if (std::isnan(delay)) fail("pars.delay should be a number, not NaN.");
        delayed = std::trunc(delay) == 1.0;
    }
    const mxArray* absdA = nullptr;
    if (nrhs >= 4) {
        absdA = prhs[3];
        if (mxGetNumberOfElements(absdA) != nHost) fail("absd size mismatch");
    }

    // Inputs the kernels would index with unchecked, or whose values would
    // be read in part: refused here.
    if (!mxIsDouble(P)) fail("P should be a double matrix.");
    if (mxIsComplex(P)) fail("P should be real.");
    if (!isFullReal(permA)) fail(kPermNotFull);
    if (!isFullReal(xsA)) fail(kXsuperNotFull);
    if (absdA && !isFullReal(absdA)) fail("absd should be a full double vector.");
    const int n = checkedDim(nHost, kTooLarge);
    Pattern lp = readPattern(LL, kTooLarge, kFactorCorrupt);
    Pattern pp = readPattern(P, kTooLarge, "P is not a valid sparse matrix.");

    int* perm0 = allocInts(static_cast<std::size_t>(n));
    readPermutation(permA, n, perm0, kPermNotFull, kPermBad);
    if (xsCount == 0) fail(kXsuperBad);
    const int nsuper = static_cast<int>(xsCount - 1);
    int* xsuper0 = allocInts(xsCount);
    readSupernodes(xsA, n, xsuper0);
    int* colsuper = allocInts(static_cast<std::size_t>(n));
    if (const char* defect = factorLayoutFault(n, lp.jc, lp.ir, lp.nnz, xsuper0, nsuper, colsuper, true))
        fail(defect);

    // P must be the symmetric matrix the record was made for: both
    // triangles, every entry once, nothing outside the factor's pattern
    // (permuteP would drop it).
    const double* ppr = mxGetPr(P);
    if (!isSymmetricPattern(n, pp.jc, pp.ir, ppr, kSymmetryTol))
        fail("P must be symmetric, with both triangles stored and no entry repeated.");
    {
        int* invperm = allocInts(static_cast<std::size_t>(n));
        int* mark = allocInts(static_cast<std::size_t>(n));
        if (!insidePattern(n, lp.jc, lp.ir, pp.jc, pp.ir, perm0, invperm, mark))
            fail("P has entries outside the pattern of L.L.");
        mxFree(mark);
        mxFree(invperm);
    }

    const std::int64_t iwsize64 = 2 * (std::int64_t{n} + nsuper);
    if (iwsize64 > INT_MAX) fail(kTooLarge);
    const int iwsize = iwsize64 > 0 ? static_cast<int>(iwsize64) : 1;

    // Update buffer: tmpsiz entries (at least 1).  A buffer longer than the
    // pattern's exact requirement is never used beyond that requirement, so
    // it is cut down to it; a too-short one is kept and fails as it should.
    int tmpsiz = 1;
    if (tmpsizValue >= 1.0) tmpsiz = tmpsizValue >= static_cast<double>(INT_MAX) ? INT_MAX : static_cast<int>(tmpsizValue);
    const int required = tmpsizRequired(n, nsuper, xsuper0, lp.jc, lp.ir);
    if (required >= 0 && tmpsiz > required) tmpsiz = required > 1 ? required : 1;

    // Outputs 1 and 2: the factor on the pattern of L.L, the diagonal.
    const int nnz = lp.nnz;
    mxArray* out1 = mxCreateSparse(n, n, nnz, mxREAL);
    mxArray* out2 = mxCreateDoubleMatrix(n, 1, mxREAL);
    {
        const mwIndex* hjc = mxGetJc(LL);
        const mwIndex* hir = mxGetIr(LL);
        mwIndex* ojc = mxGetJc(out1);
        mwIndex* oir = mxGetIr(out1);
        for (int j = 0; j <= n; ++j) ojc[j] = hjc[j];
        for (int k = 0; k < nnz; ++k) oir[k] = hir[k];
    }
    double* lpr = mxGetPr(out1);
    double* d = mxGetPr(out2);

    int* xrowlist = allocInts(static_cast<std::size_t>(n) + 1);
    int* skiplist = allocInts(static_cast<std::size_t>(n));
    int* iwork = allocInts(static_cast<std::size_t>(iwsize));
    double* pivfloor = allocDoubles(static_cast<std::size_t>(n));
    double* tmpbuf = allocDoubles(static_cast<std::size_t>(tmpsiz));

    permuteP(lp.jc, lp.ir, lpr, pp.jc, pp.ir, mxGetPr(P), perm0, pivfloor, n);
    if (absdA) {
        const double* absd = mxGetPr(absdA);
        for (int j = 0; j < n; ++j) pivfloor[j] = absd[perm0[j]];
    } else {
        for (int j = 0; j < n; ++j) pivfloor[j] = lpr[lp.jc[j]];
    }

    // lp.ir (the kernel copy of L.L's rows) serves as rowlist and is
    // compressed in place; the rows of output 1 come from the host's array.
    int nraise = 0;
    const int nskip = spchol(n, nsuper, xsuper0, colsuper, xrowlist, lp.ir, abstol, canceltol, maxu,
                             pivfloor, lp.jc, lpr, d, skiplist, &nraise, iwsize, iwork, tmpsiz, tmpbuf);
    if (nskip < 0) fail("Insufficient workspace in pnumfactor");

    // Output 3: the skipped pivots.  Ordinary mode reports each reduced
    // pivot and turns its column into a unit column; delayed mode reports
    // 1.0 and leaves the reduced columns in place.
    mxArray* out3 = pivotList(n, nskip, skiplist);
    {
        double* pr3 = mxGetPr(out3);
        for (int k = 0; k < nskip; ++k) {
            const int c = skiplist[k];
            if (delayed) {
                pr3[k] = 1.0;
            } else {
                pr3[k] = lpr[lp.jc[c]];
                lpr[lp.jc[c]] = 1.0;
                for (int q = lp.jc[c] + 1; q < lp.jc[c + 1]; ++q) lpr[q] = 0.0;
            }
        }
    }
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
    mxFree(colsuper);
    mxFree(xsuper0);
    mxFree(perm0);
    freePattern(pp);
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
