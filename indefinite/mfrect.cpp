// mfrect.cpp: rectangle copy (mfyd) and lower-part clearing (mfxd) used when the front of a
// partly pivoted structured node is rearranged.
#include "mffactor.h"

// src [ldsrc*ncols], dst [lddst*...]: column-major rectangles.  The copy runs
// over columns j = 1..ncols in increasing order and rows i = 1..nrows in
// increasing order (with lower != 0 only i >= j), so a destination lying
// below its source in memory may overlap it.
void mfyd(double* src, mfint* ldsrc, mfint* ncols, mfint* nrows, double* dst, mfint* lddst,
          mfint* lower, mfint* trans) {
    const mfint lds = *ldsrc, ldd = *lddst;
    for (mfint j = 0; j < *ncols; ++j) {
        for (mfint i = (*lower != 0 ? j : 0); i < *nrows; ++i) {
            double v = src[i + j * lds];
            if (*trans != 0)
                dst[j + i * ldd] = v;
            else
                dst[i + j * ldd] = v;
        }
    }
}

// a [lda*ncols]: entries (i, j) with i >= j, i <= nrows, set to zero.
void mfxd(double* a, mfint* lda, mfint* ncols, mfint* nrows) {
    const mfint ld = *lda;
    for (mfint j = 0; j < *ncols; ++j)
        for (mfint i = j; i < *nrows; ++i) a[i + j * ld] = 0.0;
}
