// structplan.cpp: mexFunction of the structplan module (readOrdering, reorderedAdjacency,
// factorStructure, fillRecord), the supernodal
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

using ldlentry::fail;

namespace {

const char* const kTooLarge = "X is too large for 32-bit indices";
const char* const kCorrupt = "X has an invalid sparse structure";
const char* const kNotSymmetric = "X must be structurally symmetric with no repeated entries.";
const char* const kPermClass = "perm must be a double array";
const char* const kPermComplex = "perm must be real";
const char* const kPermCorrupt = "perm has an invalid sparse structure";
const char* const kNotPermutation = "perm must be a permutation of 1..n";
const char* const kFactorTooLarge = "L has too many entries for 32-bit indices";
const char* const kExpandsub = "Input error expandsub.";

// The values of argument 2 in linear (column-major) order, n of them, as
// doubles in an mxCalloc'd block; a sparse argument (checked sound first)
// reads 0 where no entry is stored.
double* permValues(const mxArray* p, std::size_t n) {
    if (mxIsSparse(p) && !ldlentry::isSoundSparse(p)) ldlentry::fail(kPermCorrupt);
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
            if (at < static_cast<std::int64_t>(n)) v[at] = pr[k];
        }
    return v;
}

// Argument 2 as a 1-based permutation of 1..n (mxCalloc'd), refused when
// it is not one.
int* readOrdering(const mxArray* P, int n) {
    const std::size_t nz = static_cast<std::size_t>(n);
    int* perm = ldlentry::allocInts(nz);
    double* values = permValues(P, nz);
    ldlentry::truncateToInts(values, nz, perm);
    mxFree(values);
    if (!ldlentry::isPermutation(perm, n)) fail(kNotPermutation);
    return perm;
}

// The arrays of the symbolic factorization: the reordered adjacency
// structure, the orderings, the column counts and supernodes, and work.
struct Scratch {
    int* perm;
    int* invperm;
    int* given;     // the ordering of argument 2
    int* adjptr;    // [n+1]
    int* adjind;    // [nnz of X]
    int* colcount;
    int* colsuper;
    int* xsuper;    // [n+1]
    int* xrowlist;  // [n+1]
    int worklen;    // 7n+3
    int* work;

    void release() {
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
    }
};

// The kernels work on the reordered pattern with the identity ordering;
// given[] keeps the ordering of argument 2 (perm, taken over), and the
// refined ordering they return (in positions of the reordered pattern) is
// mapped back through it: entry k of the result is given(perm(k)).  The
// pattern is released once the adjacency structure is built.
Scratch reorderedAdjacency(ldlentry::Pattern& pat, int* perm) {
    const int n = pat.n;
    const std::size_t nz = static_cast<std::size_t>(n);
    Scratch s{};
    s.perm = perm;
    s.adjptr = ldlentry::allocInts(nz + 1);
    s.adjind = ldlentry::allocInts(static_cast<std::size_t>(pat.nnz));
    s.invperm = ldlentry::allocInts(nz);
    s.given = ldlentry::allocInts(nz);
    s.colcount = ldlentry::allocInts(nz);
    s.colsuper = ldlentry::allocInts(nz);
    s.xsuper = ldlentry::allocInts(nz + 1);
    s.worklen = 7 * n + 3;
    s.work = ldlentry::allocInts(static_cast<std::size_t>(s.worklen));
    s.xrowlist = ldlentry::allocInts(nz + 1);
    for (int i = 1; i <= n; ++i) s.invperm[perm[i - 1] - 1] = i;
    getadjPermuted(s.adjptr, s.adjind, pat.jc, pat.ir, n, perm, s.invperm);
    ldlentry::freePattern(pat);
    for (int i = 0; i < n; ++i) {
        s.given[i] = perm[i];
        perm[i] = s.invperm[i] = i + 1;
    }
    return s;
}

// symfct's row lists and column starts into the pattern (subcount
// compressed subscripts); returns symfct's flag.  When the host's index is
// our int they are written straight into the pattern; otherwise into int
// scratch that is widened into the pattern (on success) before the
// expansion.
int factorStructure(int n, int nsuper, int subcount, Scratch& s, mwIndex* jc, mwIndex* ir) {
    const std::size_t nz = static_cast<std::size_t>(n);
    constexpr bool direct = std::is_same<mwIndex, int>::value;
    int* rowlist = direct ? reinterpret_cast<int*>(ir) : ldlentry::allocInts(static_cast<std::size_t>(subcount));
    int* colstart = direct ? reinterpret_cast<int*>(jc) : ldlentry::allocInts(nz + 1);
    int symlen = s.worklen;  // nsuper + 2n + 1 <= 7n + 3
    int flag = 0;
    symfct(&n, s.adjptr, s.adjind, s.perm, s.invperm, s.colcount, &nsuper, s.xsuper, s.colsuper, s.xrowlist,
           rowlist, colstart, &symlen, s.work, &flag);
    if (!direct) {
        if (flag == 0) {
            for (int j = 0; j <= n; ++j) jc[j] = static_cast<mwIndex>(colstart[j]);
            for (int k = 0; k < subcount; ++k) ir[k] = static_cast<mwIndex>(rowlist[k]);
        }
        mxFree(colstart);
        mxFree(rowlist);
    }
    return flag;
}

// The fields of the record: the expanded pattern (every value 1.0), the
// refined ordering and the supernode partition.
void fillRecord(mxArray* record, mxArray* pattern, int n, int nsuper, int nzcount, const Scratch& s) {
    mwIndex* jc = mxGetJc(pattern);
    mwIndex* ir = mxGetIr(pattern);
    if (n == 0) {
        jc[0] = 0;
    } else if (!expandsub(n, nsuper, s.xsuper, s.xrowlist, jc, ir)) {
        fail(kExpandsub);
    }
    double* pr = mxGetPr(pattern);
    for (int k = 0; k < nzcount; ++k) pr[k] = 1.0;

    mxSetField(record, 0, "L", pattern);
    mxArray* permOut = mxCreateDoubleMatrix(n, 1, mxREAL);
    mxSetField(record, 0, "perm", permOut);
    double* pv = mxGetPr(permOut);
    for (int i = 0; i < n; ++i) pv[i] = static_cast<double>(s.given[s.perm[i] - 1]);
    mxArray* xsuperOut = mxCreateDoubleMatrix(nsuper + 1, 1, mxREAL);
    mxSetField(record, 0, "xsuper", xsuperOut);
    double* xv = mxGetPr(xsuperOut);
    for (int k = 0; k <= nsuper; ++k) xv[k] = static_cast<double>(s.xsuper[k]);
}

}  // namespace

extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    if (nrhs < 2) fail("structplan requires more input arguments");
    if (nlhs > 2) fail("structplan produces less output arguments");
    const mxArray* X = prhs[0];
    const mxArray* P = prhs[1];
    if (mxGetM(X) != mxGetN(X)) fail("X must be square");
    if (!mxIsSparse(X)) fail("X must be sparse");
    const std::size_t nHost = mxGetN(X);
    if (mxGetM(P) * mxGetN(P) != nHost) fail("perm size mismatch");
    if (!mxIsDouble(P)) fail(kPermClass);
    if (mxIsComplex(P)) ldlentry::fail(kPermComplex);

    // Pattern in kernel form; sizes must leave room for the 7n+3 work array
    // and the 1-based adjacency offsets.
    ldlentry::Pattern pat = ldlentry::readPattern(X, kTooLarge, kCorrupt);
    const int n = pat.n;
    if (7 * static_cast<std::int64_t>(n) + 3 > ldlentry::kMaxIndex ||
        static_cast<std::int64_t>(pat.nnz) >= ldlentry::kMaxIndex) {
        fail(kTooLarge);
        return;
    }
    if (!ldlentry::isSymmetricPattern(n, pat.jc, pat.ir)) fail(kNotSymmetric);
    Scratch s = reorderedAdjacency(pat, readOrdering(P, n));

    int nzcount = 0, subcount = 0, nsuper = 0, flag = 0;
    sfinit(&n, s.adjptr, s.adjind, s.perm, s.invperm, s.colcount, &nzcount, &subcount, &nsuper, s.colsuper,
           s.xsuper, &s.worklen, s.work, &flag);
    if (flag == -1) fail("sfinit error.");
    // The factor's column starts are 32-bit: its entry count must fit.
    std::int64_t total = 0;
    for (int i = 0; i < n; ++i) total += s.colcount[i];
    if (total > ldlentry::kMaxIndex || nzcount < 0 || subcount < 0) fail(kFactorTooLarge);

    const char* fields[] = {"L", "perm", "xsuper"};
    mxArray* record = mxCreateStructMatrix(1, 1, 3, fields);
    mxArray* status = mxCreateDoubleMatrix(1, 1, mxREAL);
    plhs[0] = record;
    mxArray* pattern = mxCreateSparse(n, n, nzcount, mxREAL);
    flag = factorStructure(n, nsuper, subcount, s, mxGetJc(pattern), mxGetIr(pattern));
    mxGetPr(status)[0] = static_cast<double>(flag);
    if (flag != 0) {
        mxDestroyArray(pattern);
        s.release();
        ldlentry::storeResult(nlhs, plhs, 1, status);
        return;
    }
    fillRecord(record, pattern, n, nsuper, nzcount, s);
    s.release();
    ldlentry::storeResult(nlhs, plhs, 1, status);
}
