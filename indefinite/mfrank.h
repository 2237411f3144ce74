// mfrank.h: the element columns of the frontal kernel that no dgemm panel
// covers, formed by loops with vector paths (mfrank.cpp).
#ifndef LDLBOX_INDEFINITE_MFRANK_H
#define LDLBOX_INDEFINITE_MFRANK_H

#include "mfcore.h"

namespace mfkern {

// Columns c0 .. c1 (1-based) of the lower part of S, an L-row column-major
// rectangle with leading dimension lds: for each column c and each row
// r = c .. L,
//   S(r, c) = A(r, 1)·W(c, 1) + A(r, 2)·W(c, 2) + ... + A(r, m)·W(c, m)
// summed left to right, or, with `add`, S(r, c) + A(r, 1)·W(c, 1) + ...
// (A: L x m with leading dimension lda; W: L x m with leading dimension ldw).
// Every entry receives its products in k order, each product rounded and
// then added (no fused multiply-add), so the result is that of the plain
// loop over k, c, r whichever path runs; `avx2` chooses the vector path.
// Nothing is done when m < 1.
void lowRankColumns(mfint L, mfint c0, mfint c1, mfint m, const double* A, mfint lda, const double* W, mfint ldw,
                    double* S, mfint lds, bool add, bool avx2);

}  // namespace mfkern

#endif
