// ldlsubst.cpp: mexFunction of ldlsubst (shapeOf, readColumn, convertin, cpoutput, checkText).
//
// ldlsubst: solve A x = b with the symmetric indefinite factors of
// ldlnumeric.
//
//   X = ldlsubst(a, iw, B)          a, iw: outputs 1 and 2 of ldlnumeric;
//   X = ldlsubst(a, iw, B, ICNTL)   B dense or sparse: an n x k matrix (k
//                                   right-hand sides, k may be 0) or a
//                                   1 x n row (one right-hand side);
//                                   X dense n x k
//
// Scratch (mxCalloc'd, freed before returning): ICNTL [7] and CNTL [2]
// (controls, defaults from mfid; only ICNTL(7) reaches the solve), iw [liw]
// (the integer factor array in the solver integer type), rhs [n] (one
// right-hand side, then its solution), w [n] (real work of the passes) and
// iw1 [n] (first the checker's marks, then the block positions the forward
// pass records for the backward pass).  a is read in place.  The columns
// are solved one after the other with the same scratch.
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
    truncateAll<mfint>(reals, static_cast<std::size_t>(count), integers, Beyond::Saturate);
}

// destination(i) = source(i), i = 1..count.
void cpoutput(mfint count, const double* source, double* destination) {
    for (mfint i = 0; i < count; ++i) destination[i] = source[i];
}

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

// Shape of the right-hand side: a 1 x n row is one right-hand side of
// length n; any other m x k array holds k right-hand sides of length m.
struct Shape {
    std::size_t n = 0;     // length of each right-hand side
    std::size_t k = 0;     // number of right-hand sides
    bool row = false;      // a 1 x n row
};

Shape shapeOf(const mxArray* b) {
    Shape s;
    const std::size_t rows = mxGetM(b), cols = mxGetN(b);
    if (rows == 1) {
        s.n = cols;
        s.k = 1;
        s.row = true;
    } else {
        s.n = rows;
        s.k = cols;
    }
    return s;
}

// rhs(1..n) = right-hand side c of b (dense or sparse, see Shape).
void readColumn(const mxArray* b, const Shape& s, std::size_t c, double* rhs) {
    const std::size_t n = s.n;
    if (!mxIsSparse(b)) {
        const double* bpr = mxGetPr(b) + c * n;  // a row's values are contiguous too
        for (std::size_t i = 0; i < n; ++i) rhs[i] = bpr[i];
        return;
    }
    for (std::size_t i = 0; i < n; ++i) rhs[i] = 0.0;
    const mwIndex* jc = mxGetJc(b);
    const mwIndex* ir = mxGetIr(b);
    const double* pr = mxGetPr(b);
    if (s.row) {  // one stored entry at most per column of the row
        for (std::size_t j = 0; j < n; ++j)
            if (jc[j + 1] > jc[j]) rhs[j] = pr[jc[j]];
        return;
    }
    for (mwIndex p = jc[c]; p < jc[c + 1]; ++p) rhs[ir[p]] = pr[p];
}

}  // namespace

extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    if (nrhs < 3) fail("ldlsubst requires at least 3 input arguments");
    if (nlhs != 1) fail("ldlsubst requires 1 output arguments");

    mfint* ICNTL = allocInt64(7);
    double* CNTL = allocDoubles(2);
    mfid(CNTL, ICNTL);  // CNTL plays no part in the solve
    if (nrhs >= 4) {
        if (lengthOf(prhs[3]) != 7) fail("ldlsubst: ICNTL requires 7 parameters");
        if (mxIsSparse(prhs[3]) || !isRealDouble(prhs[3]))
            fail("ldlsubst: ICNTL must be a dense real double array");
        convertin(7, mxGetPr(prhs[3]), ICNTL);
    }

    const mxArray* A = prhs[0];
    const mxArray* IW = prhs[1];
    const mxArray* B = prhs[2];
    if (mxIsSparse(A) || !isRealDouble(A)) fail("ldlsubst: a must be a dense real double array");
    if (mxIsSparse(IW) || !isRealDouble(IW)) fail("ldlsubst: iw must be a dense real double array");
    if (!isRealDouble(B)) fail("ldlsubst: b must be a real double array");
    const std::size_t la = lengthOf(A), liw = lengthOf(IW);
    const Shape shape = shapeOf(B);
    const std::size_t n = shape.n;
    // Every block's variable count reaches BLAS, and is at most n.
    if (n > static_cast<std::size_t>(std::numeric_limits<blas_int>::max()))
        fail("ldlsubst: b has more entries than the BLAS integer can index");
    // A sound sparse b (column starts from 0 within its room, rows in
    // range, no row twice in a column) before any entry is read.
    if (mxIsSparse(B) && !isSoundSparse(B, Rows::Distinct)) fail("ldlsubst: b is not a valid sparse array");

    mfint* iw = allocInt64(liw);
    const mfint mla = static_cast<mfint>(la), mliw = static_cast<mfint>(liw), mn = static_cast<mfint>(n);
    convertin(mliw, mxGetPr(IW), iw);
    double* rhs = allocDoubles(n);
    double* w = allocDoubles(n);
    mfint* iw1 = allocInt64(n);

    mfint status = 0, where = 0;
    mfchk(&mn, &mla, iw, &mliw, iw1, &status, &where);
    if (status != MFCHK_OK) fail(checkText(status));
    mxArray* x = mxCreateDoubleMatrix(static_cast<mwSize>(n), static_cast<mwSize>(shape.k), mxREAL);
    double* xpr = mxGetPr(x);
    for (std::size_t c = 0; c < shape.k; ++c) {
        readColumn(B, shape, c, rhs);
        mfcd(&mn, mxGetPr(A), &mla, iw, &mliw, w, rhs, iw1, ICNTL);
        cpoutput(mn, rhs, xpr + c * n);
    }
    plhs[0] = x;
    mxFree(iw1);
    mxFree(w);
    mxFree(rhs);
    mxFree(iw);
    mxFree(CNTL);
    mxFree(ICNTL);
}
