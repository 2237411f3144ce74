// mfview.h: the indefinite core's names for the index views of
// common/indexview.h, used to address its plain arrays with the same
// subscripts as the algorithm description: v(i) is the i-th entry counted
// from 1 (One) or from 0 (Zero).  With LDLBOX_CHECK_INDEX a subscript outside
// the view aborts; otherwise it is a plain load.
#ifndef LDLBOX_INDEFINITE_MFVIEW_H
#define LDLBOX_INDEFINITE_MFVIEW_H

#include "indexview.h"
#include "mfcore.h"

namespace mfview {

// x(1..length) over base[0..length-1], an mfint index.
template <class T>
struct One : ldlbox::IndexView<T, mfint, 1> {
    // A view built without its length (the routine's arguments do not give
    // it) checks only the lower end.
    One(T* base, mfint length = ldlbox::unboundedLength<mfint>())
        : ldlbox::IndexView<T, mfint, 1>(base, length) {}
};

// x(0..length-1) over base[0..length-1], an mfint index.
template <class T>
struct Zero : ldlbox::IndexView<T, mfint, 0> {
    // Unchecked at the top when built without its length, as One.
    Zero(T* base, mfint length = ldlbox::unboundedLength<mfint>())
        : ldlbox::IndexView<T, mfint, 0>(base, length) {}
};

}  // namespace mfview

#endif
