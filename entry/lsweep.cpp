// lsweep.cpp: mexFunction of lsweep (checks and conversions in sweepinput.cpp).
//
// lsweep: forward block solve L z = P b with the unit lower supernodal
// factor of a factor record, for dense or sparse right-hand sides.
//
//   z = lsweep(L, b)      b dense n-by-m, rows in the original order;
//                         z(:,k) = L \ b(L.perm, k), in the permuted order
//   z = lsweep(L, b, y)   b sparse; y sparse n-by-m whose pattern lists, per
//                         column, the permuted rows where z may be nonzero;
//                         z has exactly y's pattern
//
// Scratch (mxCalloc'd, freed before returning): the double vector work [n]
// (gather buffer in dense mode, solution vector in sparse mode), the int
// array of sweepinput.cpp [2n+nsuper+1] (perm in dense mode, its inverse in
// sparse mode; xsuper; colsuper), the int copy of L.L's pattern, and in
// sparse mode list [n], the rows of the current column of y.
#include <cstddef>

#include "mex.h"
#include "mexutil.h"
#include "sweepinput.h"
#include "sweeps.h"

using namespace ldlentry;

extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    const SweepTexts texts = {
        "lsweep requires more input arguments.",
        "lsweep generates only 1 output argument.",
        "lsweep requires more inputs in case of sparse b.",
        "y should list, after any column of a supernode, all later columns of that supernode.",
    };
    SweepInput in;
    // The inverse permutation serves the sparse mode (b's rows are scattered
    // to their permuted positions), the permutation itself the dense mode
    // (each permuted row is gathered from b).
    const bool sparse = nrhs >= 2 && mxIsSparse(prhs[1]);
    readSweepInput(nlhs, nrhs, prhs, texts, YRuns::Later, sparse, in);
    if (storeEmptyResult(in, plhs)) return;
    const int n = in.n;
    const std::size_t nz = static_cast<std::size_t>(n);
    const int* ljc = in.L.jc;
    const int* lir = in.L.ir;
    double* work = allocDoubles(nz);

    if (!in.sparse) {
        mxArray* out = mxCreateDoubleMatrix(static_cast<mwSize>(n), static_cast<mwSize>(in.m), mxREAL);
        plhs[0] = out;
        const double* bpr = mxGetPr(in.b);
        double* zpr = mxGetPr(out);
        for (std::size_t k = 0; k < in.m; ++k) {
            // Column k of the result: gathered in the permuted order, solved
            // in place.
            double* z = zpr + k * nz;
            const double* bk = bpr + k * nz;
            for (int i = 0; i < n; ++i) z[i] = bk[in.perm[i]];
            fwsolve(z, ljc, lir, in.lpr, in.xsuper, in.nsuper, work);
        }
    } else {
        int* list = allocInts(nz);
        const SparseSweep sw = startSparseSweep(in, plhs);
        for (std::size_t k = 0; k < in.m; ++k) {
            // work is 0.0 at the listed rows, then holds b's column k at its
            // permuted rows; nonzeros at unlisted rows are never read.
            const int len = yColumn(in.y, k, list);
            for (int p = 0; p < len; ++p) work[list[p]] = 0.0;
            for (std::int64_t p = hostIndex(sw.bjc[k]); p < hostIndex(sw.bjc[k + 1]); ++p)
                work[in.perm[hostIndex(sw.bir[p])]] = sw.bpr[p];
            selfwsolve(work, ljc, lir, in.lpr, in.xsuper, in.colsuper, list, len);
            double* zk = sw.out + hostIndex(sw.yjc[k]);
            for (int p = 0; p < len; ++p) zk[p] = work[list[p]];
        }
        mxFree(list);
    }
    mxFree(work);
    freeSweepInput(in);
}
