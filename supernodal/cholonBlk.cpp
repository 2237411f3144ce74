// cholonBlk: factors the dense diagonal block of one supernode without
// square roots, skipping pivots at or below their floor and raising small
// accepted pivots so that no multiplier of the column exceeds maxu.
#include "blkldl.h"
#include "zorbaux.h"

void cholonBlk(double* x, double* d, int m, int w, int f, double* pivfloor, double raisetol,
               double maxu, int* reclist, int* nrec) {
    // gk: offset of column f+k's diagonal in x; column f+k has mk = m-k
    // entries, its rows R[k .. m-1].
    int gk = 0;
    for (int k = 0; k < w; ++k) {
        const int mk = m - k;
        double h = x[gk];
        if (h > pivfloor[k]) {  // strict; NaN fails
            if (raisetol > h) {
                const double o = maxabs(x + gk + 1, mk - 1) / maxu;
                if (o > h) {
                    reclist[(*nrec)++] = f + k;
                    pivfloor[k] = o - h;
                    h = o;
                }
            }
            d[k] = h;
            x[gk] = 1.0;
            // Later columns of the supernode: column f+k+l starts at
            // gk + (mk + mk-1 + ... + mk-l+1).  The source entries are
            // still undivided; each multiplier is stored after its use.
            int gl = gk + mk;
            for (int l = 1; l < w - k; ++l) {
                const double v = x[gk + l] / h;
                subscalarmul(x + gl, x + gk + l, mk - l, v);
                x[gk + l] = v;
                gl += mk - l;
            }
            // Entries below the supernode stay undivided until precorrect
            // first uses them.
        } else {
            reclist[(*nrec)++] = f + k;
            d[k] = 0.0;
        }
        gk += mk;
    }
}
