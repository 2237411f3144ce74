// indexview.h: the index view every kernel uses to address a plain array with
// the subscripts of its algorithm: IndexView<T, I, Base> v(p, len) reads
// v(i) = p[i - Base] for i in Base .. Base+len-1.
//
// Checking: when LDLBOX_CHECK_INDEX is defined (CMake defines it in Debug and
// sanitizer builds), every subscript is checked against the view's range and
// one outside it prints the subscript and the range and aborts.  Otherwise
// the view is a plain load or store.
#ifndef LDLBOX_COMMON_INDEXVIEW_H
#define LDLBOX_COMMON_INDEXVIEW_H

#include <cstdio>
#include <cstdlib>
#include <limits>

namespace ldlbox {

// Reports a subscript outside [lo, hi] and aborts.
[[noreturn]] inline void indexFault(long long i, long long lo, long long hi) {
    std::fprintf(stderr, "ldlbox: index %lld outside %lld..%lld\n", i, lo, hi);
    std::abort();
}

// A view of len entries at p, subscripted from Base.  T is the element type
// (const for read-only arrays), I the index type of the kernel.
template <class T, class I, int Base>
struct IndexView {
    T* p;   // the first entry, subscript Base
    I len;  // number of entries

    // The view of length entries from base.
    IndexView(T* base, I length) : p(base), len(length) {}

    // Entry i (Base <= i < Base+len; checked when LDLBOX_CHECK_INDEX is on).
    T& operator()(I i) const {
#ifdef LDLBOX_CHECK_INDEX
        // i - Base < len without overflow: i >= Base is tested first.
        if (i < Base || i - Base >= len)
            indexFault(static_cast<long long>(i), Base, static_cast<long long>(len) + Base - 1);
#endif
        return p[i - Base];
    }

    // The first entry's address and the number of entries.
    T* data() const { return p; }
    I size() const { return len; }
};

// Length given to views whose array end the kernel cannot know (an interface
// without the array's length): only the lower end is checked.
template <class I>
constexpr I unboundedLength() {
    return std::numeric_limits<I>::max();
}

}  // namespace ldlbox

#endif
