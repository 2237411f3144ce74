// precorrect.cpp: precorrect, the update of the current supernode s by one
// factored supernode u (columns ufirst .. ulast-1): in place when u's rows are
// consecutive in R(s), by direct scatter for a one-column updater, otherwise
// accumulated in the dense buffer and scattered once.
#include <cstdint>

#include "blkldl.h"

int precorrect(double* pr, const int* jc, const double* d, const int* revpos, int bound,
               const int* rows, int len, int ufirst, int ulast, int* relmap, int tmpsiz,
               double* tmpbuf) {
    // u updates the cnt columns rows[0..cnt-1] of s (those below bound).
    const int first = rows[0];
    int cnt = len;
    if (rows[len - 1] >= bound) {
        cnt = 1;
        while (rows[cnt] < bound) ++cnt;
    }
    const int collen = jc[first + 1] - jc[first];

    // Column j of u holds its entries at rows[] as its last len values.
    if (revpos[first] - revpos[rows[len - 1]] < len) {
        // Consecutive in R(s): consecutive in every target column from its
        // diagonal on, so the update goes straight into the trapezoid.
        // The columns with a positive pivot, in ascending order, applied
        // kTileSources at a time (suboutprodTile: same bits as one
        // suboutprod each).
        double* q[kTileSources];
        double piv[kTileSources];
        int nq = 0;
        for (int j = ufirst; j < ulast; ++j) {
            if (!(d[j] > 0.0)) continue;
            q[nq] = pr + jc[j + 1] - len;
            piv[nq] = d[j];
            if (++nq == kTileSources) {
                suboutprodTile(pr + jc[first], collen, cnt, q, piv, nq, len, false);
                nq = 0;
            }
        }
        suboutprodTile(pr + jc[first], collen, cnt, q, piv, nq, len, false);
        return cnt;
    }

    for (int i = 0; i < len; ++i) relmap[i] = revpos[rows[i]];

    if (ulast - ufirst == 1) {
        const int j = ufirst;
        if (d[j] > 0.0)
            spsuboutprod(jc + first, pr, collen, cnt, pr + jc[j + 1] - len, len, d[j], relmap);
        return cnt;
    }

    // The buffer must hold the packed trapezoid, whatever the pivots.
    const std::int64_t need = static_cast<std::int64_t>(len) * cnt -
                              static_cast<std::int64_t>(cnt) * (cnt - 1) / 2;
    if (static_cast<std::int64_t>(tmpsiz) < need) return -1;
    // isminoutprod with the first column of positive pivot, suboutprod with
    // each later one, kTileSources at a time (suboutprodTile, same bits).
    double* q[kTileSources];
    double piv[kTileSources];
    int nq = 0;
    bool init = true;
    for (int j = ufirst; j < ulast; ++j) {
        if (!(d[j] > 0.0)) continue;
        q[nq] = pr + jc[j + 1] - len;
        piv[nq] = d[j];
        if (++nq == kTileSources) {
            suboutprodTile(tmpbuf, len, cnt, q, piv, nq, len, init);
            init = false;
            nq = 0;
        }
    }
    if (nq > 0) {
        suboutprodTile(tmpbuf, len, cnt, q, piv, nq, len, init);
        init = false;
    }
    if (init) return cnt;  // every pivot of u skipped: no change
    spadd(jc + first, pr, collen, cnt, tmpbuf, len, relmap);
    return cnt;
}
