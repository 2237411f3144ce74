// ldlsubst: solve A x = b with the symmetric indefinite factors of
// ldlnumeric.
//
//   x = ldlsubst(a, iw, b)          a, iw: outputs 1 and 2 of ldlnumeric;
//   x = ldlsubst(a, iw, b, ICNTL)   b dense (any shape, its first n values)
//                                   or sparse (a column, or a 1 x n row);
//                                   x dense n x 1, n = length of b
//
// Scratch (mxCalloc'd, freed before returning): ICNTL [7] and CNTL [2]
// (controls, defaults from mfid; only ICNTL(7) reaches the solve), iw [liw]
// (the integer factor array in the solver integer type), rhs [n] (the
// right-hand side, then the solution), w [n] (real work of the passes) and
// iw1 [n] (first the checker's marks, then the block positions the forward
// pass records for the backward pass).  a is read in place.
//
// The factor records are checked against la, liw and n (mfchk) before the
// solve runs, so arrays that are not the unchanged outputs of one
// factorization, or a b shorter than the factored order, are refused
// instead of read past.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "blas.h"
#include "mex.h"
#include "mexutil.h"
#include "mfsolve.h"

using namespace ldlentry;

namespace {

// integers(i) = reals(i) truncated toward zero, for i = 1..count.  Values
// beyond the solver integer's range saturate; NaN becomes the most negative
// integer.  Both are refused by the record checks wherever they matter.
void convertin(mfint count, const double* reals, mfint* integers) {
    const double top = 9223372036854775808.0;  // 2^63
    for (mfint i = 0; i < count; ++i) {
        const double x = reals[i];
        if (std::isnan(x) || x < -top)
            integers[i] = std::numeric_limits<mfint>::min();
        else if (x >= top)
            integers[i] = std::numeric_limits<mfint>::max();
        else
            integers[i] = static_cast<mfint>(x);
    }
}

// destination(i) = source(i), i = 1..count.
void cpoutput(mfint count, const double* source, double* destination) {
    for (mfint i = 0; i < count; ++i) destination[i] = source[i];
}

// Length of a host vector: the larger of its row and column counts, or 0
// when the array holds no elements (a 0 x 7 array has no values to read).
std::size_t lengthOf(const mxArray* x) {
    const std::size_t m = mxGetM(x), n = mxGetN(x);
    if (m == 0 || n == 0) return 0;
    return m > n ? m : n;
}

bool isRealDouble(const mxArray* x) { return mxIsDouble(x) && !mxIsComplex(x); }

const char* checkText(mfint status) {
    switch (status) {
        case MFCHK_SHORT: return "ldlsubst: iw is too short to hold the factor header";
        case MFCHK_HEADER: return "ldlsubst: iw(1..3) are not a valid factor header for a";
        case MFCHK_BLOCKS: return "ldlsubst: iw has more blocks than b has entries";
        case MFCHK_TRUNCATED: return "ldlsubst: a block record runs past the end of iw";
        case MFCHK_DESCRIPTOR: return "ldlsubst: iw holds an invalid block descriptor";
        case MFCHK_WIDTH: return "ldlsubst: a block of iw has more variables than b has entries";
        case MFCHK_INDEX: return "ldlsubst: iw holds a variable index outside 1..n, n the length of b";
        case MFCHK_SIGN: return "ldlsubst: iw holds pivot signs that do not form 2x2 pivots";
        case MFCHK_REPEAT: return "ldlsubst: iw repeats a variable or lists one after its elimination";
        case MFCHK_LENGTH: return "ldlsubst: the block lengths of iw do not add up to iw(1)-1";
        case MFCHK_PAIRS: return "ldlsubst: iw(2) does not match the number of full 2x2 pivots";
        default: return "ldlsubst: iw is not a valid integer factor array";
    }
}

// rhs(1..n) = 0, then each stored entry of b's first column at its row; a
// sparse 1 x n row is read along the row.  False when the structure of b
// would place an entry outside rhs.
bool readSparse(const mxArray* b, std::size_t n, double* rhs) {
    const std::size_t rows = mxGetM(b), cols = mxGetN(b);
    if (cols == 0 || rows == 0) return true;
    const mwIndex* jc = mxGetJc(b);
    const mwIndex* ir = mxGetIr(b);
    const double* pr = mxGetPr(b);
    const std::int64_t nzmax = static_cast<std::int64_t>(mxGetNzmax(b));
    const bool row = rows == 1 && cols > 1;
    const std::size_t ncol = row ? cols : 1;
    for (std::size_t j = 0; j < ncol; ++j) {
        const std::int64_t lo = static_cast<std::int64_t>(jc[j]), hi = static_cast<std::int64_t>(jc[j + 1]);
        if (lo < 0 || hi < lo || hi > nzmax) return false;
        for (std::int64_t p = lo; p < hi; ++p) {
            const std::int64_t r = static_cast<std::int64_t>(ir[p]);
            if (r < 0 || static_cast<std::uint64_t>(r) >= rows) return false;
            const std::size_t at = row ? j : static_cast<std::size_t>(r);
            if (at >= n) return false;
            rhs[at] = pr[p];
        }
    }
    return true;
}

}  // namespace

extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    if (nrhs < 3) {
        mexErrMsgTxt("ldlsubst requires at least 3 input arguments");
        return;
    }
    if (nlhs != 1) {
        mexErrMsgTxt("ldlsubst requires 1 output arguments");
        return;
    }

    mfint* ICNTL = allocInt64(7);
    double* CNTL = allocDoubles(2);
    mfid(CNTL, ICNTL);  // CNTL plays no part in the solve
    if (nrhs >= 4) {
        if (lengthOf(prhs[3]) != 7) {
            mexErrMsgTxt("ldlsubst: ICNTL requires 7 parameters");
            return;
        }
        if (mxIsSparse(prhs[3]) || !isRealDouble(prhs[3])) {
            mexErrMsgTxt("ldlsubst: ICNTL must be a dense real double array");
            return;
        }
        convertin(7, mxGetPr(prhs[3]), ICNTL);
    }

    const mxArray* A = prhs[0];
    const mxArray* IW = prhs[1];
    const mxArray* B = prhs[2];
    if (mxIsSparse(A) || !isRealDouble(A)) {
        mexErrMsgTxt("ldlsubst: a must be a dense real double array");
        return;
    }
    if (mxIsSparse(IW) || !isRealDouble(IW)) {
        mexErrMsgTxt("ldlsubst: iw must be a dense real double array");
        return;
    }
    if (!isRealDouble(B)) {
        mexErrMsgTxt("ldlsubst: b must be a real double array");
        return;
    }
    const std::size_t la = lengthOf(A), liw = lengthOf(IW), n = lengthOf(B);
    // Every block's variable count reaches BLAS, and is at most n.
    if (n > static_cast<std::size_t>(std::numeric_limits<blas_int>::max())) {
        mexErrMsgTxt("ldlsubst: b has more entries than the BLAS integer can index");
        return;
    }

    double* rhs = allocDoubles(n);
    if (mxIsSparse(B)) {
        if (!readSparse(B, n, rhs)) {
            mexErrMsgTxt("ldlsubst: b is not a valid sparse array");
            return;
        }
    } else {
        const double* bpr = mxGetPr(B);
        for (std::size_t i = 0; i < n; ++i) rhs[i] = bpr[i];
    }

    mfint* iw = allocInt64(liw);
    const mfint mla = static_cast<mfint>(la), mliw = static_cast<mfint>(liw), mn = static_cast<mfint>(n);
    convertin(mliw, mxGetPr(IW), iw);
    double* w = allocDoubles(n);
    mfint* iw1 = allocInt64(n);

    mfint status = 0, where = 0;
    mfchk(&mn, &mla, iw, &mliw, iw1, &status, &where);
    if (status != MFCHK_OK) {
        mexErrMsgTxt(checkText(status));
        return;
    }
    mfcd(&mn, mxGetPr(A), &mla, iw, &mliw, w, rhs, iw1, ICNTL);

    mxArray* x = mxCreateDoubleMatrix(static_cast<mwSize>(n), 1, mxREAL);
    cpoutput(mn, rhs, mxGetPr(x));
    plhs[0] = x;
    mxFree(iw1);
    mxFree(w);
    mxFree(iw);
    mxFree(rhs);
    mxFree(CNTL);
    mxFree(ICNTL);
}
