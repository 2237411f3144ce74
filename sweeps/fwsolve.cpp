// fwsolve: forward block solve L z = b with a unit lower supernodal factor,
// for a dense vector (fwsolve) and for a vector with a known pattern
// (selfwsolve).  Layout of L and of the arrays: sweeps.h.
#include "sweeps.h"

#include "zorbaux.h"

void fwsolve(double* z, const int* ljc, const int* lir, const double* lpr,
             const int* xsuper, int nsuper, double* fwork) {
    for (int s = 0; s < nsuper; ++s) {
        const int f = xsuper[s];
        const int e = xsuper[s + 1];
        if (e == f + 1) {
            // Single column: z[f] is final; scatter its multiples.
            const double c = z[f];
            for (int p = ljc[f] + 1; p < ljc[f + 1]; ++p) z[lir[p]] -= c * lpr[p];
            continue;
        }
        // Diagonal block: column t holds the rows t+1 .. e-1 right after its
        // diagonal.  z[t] is final when column t is applied.
        for (int t = f; t < e - 1; ++t)
            subscalarmul(z + t + 1, lpr + ljc[t] + 1, e - t - 1, z[t]);
        // Rows below the supernode: the last nb entries of every column of s,
        // nb = entries of column e-1 below its diagonal.  fwork[0..nb-1]
        // accumulates sum_t z[t] * L(rows, t), column e-1 first, then f, f+1,
        // .., e-2; one scatter subtracts it.
        const int nb = ljc[e] - ljc[e - 1] - 1;
        if (nb > 0) {
            scalarmul(fwork, lpr + ljc[e - 1] + 1, nb, z[e - 1]);
            for (int t = f; t < e - 1; ++t) addscalarmul(fwork, lpr + ljc[t + 1] - nb, nb, z[t]);
            const int* rows = lir + ljc[e - 1] + 1;
            for (int k = 0; k < nb; ++k) z[rows[k]] -= fwork[k];
        }
    }
}

void selfwsolve(double* z, const int* ljc, const int* lir, const double* lpr,
                const int* xsuper, const int* colsuper, const int* yir, int ylen) {
    int idx = 0;
    while (idx < ylen) {
        // yir[idx] = j starts a run j .. e-1 that ends its supernode.
        const int j = yir[idx];
        const int e = xsuper[colsuper[j] + 1];
        idx += e - j;
        for (int c = j; c < e; ++c) {
            const double v = z[c];
            const int p0 = ljc[c] + 1;  // first entry after the diagonal
            subscalarmul(z + c + 1, lpr + p0, e - c - 1, v);
            for (int p = p0 + (e - c - 1); p < ljc[c + 1]; ++p) z[lir[p]] -= v * lpr[p];
        }
    }
}
