// bwsolve.cpp: backward block solve L' w = b with a unit lower supernodal
// factor, for a dense vector (bwsolve) and for a vector with a known
// pattern (selbwsolve).  Layout of L and of the arrays: sweeps.h.
#include "sweeps.h"

#include "zorbaux.h"

namespace {

// out[i] = realdot(c[i], y, n) for NC columns at once: NC independent
// sums, each in increasing index order from 0.0 as realdot forms it.
template <int NC>
void dotColumns(const double* const* c, const double* y, int n, double* out) {
    double s[NC];
    for (int i = 0; i < NC; ++i) s[i] = 0.0;
    for (int k = 0; k < n; ++k) {
        const double yk = y[k];
        for (int i = 0; i < NC; ++i) s[i] += c[i][k] * yk;
    }
    for (int i = 0; i < NC; ++i) out[i] = s[i];
}

}  // namespace

void bwsolve(double* w, const int* ljc, const int* lir, const double* lpr,
             const int* xsuper, int nsuper, double* fwork) {
    for (int s = nsuper - 1; s >= 0; --s) {
        const int f = xsuper[s];
        const int e = xsuper[s + 1];
        if (e == f + 1) {
            // Single column: the dot product of its entries below the
            // diagonal with the final w at those rows, in storage order.
            const int p0 = ljc[f] + 1;
            const int p1 = ljc[f + 1];
            if (p0 < p1) {
                double sum = lpr[p0] * w[lir[p0]];
                for (int p = p0 + 1; p < p1; ++p) sum += lpr[p] * w[lir[p]];
                w[f] -= sum;
            }
            continue;
        }
        // Rows below the supernode: all later supernodes are done, so w at
        // those rows is final.  fwork[0..nb-1] gathers it; every column of s
        // ends with the same nb rows.
        const int nb = ljc[e] - ljc[e - 1] - 1;
        if (nb > 0) {
            const int* rows = lir + ljc[e - 1] + 1;
            for (int k = 0; k < nb; ++k) fwork[k] = w[rows[k]];
            // The columns' sums are independent: eight at a time, so that
            // their additions overlap (dotColumns: same bits as realdot).
            int c = e - 1;
            for (; c - 7 >= f; c -= 8) {
                const double* cols[8];
                double sum[8];
                for (int i = 0; i < 8; ++i) cols[i] = lpr + ljc[c - i + 1] - nb;
                dotColumns<8>(cols, fwork, nb, sum);
                for (int i = 0; i < 8; ++i) w[c - i] -= sum[i];
            }
            for (; c >= f; --c) w[c] -= realdot(lpr + ljc[c + 1] - nb, fwork, nb);
        }
        // Diagonal block, bottom up: column c holds the rows c+1 .. e-1 right
        // after its diagonal, and w at those rows is final.
        for (int c = e - 2; c >= f; --c) w[c] -= realdot(lpr + ljc[c] + 1, w + c + 1, e - 1 - c);
    }
}

void selbwsolve(double* w, const int* ljc, const int* lir, const double* lpr,
                const int* xsuper, const int* colsuper, const int* yir, int ylen) {
    int idx = ylen;
    while (idx > 0) {
        // yir[idx-1] = j is the highest listed column of its supernode; the
        // r entries before it are the columns xsuper[s] .. j-1.
        idx -= 1;
        const int j = yir[idx];
        const int r = j - xsuper[colsuper[j]];
        idx -= r;
        for (int t = 0; t <= r; ++t) {
            const int c = j - t;
            // One sum per column: the rows c+1 .. j (contiguous in w), then
            // the rows after j in storage order.
            const int p0 = ljc[c] + 1;
            double sum = realdot(lpr + p0, w + c + 1, t);
            for (int p = p0 + t; p < ljc[c + 1]; ++p) sum += lpr[p] * w[lir[p]];
            w[c] -= sum;
        }
    }
}
