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
#include "mex.h"
#include "mexutil.h"
#include "zorbaux.h"

namespace {

const char* const kTooLarge = "Sizes exceed 32-bit kernel indices.";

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

bool isFullDouble(const mxArray* a) { return mxIsDouble(a) && !mxIsSparse(a); }

// Message of the first defect of a supernodal factor pattern, or nullptr.
//   jc [n+1], ir [jc[n]]: the pattern (column starts ascending, rows in
//   0..n-1, as readPattern guarantees); xsuper [nsuper+1]: 0-based partition
//   (0 = xsuper[0] < ... < xsuper[nsuper] = n).  colsuper [n] out.
const char* patternDefect(int n, int nsuper, const int* xsuper, const int* jc, const int* ir,
                          int* colsuper) {
    // Each column: diagonal first, then rows strictly ascending.
    for (int j = 0; j < n; ++j) {
        if (jc[j + 1] == jc[j] || ir[jc[j]] != j)
            return "L.L must list each column's diagonal first and its rows in ascending order.";
        for (int k = jc[j] + 1; k < jc[j + 1]; ++k)
            if (ir[k] <= ir[k - 1])
                return "L.L must list each column's diagonal first and its rows in ascending order.";
    }
    // Each supernode a dense trapezoid: column f+t holds R(s)[t..m-1].
    for (int s = 0; s < nsuper; ++s) {
        const int f = xsuper[s];
        const int w = xsuper[s + 1] - f;
        const int m = jc[f + 1] - jc[f];
        const int* R = ir + jc[f];
        if (m < w) return "L.L does not match the supernodes of L.xsuper.";
        for (int t = 1; t < w; ++t) {
            if (R[t] != f + t || jc[f + t + 1] - jc[f + t] != m - t)
                return "L.L does not match the supernodes of L.xsuper.";
            const int* C = ir + jc[f + t];
            for (int k = 0; k < m - t; ++k)
                if (C[k] != R[t + k]) return "L.L does not match the supernodes of L.xsuper.";
        }
        for (int j = f; j < f + w; ++j) colsuper[j] = s;
    }
    // Nesting: the rows of R(u) below u lie in R(p), p the supernode of the
    // first of them.  By induction over u from the last supernode down this
    // gives the property the update scheme needs: the rows of R(u) from any
    // row in a supernode s on all belong to R(s).
    for (int u = 0; u < nsuper; ++u) {
        const int f = xsuper[u];
        const int w = xsuper[u + 1] - f;
        const int m = jc[f + 1] - jc[f];
        if (m == w) continue;
        const int* R = ir + jc[f];
        const int p = colsuper[R[w]];
        const int* Rp = ir + jc[xsuper[p]];
        const int mp = jc[xsuper[p] + 1] - jc[xsuper[p]];
        // Both lists ascend: advance through R(p) once.
        int q = 0;
        for (int k = w; k < m; ++k) {
            while (q < mp && Rp[q] < R[k]) ++q;
            if (q == mp || Rp[q] != R[k]) return "L.L row lists are not nested as in a supernodal factor.";
        }
    }
    return nullptr;
}

// Scalar field of pars, or the default when pars lacks it.
double parsField(const mxArray* pars, const char* name, double dflt) {
    const mxArray* f = mxGetField(pars, 0, name);
    return f ? mxGetScalar(f) : dflt;
}

}  // namespace

extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    using namespace ldlentry;
    if (nrhs < 2) {
        mexErrMsgTxt("numfactor requires more input arguments");
        return;
    }
    if (nlhs > 4) {
        mexErrMsgTxt("numfactor produces less output arguments");
        return;
    }
    const mxArray* P = prhs[1];
    if (mxGetM(P) != mxGetN(P)) {
        mexErrMsgTxt("P must be square");
        return;
    }
    const std::size_t nHost = mxGetM(P);
    if (!mxIsSparse(P)) {
        mexErrMsgTxt("P must be sparse");
        return;
    }
    const mxArray* rec = prhs[0];
    if (!mxIsStruct(rec)) {
        mexErrMsgTxt("Parameter `L' should be a structure.");
        return;
    }
    const mxArray* permA = mxGetField(rec, 0, "perm");
    if (!permA) {
        mexErrMsgTxt("Missing field L.perm.");
        return;
    }
    if (mxGetNumberOfElements(permA) != nHost) {
        mexErrMsgTxt("perm size mismatch");
        return;
    }
    const mxArray* LL = mxGetField(rec, 0, "L");
    if (!LL) {
        mexErrMsgTxt("Missing field L.L.");
        return;
    }
    if (mxGetM(LL) != nHost || mxGetN(LL) != nHost) {
        mexErrMsgTxt("Size L.L mismatch.");
        return;
    }
    if (!mxIsSparse(LL)) {
        mexErrMsgTxt("L.L should be sparse.");
        return;
    }
    const mxArray* xsA = mxGetField(rec, 0, "xsuper");
    if (!xsA) {
        mexErrMsgTxt("Missing field L.xsuper.");
        return;
    }
    const std::size_t xsCount = mxGetNumberOfElements(xsA);
    if (xsCount > nHost + 1) {  // nsuper = xsCount - 1 > n
        mexErrMsgTxt("Size L.xsuper mismatch.");
        return;
    }
    const mxArray* tmpA = mxGetField(rec, 0, "tmpsiz");
    if (!tmpA) {
        mexErrMsgTxt("Missing field L.tmpsiz.");
        return;
    }
    const double tmpsizValue = std::trunc(mxGetScalar(tmpA));
    double canceltol = 1e-15, maxu = 500000.0, abstol = 1e-20;
    bool delayed = false;
    if (nrhs >= 3) {
        const mxArray* pars = prhs[2];
        if (!mxIsStruct(pars)) {
            mexErrMsgTxt("Parameter `pars' should be a structure.");
            return;
        }
        canceltol = parsField(pars, "canceltol", canceltol);
        maxu = parsField(pars, "maxu", maxu);
        const double a = parsField(pars, "abstol", abstol);
        abstol = a > 0.0 ? a : 0.0;
        delayed = std::trunc(parsField(pars, "delay", 0.0)) == 1.0;
    }
    const mxArray* absdA = nullptr;
    if (nrhs >= 4) {
        absdA = prhs[3];
        if (mxGetNumberOfElements(absdA) != nHost) {
            mexErrMsgTxt("absd size mismatch");
            return;
        }
    }

    // Inputs the kernels would index with unchecked: refused here.
    if (!mxIsDouble(P)) {
        mexErrMsgTxt("P should be a double matrix.");
        return;
    }
    if (!isFullDouble(permA)) {
        mexErrMsgTxt("L.perm should be a full double vector.");
        return;
    }
    if (!isFullDouble(xsA)) {
        mexErrMsgTxt("L.xsuper should be a full double vector.");
        return;
    }
    if (absdA && !isFullDouble(absdA)) {
        mexErrMsgTxt("absd should be a full double vector.");
        return;
    }
    const int n = checkedDim(nHost, kTooLarge);
    Pattern lp = readPattern(LL, kTooLarge, "L.L is not a valid sparse matrix.");
    Pattern pp = readPattern(P, kTooLarge, "P is not a valid sparse matrix.");

    int* perm0 = allocInts(static_cast<std::size_t>(n));
    truncateToInts(mxGetPr(permA), static_cast<std::size_t>(n), perm0);
    if (!isPermutation(perm0, n)) {
        mexErrMsgTxt("L.perm should be a permutation of 1..n.");
        return;
    }
    for (int i = 0; i < n; ++i) --perm0[i];

    const char* badXsuper = "L.xsuper should start at 1, increase strictly and end at n+1.";
    if (xsCount == 0) {
        mexErrMsgTxt(badXsuper);
        return;
    }
    const int nsuper = static_cast<int>(xsCount - 1);
    int* xsuper0 = allocInts(xsCount);
    truncateToInts(mxGetPr(xsA), xsCount, xsuper0);
    bool xsOk = xsuper0[0] == 1 && static_cast<std::int64_t>(xsuper0[nsuper]) == std::int64_t{n} + 1;
    for (int s = 0; s < nsuper && xsOk; ++s) xsOk = xsuper0[s] < xsuper0[s + 1];
    if (!xsOk) {
        mexErrMsgTxt(badXsuper);
        return;
    }
    for (int s = 0; s <= nsuper; ++s) --xsuper0[s];

    int* colsuper = allocInts(static_cast<std::size_t>(n));
    if (const char* defect = patternDefect(n, nsuper, xsuper0, lp.jc, lp.ir, colsuper)) {
        mexErrMsgTxt(defect);
        return;
    }

    const std::int64_t iwsize64 = 2 * (std::int64_t{n} + nsuper);
    if (iwsize64 > INT_MAX) {
        mexErrMsgTxt(kTooLarge);
        return;
    }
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
    if (nskip < 0) {
        mexErrMsgTxt("Insufficient workspace in pnumfactor");
        return;
    }

    // Output 3: the skipped pivots.  Ordinary mode reports each reduced
    // pivot and turns its column into a unit column; delayed mode reports
    // 1.0 and leaves the reduced columns in place.
    mxArray* out3 = mxCreateSparse(n, 1, nskip > 0 ? nskip : 1, mxREAL);
    {
        mwIndex* jc3 = mxGetJc(out3);
        mwIndex* ir3 = mxGetIr(out3);
        double* pr3 = mxGetPr(out3);
        jc3[0] = 0;
        jc3[1] = static_cast<mwIndex>(nskip);
        for (int k = 0; k < nskip; ++k) {
            const int c = skiplist[k];
            ir3[k] = static_cast<mwIndex>(c);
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
    mxArray* out4 = mxCreateSparse(n, 1, nraise > 0 ? nraise : 1, mxREAL);
    {
        mwIndex* jc4 = mxGetJc(out4);
        mwIndex* ir4 = mxGetIr(out4);
        double* pr4 = mxGetPr(out4);
        jc4[0] = 0;
        jc4[1] = static_cast<mwIndex>(nraise);
        for (int k = 0; k < nraise; ++k) {
            ir4[k] = static_cast<mwIndex>(iwork[k]);
            pr4[k] = pivfloor[iwork[k]];
        }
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
