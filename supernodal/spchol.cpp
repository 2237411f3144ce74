// spchol.cpp: spchol, the setup and driver of the supernodal block LDL'
// factorization: pivot floors, raise tolerance, column-to-supernode map,
// compression of the row lists, the supernode loop, and the split of the
// recorded columns into skipped and raised ones.
#include <cstring>

#include "blkldl.h"

int spchol(int n, int nsuper, const int* xsuper, int* colsuper, int* xrowlist, int* rowlist,
           double abstol, double canceltol, double maxu, double* pivfloor, const int* jc,
           double* pr, double* d, int* skiplist, int* nraise, int iwsize, int* iwork, int tmpsiz,
           double* tmpbuf) {
    *nraise = 0;
    // maxdiag: largest signed diagonal entry of the matrix before
    // elimination (0.0 when every diagonal entry is non-positive).
    double maxdiag = 0.0;
    for (int j = 0; j < n; ++j)
        if (pr[jc[j]] > maxdiag) maxdiag = pr[jc[j]];
    const double raisetol = maxdiag / (maxu * maxu);

    // Acceptance floor of each column: canceltol times its reference
    // magnitude, never below abstol.
    for (int j = 0; j < n; ++j) {
        double c = canceltol * pivfloor[j];
        pivfloor[j] = c > abstol ? c : abstol;
    }

    for (int s = 0; s < nsuper; ++s)
        for (int j = xsuper[s]; j < xsuper[s + 1]; ++j) colsuper[j] = s;

    // Compress: R(s) is the row list of column xsuper[s]; the lists are
    // moved down to lie back to back.  The destination never lies past the
    // source (earlier supernodes' first columns are no longer than all their
    // columns together), but the ranges may overlap.
    int total = 0;
    for (int s = 0; s < nsuper; ++s) {
        const int f = xsuper[s];
        const int m = jc[f + 1] - jc[f];
        xrowlist[s] = total;
        if (total != jc[f])
            std::memmove(rowlist + total, rowlist + jc[f], static_cast<std::size_t>(m) * sizeof(int));
        total += m;
    }
    xrowlist[nsuper] = total;

    const int nrec = blkLDL(n, nsuper, xsuper, colsuper, xrowlist, rowlist, raisetol, maxu,
                            pivfloor, jc, pr, d, skiplist, iwsize, iwork, tmpsiz, tmpbuf);
    if (nrec < 0) return nrec;
    if (nrec > iwsize) return -1;

    // Split the recorded list in its own (ascending) order: raised pivots
    // (d > 0) to the front of iwork, skipped ones (d == 0) back into
    // skiplist.  Both write positions trail the read position.
    int nskip = 0, nr = 0;
    for (int k = 0; k < nrec; ++k) {
        const int c = skiplist[k];
        if (d[c] > 0.0)
            iwork[nr++] = c;
        else
            skiplist[nskip++] = c;
    }
    *nraise = nr;
    return nskip;
}
