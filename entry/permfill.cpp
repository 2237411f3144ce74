// permfill.cpp: mexFunction of the permfill module, the multiple minimum
// degree fill-reducing ordering.
//
//   perm = permfill(X)
//
// X is a square sparse matrix; only its pattern is read, which must be
// structurally symmetric (both triangles stored) with no row repeated in a
// column; diagonal entries may be stored or not.  perm is an n-by-1 column
// of doubles, a permutation of 1..n: X(perm,perm) suffers little fill in its
// Cholesky factor.  Arguments after X are ignored.
#include <algorithm>
#include <cstdint>

#include "mex.h"
#include "mexutil.h"
#include "ordering.h"

using ldlentry::fail;

namespace {

const char* const kNargin = "permfill requires 1 input argument.";
const char* const kNargout = "permfill generates 1 output argument.";
const char* const kNotSparse = "Input matrix must be sparse";
const char* const kNotSquare = "X should be square.";
const char* const kTooLarge = "X is too large for 32-bit indices";
const char* const kCorrupt = "X has an invalid sparse structure";
const char* const kNotSymmetric = "X must be structurally symmetric with no repeated entries.";
const char* const kFailed = "Error in permfill.";

// Largest order whose workspace of 4n ints is indexable with 32-bit ints.
constexpr std::size_t kMaxOrder = static_cast<std::size_t>(ldlentry::kMaxIndex / 4);

}  // namespace

extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    if (nrhs < 1) fail(kNargin);
    if (nlhs > 1) fail(kNargout);
    const mxArray* X = prhs[0];
    if (!mxIsSparse(X)) fail(kNotSparse);
    if (mxGetM(X) != mxGetN(X)) fail(kNotSquare);
    if (mxGetN(X) > kMaxOrder) fail(kTooLarge);

    // Kernel copy of the pattern: jc [n+1], ir [nnz], 0-based.
    ldlentry::Pattern pat = ldlentry::readPattern(X, kTooLarge, kCorrupt);
    const int n = pat.n;
    // The quotient graph of the ordering relies on an undirected graph.
    if (!ldlentry::isSymmetricPattern(n, pat.jc, pat.ir)) fail(kNotSymmetric);

    plhs[0] = mxCreateDoubleMatrix(n, 1, mxREAL);
    double* out = mxGetPr(plhs[0]);

    // adjptr [n+1], adjind [nnz]: adjacency structure, consumed by the
    // ordering; perm, invperm [n]: the ordering; work [4n]: its workspace.
    const std::size_t nn = static_cast<std::size_t>(n);
    int* adjptr = ldlentry::allocInts(nn + 1);
    int* adjind = ldlentry::allocInts(static_cast<std::size_t>(pat.nnz));
    int* perm = ldlentry::allocInts(nn);
    int* invperm = ldlentry::allocInts(nn);
    int* work = ldlentry::allocInts(4 * nn);
    int worklen = 4 * n;

    getadj(adjptr, adjind, pat.jc, pat.ir, n);
    ldlentry::freePattern(pat);
    // lwork: slot positions and logs of the lists much longer than the
    // average (dense rows), at most about 2 (n + nnz) ints; the ordering is
    // the same without.
    const long long budget =
        std::min<long long>(8 + 2 * (static_cast<long long>(n) + pat.nnz), INT32_MAX);
    int lworklen = permfillwlen(&n, adjptr, &budget);
    int* lwork = ldlentry::allocInts(static_cast<std::size_t>(lworklen));
    int subcount = 0, flag = 0;
    permfillw(&n, adjptr, adjind, invperm, perm, &worklen, work, &lworklen, lwork, &subcount,
              &flag);
    if (flag == -1) fail(kFailed);
    for (int i = 0; i < n; ++i) out[i] = static_cast<double>(perm[i]);

    mxFree(lwork);
    mxFree(work);
    mxFree(invperm);
    mxFree(perm);
    mxFree(adjptr);
    mxFree(adjind);
}
