// cholonBlk: factors the dense diagonal block of one supernode without
// square roots, skipping pivots at or below their floor and raising small
// accepted pivots so that no multiplier of the column exceeds maxu.
//
// Column c of the supernode receives, on every element, the updates of the
// accepted columns k < c in increasing k: x(c) -= (x(k)[c-k] / h(k)) *
// x(k)[c-k ..], with the entries of column k still undivided.  That is the
// order of the column-by-column (right-looking) elimination; here each
// column gathers its updates when it is reached (left-looking), four
// source columns per pass over it, which gives the same operations on every
// element and so the same bits.  The multipliers inside the supernode are
// divided once all its columns are done; the entries below the supernode
// are left undivided for precorrect.
#include "blkldl.h"

namespace {

// xc[t] -= v[0]*s[0][t], then v[1]*s[1][t], ... (NQ sources), t = 0..len-1.
template <int NQ>
void gather(double* __restrict xc, const double* const* s, const double* v, int len) {
    const double* __restrict s0 = s[0];
    const double* __restrict s1 = NQ > 1 ? s[1] : s[0];
    const double* __restrict s2 = NQ > 2 ? s[2] : s[0];
    const double* __restrict s3 = NQ > 3 ? s[3] : s[0];
    const double v0 = v[0], v1 = NQ > 1 ? v[1] : 0.0, v2 = NQ > 2 ? v[2] : 0.0, v3 = NQ > 3 ? v[3] : 0.0;
    for (int t = 0; t < len; ++t) {
        double x = xc[t] - v0 * s0[t];
        if (NQ > 1) x = x - v1 * s1[t];
        if (NQ > 2) x = x - v2 * s2[t];
        if (NQ > 3) x = x - v3 * s3[t];
        xc[t] = x;
    }
}

void gatherAny(double* xc, const double* const* s, const double* v, int nq, int len) {
    switch (nq) {
        case 0: break;
        case 1: gather<1>(xc, s, v, len); break;
        case 2: gather<2>(xc, s, v, len); break;
        case 3: gather<3>(xc, s, v, len); break;
        default: gather<4>(xc, s, v, len); break;
    }
}

}  // namespace

void cholonBlk(double* x, double* d, int m, int w, int f, double* pivfloor, double raisetol,
               double maxu, int* reclist, int* nrec) {
    // gc: offset of column c's diagonal in x; column c has mc = m-c entries,
    // its rows R[c .. m-1].  d[k] > 0 exactly for the accepted columns k.
    int gc = 0;
    for (int c = 0; c < w; ++c) {
        const int mc = m - c;
        double* xc = x + gc;
        const double* s[4];
        double v[4];
        int nq = 0, gk = 0;
        for (int k = 0; k < c; ++k) {
            if (d[k] > 0.0) {
                s[nq] = x + gk + (c - k);
                v[nq] = x[gk + (c - k)] / d[k];
                if (++nq == 4) {
                    gatherAny(xc, s, v, nq, mc);
                    nq = 0;
                }
            }
            gk += m - k;
        }
        gatherAny(xc, s, v, nq, mc);

        double h = xc[0];  // the fully updated pivot
        if (h > pivfloor[c]) {  // strict; NaN fails
            if (raisetol > h) {
                const double o = maxabs(xc + 1, mc - 1) / maxu;
                if (o > h) {
                    reclist[(*nrec)++] = f + c;
                    pivfloor[c] = o - h;
                    h = o;
                }
            }
            d[c] = h;
            xc[0] = 1.0;
        } else {
            reclist[(*nrec)++] = f + c;
            d[c] = 0.0;
        }
        gc += mc;
    }
    // Multipliers inside the supernode: each entry divided by its pivot once.
    int gk = 0;
    for (int k = 0; k < w; ++k) {
        if (d[k] > 0.0)
            for (int l = 1; l < w - k; ++l) x[gk + l] = x[gk + l] / d[k];
        gk += m - k;
    }
}
