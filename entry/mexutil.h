// mexutil.h: conversions and checks shared by the entry units.
//
// Host sparse matrices arrive with the host's mwIndex (32-bit in ldlbox's
// adapter, 64-bit in Octave and current MATLAB); kernels take signed 32-bit
// indices (ordering, symbolic, supernodal, sweeps) or the indefinite solver's
// 64-bit integer.  These helpers check host arrays before anything indexes
// with them, copy host indices into kernel arrays obtained with mxCalloc
// (refusing anything that does not fit), and hold the validity checks
// (structural symmetry, permutations) that kernels themselves never make.
// Every failure ends the call through fail() with the caller's text.
#ifndef LDLBOX_ENTRY_MEXUTIL_H
#define LDLBOX_ENTRY_MEXUTIL_H

#include <cstddef>
#include <cstdint>
#include <limits>

#include "mex.h"

namespace ldlentry {

// Largest value a 32-bit kernel index may take.
constexpr std::int64_t kMaxIndex = INT32_MAX;

// Ends the call with text (mexErrMsgTxt).  Octave puts "name: " before
// every MEX error; in an Octave build (LDLBOX_OCTAVE_MEX) a text that
// already starts with the module's name is raised as it stands, so the
// name is read once.
[[noreturn]] void fail(const char* text);

// Host index as a 64-bit signed value, whatever the width and signedness
// of mwIndex.
inline std::int64_t hostIndex(mwIndex v) { return static_cast<std::int64_t>(v); }

// Size of a host dimension as a kernel int; `tooLarge` is the message raised
// when it does not fit.
int checkedDim(std::size_t value, const char* tooLarge);

// Zero-filled blocks of count elements (at least one) from mxCalloc.
int* allocInts(std::size_t count);
double* allocDoubles(std::size_t count);
std::int64_t* allocInt64(std::size_t count);
template <class I>
I* allocIndex(std::size_t count) {
    return static_cast<I*>(mxCalloc(count ? count : 1, sizeof(I)));
}

// ---- Kinds of arguments -------------------------------------------------

// Double (dense or sparse) without an imaginary part.
bool isRealDouble(const mxArray* a);
// Dense double without an imaginary part.
bool isFullReal(const mxArray* a);
// Length of a host vector: the larger of its row and column counts, or 0
// when the array holds no elements.
std::size_t lengthOf(const mxArray* a);

// The value of a scalar argument or field: one real number (of any numeric
// class or logical, dense or sparse).  Anything else (empty, longer,
// complex, a cell or a structure) ends the call with `text`.
double requireScalar(const mxArray* a, const char* text);

// ---- Structures ---------------------------------------------------------

// Field `name` of the 1-by-1 structure s.  A structure array of any other
// size ends the call with `notOne` (its fields have no element to read), a
// missing field with `missing`.  s must already be known to be a structure.
const mxArray* requireField(const mxArray* s, const char* name, const char* missing, const char* notOne);
// The same for an optional field: nullptr when s lacks it.
const mxArray* optionalField(const mxArray* s, const char* name, const char* notOne);

// ---- Truncation of host index vectors -----------------------------------

// What a value becomes when its truncation does not fit the integer type
// (NaN included).
enum class Beyond {
    Zero,      // 0 (a 1-based index that then fails any range check)
    Lowest,    // the most negative value of the type (NaN too)
    Saturate,  // the nearest end of the range; NaN the most negative value
};

// x truncated toward zero into I; values outside I's range (and NaN) as
// `beyond` says.
template <class I>
I truncateIndex(double x, Beyond beyond) {
    // -2^(w-1) is exact as a double; 2^(w-1) is the first value beyond the
    // top.  Inside the bounds the conversion truncates toward zero.
    const double low = static_cast<double>(std::numeric_limits<I>::min());
    const double top = -low;
    if (x > low - 1.0 && x < top) return static_cast<I>(x);
    switch (beyond) {
        case Beyond::Zero: return 0;
        case Beyond::Lowest: return std::numeric_limits<I>::min();
        case Beyond::Saturate: break;
    }
    return x >= top ? std::numeric_limits<I>::max() : std::numeric_limits<I>::min();
}

// dst[i] = truncateIndex(src[i]) for the first count values.
template <class I>
void truncateAll(const double* src, std::size_t count, I* dst, Beyond beyond) {
    for (std::size_t i = 0; i < count; ++i) dst[i] = truncateIndex<I>(src[i], beyond);
}

// Truncates count doubles toward zero into 1-based kernel ints; values that
// do not fit in an int become 0 (and so fail any range check that follows).
inline void truncateToInts(const double* src, std::size_t count, int* dst) {
    truncateAll<int>(src, count, dst, Beyond::Zero);
}

// ---- Host sparse arrays -------------------------------------------------

// What a sound sparse array must hold besides the compressed-column layout.
enum class Rows {
    InRange,    // every row index in 0..m-1
    Distinct,   // and no row twice in a column (a repeated entry is not
                // a valid host array: which of its values counts?)
    Ascending,  // and strictly ascending in every column
};

// True when the sparse array a has sound compressed columns: column starts
// present, jc[0] = 0, never decreasing, jc[n] at most the room nzmax, and
// every row index of the jc[n] entries as `rows` asks.  Column starts are
// all checked before any row index is read, so a corrupt array is never
// read past its end.
bool isSoundSparse(const mxArray* a, Rows rows = Rows::InRange);

// Pattern of a host sparse matrix in kernel form: n+1 column starts and
// jc[n] row indices, both 0-based, in mxCalloc'd arrays of the kernel index
// type I (int or the indefinite solver's 64-bit integer).
template <class I>
struct SparsePattern {
    I m = 0;
    I n = 0;
    I nnz = 0;
    I* jc = nullptr;
    I* ir = nullptr;
};
using Pattern = SparsePattern<int>;

// Reads the pattern of sparse a: an unsound array (isSoundSparse) raises
// `corrupt`, counts that do not fit I raise `tooLarge`.
template <class I>
SparsePattern<I> readPatternAs(const mxArray* a, const char* tooLarge, const char* corrupt,
                               Rows rows = Rows::InRange);
inline Pattern readPattern(const mxArray* a, const char* tooLarge, const char* corrupt,
                           Rows rows = Rows::InRange) {
    return readPatternAs<int>(a, tooLarge, corrupt, rows);
}
// Frees the arrays of a pattern from readPatternAs.
template <class I>
void freePattern(SparsePattern<I>& p) {
    mxFree(p.jc);
    mxFree(p.ir);
    p.jc = p.ir = nullptr;
}

// True when the square pattern (n columns) is structurally symmetric and no
// column lists a row twice.  With values pr (nullptr: pattern only) the
// mirrored entries must also agree: equal, both NaN, or apart by at most
// tol times the largest magnitude in their two columns (room for the
// rounding of a product such as A*D*A').
bool isSymmetricPattern(int n, const int* jc, const int* ir, const double* pr = nullptr, double tol = 0.0);

// ---- Index vectors ------------------------------------------------------

// True when v[0..n-1] (1-based) is a permutation of 1..n.
bool isPermutation(const int* v, int n);

// A permutation given as a full real vector of n doubles (1-based), read
// into perm0 [n] 0-based.  Refuses anything else with notFull (not a full
// real double array) or notPerm (not a permutation of 1..n).
void readPermutation(const mxArray* a, int n, int* perm0, const char* notFull, const char* notPerm);

// ---- Results ------------------------------------------------------------

// New count-by-1 double column holding v[0..count-1].
template <class T>
mxArray* putColumn(const T* v, std::size_t count) {
    mxArray* out = mxCreateDoubleMatrix(static_cast<mwSize>(count), 1, mxREAL);
    double* p = mxGetPr(out);
    for (std::size_t i = 0; i < count; ++i) p[i] = static_cast<double>(v[i]);
    return out;
}

// Stores result k (0-based) in its slot when the host has room for it: slot
// 0 always, slot k when k < nlhs.  A real host gives room only for the
// results it asked for, so a result beyond them is released instead.
void storeResult(int nlhs, mxArray* plhs[], int k, mxArray* value);

}  // namespace ldlentry

#endif
