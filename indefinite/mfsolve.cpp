// mfsolve.cpp: the solve driver (mfcd): A x = b with the indefinite factors,
// in place in rhs.
//
// iw(2) = 0 marks factors that hold nothing (every variable uneliminated):
// rhs is left as it is.  Otherwise the forward pass (mfqd) applies L^-1 and
// records each block's position in iw1, and the backward pass (mfrd)
// applies D^-1 and L'^-1 through those positions.  Arguments as in
// mfsolve.h; the records must have passed mfchk.
#include "mfsolve.h"

void mfcd(const mfint* n, const double* a, const mfint* la, const mfint* iw, const mfint* liw,
          double* w, double* rhs, mfint* iw1, const mfint* ICNTL) {
    if (iw[1] == 0) return;
    mfqd(n, a, la, iw, liw, w, rhs, iw1, ICNTL);
    mfrd(n, a, la, iw, liw, w, rhs, iw1, ICNTL);
}
