// mexutil.h: conversions and checks shared by the entry units.
//
// Host sparse matrices arrive with the host's mwIndex (32-bit in ldlbox's
// adapter, 64-bit in Octave and current MATLAB); kernels take signed 32-bit
// indices.  These helpers copy host indices into kernel arrays obtained with
// mxCalloc, refusing anything that does not fit, and hold the validity checks
// (structural symmetry, permutations) that kernels themselves never make.
// Every failure ends the call through mexErrMsgTxt with the caller's text.
#ifndef LDLBOX_ENTRY_MEXUTIL_H
#define LDLBOX_ENTRY_MEXUTIL_H

#include <cstddef>
#include <cstdint>

#include "mex.h"

namespace ldlentry {

// Largest value a kernel index may take.
constexpr std::int64_t kMaxIndex = INT32_MAX;

// Size of a host dimension as a kernel int; `tooLarge` is the message raised
// when it does not fit.
int checkedDim(std::size_t value, const char* tooLarge);

// Allocates count ints (at least one) with mxCalloc.
int* allocInts(std::size_t count);
double* allocDoubles(std::size_t count);
std::int64_t* allocInt64(std::size_t count);

// Pattern of a host sparse matrix in kernel form: n+1 column starts and
// jc[n] row indices, both 0-based, in mxCalloc'd arrays.
struct Pattern {
    int m = 0;
    int n = 0;
    int nnz = 0;
    int* jc = nullptr;
    int* ir = nullptr;
};

// Reads the pattern of sparse a.  The column starts must ascend from 0 and
// every row index lie in 0..m-1; counts that do not fit 32-bit kernel
// indices are refused with `tooLarge`.  Corrupt structure raises `corrupt`.
Pattern readPattern(const mxArray* a, const char* tooLarge, const char* corrupt);
void freePattern(Pattern& p);

// True when the square pattern (n columns) is structurally symmetric and no
// column lists a row twice.  Uses (and frees) n+1 ints of scratch.
bool isSymmetricPattern(int n, const int* jc, const int* ir);

// Truncates count doubles toward zero into 1-based kernel ints; values that
// do not fit in an int become 0 (and so fail any range check that follows).
void truncateToInts(const double* src, std::size_t count, int* dst);

// True when v[0..n-1] (1-based) is a permutation of 1..n.  Uses (and frees)
// n ints of scratch.
bool isPermutation(const int* v, int n);

// Stores result k (0-based) in its slot when the host has room for it: slot
// 0 always, slot k when k < nlhs.  A real host gives room only for the
// results it asked for, so a result beyond them is released instead.
void storeResult(int nlhs, mxArray* plhs[], int k, mxArray* value);

}  // namespace ldlentry

#endif
