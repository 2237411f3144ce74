// cholonBlk.cpp: cholonBlk, which factors the dense diagonal block of one
// supernode without square roots, skipping pivots at or below their floor and
// raising small accepted pivots so that no multiplier of the column exceeds
// maxu.
//
// Column c of the supernode receives, on every element, the updates of the
// accepted columns k < c in increasing k: x(c) -= (x(k)[c-k] / h(k)) *
// x(k)[c-k ..], with the entries of column k still undivided.  That is the
// order of the column-by-column (right-looking) elimination; here each
// column gathers its updates when it is reached (left-looking): a tile of
// kTileCols columns takes those of the columns before the tile in one
// register-blocked pass, then those from inside the tile four source columns
// per pass, which gives the same operations on every element and so the
// same bits.  The multipliers inside the supernode are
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

static_assert(kPanelCols <= kTileSources, "a panel's own columns fit one pass");

void cholonBlk(double* x, double* d, int m, int w, int f, double* pivfloor, double raisetol,
               double maxu, int* reclist, int* nrec) {
    // gc: offset of column c's diagonal in x; column c has mc = m-c entries,
    // its rows R[c .. m-1].  d[k] > 0 exactly for the accepted columns k.
    // Columns are taken in panels of kPanelCols: the accepted columns before
    // the panel update all of it, a chunk of rows at a time (updatePanel).
    // Inside the panel, tiles of kTileCols: the accepted panel columns
    // before the tile update it in one register-blocked pass (updateTile),
    // then the columns of the tile are finished one by one.
    const double* S[kTileSources];
    double V[kTileSources * kPanelCols];
    double* TP[kPanelCols];
    int gp = 0;  // offset of column p0
    for (int p0 = 0; p0 < w; p0 += kPanelCols) {
        const int np = w - p0 < kPanelCols ? w - p0 : kPanelCols;
        for (int i = 0, g = gp; i < np; ++i) {
            TP[i] = x + g - (p0 + i);
            g += m - (p0 + i);
        }
        // Accepted columns k < p0 in increasing order, kTileSources per
        // pass; S[j][r]: row r of the j-th one, dS[j] its pivot.
        double dS[kTileSources];
        int ns = 0, gk = 0;
        for (int k = 0; k < p0; ++k) {
            if (d[k] > 0.0) {
                S[ns] = x + gk - k;
                dS[ns] = d[k];
                ++ns;
            }
            gk += m - k;
            if (ns == kTileSources || (k == p0 - 1 && ns > 0)) {
                for (int t0 = 0; t0 < np; t0 += kTileCols) {
                    const int nt = np - t0 < kTileCols ? np - t0 : kTileCols;
                    double* Vt = V + t0 * ns;
                    for (int j = 0; j < ns; ++j)
                        for (int i = 0; i < nt; ++i) Vt[j * nt + i] = S[j][p0 + t0 + i] / dS[j];
                }
                updatePanel(TP, S, V, np, ns, p0, m, false);
                ns = 0;
            }
        }

        int g0 = gp;  // offset of column c0
        for (int c0 = p0; c0 < p0 + np; c0 += kTileCols) {
            const int nt = p0 + np - c0 < kTileCols ? p0 + np - c0 : kTileCols;
            double* const* T = TP + (c0 - p0);
            // Accepted panel columns p0 <= k < c0, in increasing order: fewer
            // than kPanelCols <= kTileSources, so one pass.
            ns = 0;
            gk = gp;
            for (int k = p0; k < c0; ++k) {
                if (d[k] > 0.0) {
                    S[ns] = x + gk - k;
                    for (int i = 0; i < nt; ++i) V[ns * nt + i] = S[ns][c0 + i] / d[k];
                    ++ns;
                }
                gk += m - k;
            }
            updateTile(T, S, V, nt, ns, c0, c0, m, false);

            int gc = g0;
            for (int c = c0; c < c0 + nt; ++c) {
                const int mc = m - c;
                double* xc = x + gc;
                // The accepted columns of the tile before c.
                const double* s[4];
                double v[4];
                int nq = 0;
                gk = g0;
                for (int k = c0; k < c; ++k) {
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

                double h = xc[0];       // the fully updated pivot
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
            g0 = gc;
        }
        gp = g0;
    }
    // Multipliers inside the supernode: each entry divided by its pivot once.
    int gk = 0;
    for (int k = 0; k < w; ++k) {
        if (d[k] > 0.0)
            for (int l = 1; l < w - k; ++l) x[gk + l] = x[gk + l] / d[k];
        gk += m - k;
    }
}
