// structplan.cpp: entry point of the structplan module, the supernodal
// symbolic Cholesky factorization.
//
//   [L, status] = structplan(X, perm)
//
// X is a square sparse matrix whose pattern (both triangles, structurally
// symmetric) is read; perm is a fill-reducing ordering of its rows and
// columns (n doubles in any shape, truncated toward zero).  L is the factor
// record, a 1-by-1 structure with the fields, in this order:
//   L      n-by-n sparse pattern of the Cholesky factor of X(perm,perm) for
//          the returned perm: diagonal first in every column, then the other
//          rows increasing, every value 1.0; the columns of a supernode form
//          a dense trapezoid;
//   perm   n-by-1, the refined (equivalent) ordering, 1-based;
//   xsuper (nsuper+1)-by-1, first column of each supernode, then n+1.
// status is 0, or the -1 / -2 of symfct, in which case the fields are empty.
#include <cstdint>
#include <type_traits>

#include "mex.h"
#include "mexutil.h"
#include "ordering.h"
#include "symbolic.h"

namespace {

const char* const kTooLarge = "X is too large for 32-bit indices";
const char* const kCorrupt = "X has an invalid sparse structure";
const char* const kNotSymmetric = "X must be structurally symmetric with no repeated entries.";
const char* const kPermClass = "perm must be a double array";
const char* const kNotPermutation = "perm must be a permutation of 1..n";
const char* const kFactorTooLarge = "L has too many entries for 32-bit indices";
const char* const kExpandsub = "Input error expandsub.";

// The values of argument 2 in linear (column-major) order, n of them, as
// doubles in an mxCalloc'd block; a sparse argument reads 0 where no entry
// is stored.
double* permValues(const mxArray* p, std::size_t n) {
    double* v = ldlentry::allocDoubles(n);
    const double* pr = mxGetPr(p);
    if (n == 0 || !pr) return v;
    if (!mxIsSparse(p)) {
        for (std::size_t i = 0; i < n; ++i) v[i] = pr[i];
        return v;
    }
    const std::int64_t m = static_cast<std::int64_t>(mxGetM(p));
    const std::int64_t cols = static_cast<std::int64_t>(mxGetN(p));
    const mwIndex* jc = mxGetJc(p);
    const mwIndex* ir = mxGetIr(p);
    for (std::int64_t j = 0; j < cols; ++j)
        for (std::int64_t k = static_cast<std::int64_t>(jc[j]);
             k < static_cast<std::int64_t>(jc[j + 1]); ++k) {
            const std::int64_t r = static_cast<std::int64_t>(ir[k]);
            const std::int64_t at = j * m + r;
            if (r >= 0 && r < m && at < static_cast<std::int64_t>(n)) v[at] = pr[k];
        }
    return v;
}

// Adjacency structure of the reordered pattern X(perm, perm), built the way
// getadj builds that of X: position i (1-based) lists, in X's storage order,
// the positions invperm(r+1) of the rows r of column perm(i) other than the
// diagonal.  Running the symbolic kernels on it with the identity ordering
// makes them read exactly the neighbours, in exactly the order, that they
// read from getadj's structure under perm (a neighbour w of perm(i) there
// is met as invperm(w) here), so every result is the same; but their walks
// in position order now run through adjptr/adjind front to back instead of
// jumping through it as perm does.
//   adjptr[0..n]: 1-based starts; adjind: 1-based positions, jc[n] slots
//   at most.  jc, ir: X's 0-based kernel pattern; perm, invperm: 1-based.
void getadjPermuted(int* adjptr, int* adjind, const int* jc, const int* ir, int n,
                    const int* perm, const int* invperm) {
    int c = 0;
    for (int i = 0; i < n; ++i) {
        const int node = perm[i] - 1;
        adjptr[i] = c + 1;
        for (int k = jc[node]; k < jc[node + 1]; ++k) {
            const int r = ir[k];
            if (r != node) adjind[c++] = invperm[r];
        }
    }
    adjptr[n] = c + 1;
}

}  // namespace

// expandsub: turns the compressed supernodal row lists into the full
// pattern, in place.
//   n, nsuper: order and number of supernodes.
//   xsuper[0..nsuper]: first column of each supernode (1-based values),
//     xsuper[nsuper] = n+1.
//   xrowlist[0..nsuper]: start of each supernode's row list (1-based).
//   jc[0..n]: on entry the 1-based column starts colstart; on return the
//     0-based column starts.
//   ir: on entry the row lists (1-based) at its front; on return the 0-based
//     row indices of every column, jc[n] of them.
// Supernodes are expanded from the last to the first: the compressed lists
// lie at the front of ir and each expanded column starts at or after the
// list it is built from, so nothing is overwritten before it is read.
// Returns false, after raising "Input error expandsub.", when the lists and
// the column starts disagree; nothing is then read or written out of range.
template <class Index>
static bool expandsub(int n, int nsuper, const int* xsuper, const int* xrowlist, Index* jc,
                      Index* ir) {
    auto at = [](Index v) { return static_cast<std::int64_t>(v); };
    for (int j = 0; j <= n; ++j) jc[j] = static_cast<Index>(at(jc[j]) - 1);
    for (int s = nsuper; s >= 1; --s) {
        const int f = xsuper[s - 1];
        const int next = xsuper[s];
        if (f < 1 || next <= f || next > n + 1) {
            mexErrMsgTxt(kExpandsub);
            return false;
        }
        const std::int64_t beg = at(jc[f - 1]);
        const std::int64_t end = at(jc[f]);
        const std::int64_t lbeg = static_cast<std::int64_t>(xrowlist[s - 1]) - 1;
        const std::int64_t len = static_cast<std::int64_t>(xrowlist[s]) - 1 - lbeg;
        // The copy, from the list's end backward, must end exactly at the
        // start of column f, and may not overtake its source.
        if (len < 1 || end - len != beg || lbeg < 0 || beg < lbeg) {
            mexErrMsgTxt(kExpandsub);
            return false;
        }
        for (std::int64_t t = len - 1; t >= 0; --t) ir[beg + t] = static_cast<Index>(at(ir[lbeg + t]) - 1);
        // Further columns: the last (length of c) rows of column f.
        for (int c = f + 1; c < next; ++c) {
            const std::int64_t cbeg = at(jc[c - 1]);
            const std::int64_t cend = at(jc[c]);
            if (cend - cbeg > len || cbeg < end) {
                mexErrMsgTxt(kExpandsub);
                return false;
            }
            for (std::int64_t t = 1; t <= cend - cbeg; ++t) ir[cend - t] = ir[end - t];
        }
    }
    return true;
}

extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    if (nrhs < 2) {
        mexErrMsgTxt("structplan requires more input arguments");
        return;
    }
    if (nlhs > 2) {
        mexErrMsgTxt("structplan produces less output arguments");
        return;
    }
    const mxArray* X = prhs[0];
    const mxArray* P = prhs[1];
    if (mxGetM(X) != mxGetN(X)) {
        mexErrMsgTxt("X must be square");
        return;
    }
    if (!mxIsSparse(X)) {
        mexErrMsgTxt("X must be sparse");
        return;
    }
    const std::size_t nHost = mxGetN(X);
    if (mxGetM(P) * mxGetN(P) != nHost) {
        mexErrMsgTxt("perm size mismatch");
        return;
    }
    if (!mxIsDouble(P)) {
        mexErrMsgTxt(kPermClass);
        return;
    }

    // Pattern in kernel form; sizes must leave room for the 7n+3 work array
    // and the 1-based adjacency offsets.
    ldlentry::Pattern pat = ldlentry::readPattern(X, kTooLarge, kCorrupt);
    const int n = pat.n;
    if (7 * static_cast<std::int64_t>(n) + 3 > ldlentry::kMaxIndex ||
        static_cast<std::int64_t>(pat.nnz) >= ldlentry::kMaxIndex) {
        mexErrMsgTxt(kTooLarge);
        return;
    }
    if (!ldlentry::isSymmetricPattern(n, pat.jc, pat.ir)) {
        mexErrMsgTxt(kNotSymmetric);
        return;
    }
    const std::size_t nz = static_cast<std::size_t>(n);
    int* perm = ldlentry::allocInts(nz);
    {
        double* values = permValues(P, nz);
        ldlentry::truncateToInts(values, nz, perm);
        mxFree(values);
    }
    if (!ldlentry::isPermutation(perm, n)) {
        mexErrMsgTxt(kNotPermutation);
        return;
    }

    int* adjptr = ldlentry::allocInts(nz + 1);
    int* adjind = ldlentry::allocInts(static_cast<std::size_t>(pat.nnz));
    int* invperm = ldlentry::allocInts(nz);
    int* given = ldlentry::allocInts(nz);
    int* colcount = ldlentry::allocInts(nz);
    int* colsuper = ldlentry::allocInts(nz);
    int* xsuper = ldlentry::allocInts(nz + 1);
    int worklen = 7 * n + 3;
    int* work = ldlentry::allocInts(static_cast<std::size_t>(worklen));
    int* xrowlist = ldlentry::allocInts(nz + 1);
    for (int i = 1; i <= n; ++i) invperm[perm[i - 1] - 1] = i;
    // The kernels work on the reordered pattern with the identity ordering;
    // given[] keeps the ordering of argument 2, and the refined ordering
    // they return (in positions of the reordered pattern) is mapped back
    // through it: entry k of the result is given(perm(k)).
    getadjPermuted(adjptr, adjind, pat.jc, pat.ir, n, perm, invperm);
    ldlentry::freePattern(pat);
    for (int i = 0; i < n; ++i) {
        given[i] = perm[i];
        perm[i] = invperm[i] = i + 1;
    }

    auto freeScratch = [&]() {
        mxFree(work);
        mxFree(invperm);
        mxFree(perm);
        mxFree(given);
        mxFree(adjptr);
        mxFree(adjind);
        mxFree(xrowlist);
        mxFree(xsuper);
        mxFree(colsuper);
        mxFree(colcount);
    };

    int nzcount = 0, subcount = 0, nsuper = 0, flag = 0;
    sfinit(&n, adjptr, adjind, perm, invperm, colcount, &nzcount, &subcount, &nsuper, colsuper,
           xsuper, &worklen, work, &flag);
    if (flag == -1) {
        mexErrMsgTxt("sfinit error.");
        return;
    }
    // The factor's column starts are 32-bit: its entry count must fit.
    std::int64_t total = 0;
    for (int i = 0; i < n; ++i) total += colcount[i];
    if (total > ldlentry::kMaxIndex || nzcount < 0 || subcount < 0) {
        mexErrMsgTxt(kFactorTooLarge);
        return;
    }

    const char* fields[] = {"L", "perm", "xsuper"};
    mxArray* record = mxCreateStructMatrix(1, 1, 3, fields);
    mxArray* status = mxCreateDoubleMatrix(1, 1, mxREAL);
    plhs[0] = record;
    mxArray* pattern = mxCreateSparse(n, n, nzcount, mxREAL);
    mwIndex* jc = mxGetJc(pattern);
    mwIndex* ir = mxGetIr(pattern);

    // symfct writes its row lists and column starts straight into the
    // pattern when the host's index is our int; otherwise into int scratch
    // that is widened into the pattern before the expansion.
    constexpr bool direct = std::is_same<mwIndex, int>::value;
    int* rowlist = direct ? reinterpret_cast<int*>(ir) : ldlentry::allocInts(static_cast<std::size_t>(subcount));
    int* colstart = direct ? reinterpret_cast<int*>(jc) : ldlentry::allocInts(nz + 1);
    int symlen = worklen;  // nsuper + 2n + 1 <= 7n + 3
    symfct(&n, adjptr, adjind, perm, invperm, colcount, &nsuper, xsuper, colsuper, xrowlist,
           rowlist, colstart, &symlen, work, &flag);
    mxGetPr(status)[0] = static_cast<double>(flag);
    if (!direct) {
        if (flag == 0) {
            for (int j = 0; j <= n; ++j) jc[j] = static_cast<mwIndex>(colstart[j]);
            for (int k = 0; k < subcount; ++k) ir[k] = static_cast<mwIndex>(rowlist[k]);
        }
        mxFree(colstart);
        mxFree(rowlist);
    }
    if (flag != 0) {
        mxDestroyArray(pattern);
        freeScratch();
        ldlentry::storeResult(nlhs, plhs, 1, status);
        return;
    }

    if (n == 0) {
        jc[0] = 0;
    } else if (!expandsub(n, nsuper, xsuper, xrowlist, jc, ir)) {
        return;
    }
    double* pr = mxGetPr(pattern);
    for (int k = 0; k < nzcount; ++k) pr[k] = 1.0;

    mxSetField(record, 0, "L", pattern);
    mxArray* permOut = mxCreateDoubleMatrix(n, 1, mxREAL);
    mxSetField(record, 0, "perm", permOut);
    double* pv = mxGetPr(permOut);
    for (int i = 0; i < n; ++i) pv[i] = static_cast<double>(given[perm[i] - 1]);
    mxArray* xsuperOut = mxCreateDoubleMatrix(nsuper + 1, 1, mxREAL);
    mxSetField(record, 0, "xsuper", xsuperOut);
    double* xv = mxGetPr(xsuperOut);
    for (int k = 0; k <= nsuper; ++k) xv[k] = static_cast<double>(xsuper[k]);

    freeScratch();
    ldlentry::storeResult(nlhs, plhs, 1, status);
}
