// ltsweep.cpp: mexFunction of ltsweep, with bInsideY (the rest in sweepinput.cpp).
//
// ltsweep: backward block solve L' w = b with the unit lower supernodal
// factor of a factor record, for dense or sparse right-hand sides.
//
//   x = ltsweep(L, b)      b dense n-by-m in the permuted order;
//                          x(L.perm, k) = L' \ b(:,k) (original order)
//   w = ltsweep(L, b, y)   b sparse in the permuted order; y sparse n-by-m
//                          whose pattern lists, per column, the rows where w
//                          may be nonzero (and every row of b's nonzeros);
//                          w = L' \ b at y's pattern, in the permuted order
//
// Scratch (mxCalloc'd, freed before returning): the double vector work [n]
// (the solution vector), the int array of sweepinput.cpp [2n+nsuper+1]
// (perm; xsuper; colsuper), the int copy of L.L's pattern, and in sparse
// mode list [n] (the rows of the current column of y) and mark [n]
// (1 at the rows column k of y lists while b's column k is checked,
// before any solve).
// In dense mode the output column being computed is the gather buffer of
// bwsolve until the result is written into it.
#include <cstddef>

#include "mex.h"
#include "mexutil.h"
#include "sweepinput.h"
#include "sweeps.h"
#include "zorbaux.h"

using namespace ldlentry;

namespace {

// True when every nonzero of sparse b lies at a row that y lists for the
// same column.  mark [n] is zero on entry; it is 1 at the rows of the
// column being checked and zero again when the check succeeds.
bool bInsideY(const mxArray* b, const mxArray* y, int* mark) {
    const std::size_t m = mxGetN(b);
    const mwIndex* bjc = mxGetJc(b);
    const mwIndex* bir = mxGetIr(b);
    const double* bpr = mxGetPr(b);
    const mwIndex* yjc = mxGetJc(y);
    const mwIndex* yir = mxGetIr(y);
    for (std::size_t k = 0; k < m; ++k) {
        for (std::int64_t p = hostIndex(yjc[k]); p < hostIndex(yjc[k + 1]); ++p)
            mark[hostIndex(yir[p])] = 1;
        for (std::int64_t p = hostIndex(bjc[k]); p < hostIndex(bjc[k + 1]); ++p)
            if (bpr[p] != 0.0 && mark[hostIndex(bir[p])] == 0) return false;
        for (std::int64_t p = hostIndex(yjc[k]); p < hostIndex(yjc[k + 1]); ++p)
            mark[hostIndex(yir[p])] = 0;
    }
    return true;
}

}  // namespace

extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    const SweepTexts texts = {
        "ltsweep requires more input arguments.",
        "ltsweep generates only 1 output argument.",
        "ltsweep requires more inputs in case of sparse b.",
        "y should list, before any column of a supernode, all earlier columns of that supernode.",
    };
    SweepInput in;
    readSweepInput(nlhs, nrhs, prhs, texts, YRuns::Earlier, false, in);
    if (storeEmptyResult(in, plhs)) return;
    const int n = in.n;
    const std::size_t nz = static_cast<std::size_t>(n);
    const int* ljc = in.L.jc;
    const int* lir = in.L.ir;

    if (!in.sparse) {
        double* work = allocDoubles(nz);
        mxArray* out = mxCreateDoubleMatrix(static_cast<mwSize>(n), static_cast<mwSize>(in.m), mxREAL);
        plhs[0] = out;
        const double* bpr = mxGetPr(in.b);
        double* xpr = mxGetPr(out);
        for (std::size_t k = 0; k < in.m; ++k) {
            const double* bk = bpr + k * nz;
            double* xk = xpr + k * nz;
            for (int i = 0; i < n; ++i) work[i] = bk[i];
            bwsolve(work, ljc, lir, in.lpr, in.xsuper, in.nsuper, xk);
            for (int i = 0; i < n; ++i) xk[in.perm[i]] = work[i];
        }
        mxFree(work);
    } else {
        int* mark = allocInts(nz);
        if (!bInsideY(in.b, in.y, mark)) fail("y should list the row of every nonzero of b.");
        mxFree(mark);
        double* work = allocDoubles(nz);
        int* list = allocInts(nz);
        const SparseSweep sw = startSparseSweep(in, plhs);
        // work is 0.0 everywhere between columns: b's rows are all listed,
        // and the listed rows are cleared after each column.
        fzeros(work, n);
        for (std::size_t k = 0; k < in.m; ++k) {
            const int len = yColumn(in.y, k, list);
            for (std::int64_t p = hostIndex(sw.bjc[k]); p < hostIndex(sw.bjc[k + 1]); ++p)
                work[hostIndex(sw.bir[p])] = sw.bpr[p];
            selbwsolve(work, ljc, lir, in.lpr, in.xsuper, in.colsuper, list, len);
            double* wk = sw.out + hostIndex(sw.yjc[k]);
            for (int p = 0; p < len; ++p) {
                wk[p] = work[list[p]];
                work[list[p]] = 0.0;
            }
        }
        mxFree(list);
        mxFree(work);
    }
    freeSweepInput(in);
}
