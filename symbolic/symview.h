// symview.h: index views used inside the symbolic kernels.
//
// The symbolic kernels keep the 1-based numbering of their arrays: node k is
// stored at x(k).  `Iv` wraps a caller's pointer so that x(k) reads
// base[k - lo]; `lo` is 1 for ordinary arrays and 0 for the few arrays that
// also have an entry 0 (weight, firstdesc, nkids, rowlink).  In debug and
// sanitizer builds every access is checked against [lo, hi] and an index
// outside aborts; in optimized builds the view compiles to a plain load.
//
// wrapAdd adds two ints modulo 2^32 (no signed overflow): used where a sum of
// column counts may exceed the int range although every final count fits.
#ifndef LDLBOX_SYMBOLIC_SYMVIEW_H
#define LDLBOX_SYMBOLIC_SYMVIEW_H

#include <climits>
#include <cstdint>
#include <cstdlib>

#if !defined(NDEBUG) || defined(__SANITIZE_ADDRESS__) || defined(LDLBOX_CHECK_INDEX)
#define LDLBOX_SYMVIEW_CHECKED 1
#else
#define LDLBOX_SYMVIEW_CHECKED 0
#endif

namespace ldlsym {

template <class T>
struct Iv {
    T* base;
    int lo;
    int hi;  // last valid index (INT_MAX when the length is not known)
    T& operator()(int k) const {
#if LDLBOX_SYMVIEW_CHECKED
        if (k < lo || k > hi) std::abort();
#endif
        return base[static_cast<std::ptrdiff_t>(k) - lo];
    }
};

// x(1..len) over p[0..len-1].
template <class T>
inline Iv<T> one(T* p, int len) { return Iv<T>{p, 1, len}; }
// x(0..last) over p[0..last].
template <class T>
inline Iv<T> zero(T* p, int last) { return Iv<T>{p, 0, last}; }

inline int wrapAdd(int a, int b) {
    return static_cast<int>(static_cast<unsigned>(a) + static_cast<unsigned>(b));
}

// A 64-bit count stored into an int result: the value, or -1 when it does
// not fit.
inline int countOrMinus1(std::int64_t v) { return v > INT_MAX ? -1 : static_cast<int>(v); }

// The walk of etpost; returns the number of nodes numbered.
int postorder(int root, const int* fstson, int* nxtsib, int* postnum, int* parent, int* stack);

}  // namespace ldlsym

#endif
