// mfview.h: 1-based and 0-based views used by the indefinite solver core to
// address its plain arrays with the same subscripts as the algorithm
// description: v(i) is the i-th entry counted from 1 (One) or from 0 (Zero).
// Built with LDLBOX_CHECK_BOUNDS, a view that knows its length aborts on a
// subscript outside it; otherwise it is a plain load.
#ifndef LDLBOX_INDEFINITE_MFVIEW_H
#define LDLBOX_INDEFINITE_MFVIEW_H

#include <cstdlib>

#include "mfcore.h"

namespace mfview {

template <class T>
struct One {
    T* p;
    mfint len;  // number of entries, or -1 when unknown
    One(T* base, mfint length = -1) : p(base), len(length) {}
    T& operator()(mfint i) const {
#ifdef LDLBOX_CHECK_BOUNDS
        if (i < 1 || (len >= 0 && i > len)) std::abort();
#endif
        return p[i - 1];
    }
};

template <class T>
struct Zero {
    T* p;
    mfint len;  // number of entries (indices 0..len-1), or -1 when unknown
    Zero(T* base, mfint length = -1) : p(base), len(length) {}
    T& operator()(mfint i) const {
#ifdef LDLBOX_CHECK_BOUNDS
        if (i < 0 || (len >= 0 && i >= len)) std::abort();
#endif
        return p[i];
    }
};

}  // namespace mfview

#endif
