// symview.h: index views of the symbolic kernels (common/indexview.h).
//
// The symbolic kernels keep the 1-based numbering of their arrays: node k is
// stored at x(k).  one(p, len) views x(1..len) over p[0..len-1]; zero(p, last)
// views x(0..last) for the few arrays that also have an entry 0 (weight,
// firstdesc, nkids, rowlink).  With LDLBOX_CHECK_INDEX every access is checked
// and an index outside aborts; otherwise the view compiles to a plain load.
#ifndef LDLBOX_SYMBOLIC_SYMVIEW_H
#define LDLBOX_SYMBOLIC_SYMVIEW_H

#include "indexview.h"

namespace ldlsym {

// x(1..len) over p[0..len-1].
template <class T>
inline ldlbox::IndexView<T, int, 1> one(T* p, int len) {
    return ldlbox::IndexView<T, int, 1>(p, len);
}
// x(0..last) over p[0..last].
template <class T>
inline ldlbox::IndexView<T, int, 0> zero(T* p, int last) {
    return ldlbox::IndexView<T, int, 0>(p, last + 1);
}

}  // namespace ldlsym

#endif
