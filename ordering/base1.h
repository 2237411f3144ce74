// base1.h: the ordering kernels' name for a 1-based index view over a plain
// array (common/indexview.h): A(i) is element [i-1], checked against 1..len
// in builds with LDLBOX_CHECK_INDEX.
#ifndef LDLBOX_ORDERING_BASE1_H
#define LDLBOX_ORDERING_BASE1_H

#include "indexview.h"

namespace ldlord {

// x(1..len) over p[0..len-1], a long index.
template <class T>
struct Base1 : ldlbox::IndexView<T, long, 1> {
    Base1(T* p, long len) : ldlbox::IndexView<T, long, 1>(p, len) {}
    // An array whose length the routine's arguments do not give: only the
    // lower end is checked.
    explicit Base1(T* p) : ldlbox::IndexView<T, long, 1>(p, ldlbox::unboundedLength<long>()) {}
};

}  // namespace ldlord

#endif
