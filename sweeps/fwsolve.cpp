// fwsolve.cpp: forward block solve L z = b with a unit lower supernodal factor,
// for a dense vector (fwsolve) and for a vector with a known pattern
// (selfwsolve).  Layout of L and of the arrays: sweeps.h.
#include "sweeps.h"

#include "cpu.h"
#include "zorbaux.h"

namespace {

// fwork[k] = a[NC-1]*c[NC-1][k] + (... + (a[0]*c[0][k] + fwork[k])): the
// addscalarmul calls of NC columns in order, one pass over fwork.
template <int NC>
inline __attribute__((always_inline)) void addColumnsBody(double* __restrict fwork,
                                                          const double* const* c, const double* a,
                                                          int nb) {
    const double* __restrict c0 = c[0];
    const double* __restrict c1 = c[NC > 1 ? 1 : 0];
    const double* __restrict c2 = c[NC > 2 ? 2 : 0];
    const double* __restrict c3 = c[NC > 3 ? 3 : 0];
    const double a0 = a[0], a1 = a[NC > 1 ? 1 : 0], a2 = a[NC > 2 ? 2 : 0], a3 = a[NC > 3 ? 3 : 0];
    for (int k = 0; k < nb; ++k) {
        double x = a0 * c0[k] + fwork[k];
        if (NC > 1) x = a1 * c1[k] + x;
        if (NC > 2) x = a2 * c2[k] + x;
        if (NC > 3) x = a3 * c3[k] + x;
        fwork[k] = x;
    }
}

#if LDLBOX_CPU_X86
template <int NC>
__attribute__((target("avx2"))) void addColumnsAvx2(double* fwork, const double* const* c,
                                                    const double* a, int nb) {
    addColumnsBody<NC>(fwork, c, a, nb);
}
#endif

template <int NC>
void addColumnsPlain(double* fwork, const double* const* c, const double* a, int nb) {
    addColumnsBody<NC>(fwork, c, a, nb);
}

// The same as addscalarmul(fwork, c[i], nb, a[i]) for i = 0 .. nc-1 in order.
void addColumns(double* fwork, const double* const* c, const double* a, int nc, int nb) {
#if LDLBOX_CPU_X86
    if (ldlbox::cpuHasAvx2()) {
        switch (nc) {
            case 1: addColumnsAvx2<1>(fwork, c, a, nb); return;
            case 2: addColumnsAvx2<2>(fwork, c, a, nb); return;
            case 3: addColumnsAvx2<3>(fwork, c, a, nb); return;
            default: addColumnsAvx2<4>(fwork, c, a, nb); return;
        }
    }
#endif
    switch (nc) {
        case 1: addColumnsPlain<1>(fwork, c, a, nb); return;
        case 2: addColumnsPlain<2>(fwork, c, a, nb); return;
        case 3: addColumnsPlain<3>(fwork, c, a, nb); return;
        default: addColumnsPlain<4>(fwork, c, a, nb); return;
    }
}

}  // namespace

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
            // Four columns per pass over fwork (addColumns: same bits).
            for (int t0 = f; t0 < e - 1; t0 += 4) {
                const int nc = e - 1 - t0 < 4 ? e - 1 - t0 : 4;
                const double* c[4];
                double a[4];
                for (int i = 0; i < nc; ++i) {
                    c[i] = lpr + ljc[t0 + i + 1] - nb;
                    a[i] = z[t0 + i];
                }
                addColumns(fwork, c, a, nc, nb);
            }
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
