// supernodeloop.cpp: blkLDL, the left-looking supernode loop of the block
// LDL' factorization.
// Before supernode s is factored, every earlier supernode with rows among
// the columns of s applies its update (precorrect); the lists of pending
// updaters are last-in first-out, which fixes the order of the updates and
// so the rounding of the result.
#include <cstdint>

#include "blkldl.h"

int blkLDL(int n, int nsuper, const int* xsuper, const int* colsuper, const int* xrowlist,
           const int* rowlist, double raisetol, double maxu, double* pivfloor, const int* jc,
           double* pr, double* d, int* reclist, int iwsize, int* iwork, int tmpsiz,
           double* tmpbuf) {
    if (static_cast<std::int64_t>(iwsize) < 2 * (static_cast<std::int64_t>(nsuper) + n)) return -1;
    int* updlink = iwork;                // [nsuper]
    int* updrest = iwork + nsuper;       // [nsuper]
    int* revpos = iwork + 2 * nsuper;    // [n]
    int* relmap = revpos + n;            // [n]
    for (int s = 0; s < nsuper; ++s) updlink[s] = nsuper;
    int nrec = 0;

    for (int s = 0; s < nsuper; ++s) {
        const int f = xsuper[s];
        const int w = xsuper[s + 1] - f;
        const int m = jc[f + 1] - jc[f];
        const int* R = rowlist + xrowlist[s];
        getbwIrInv(revpos, R, m);

        // Pending updates.  revpos is read only at rows of R(s) (all >=
        // f >= s), so revpos[u] for u < s can hold u's column count.
        for (int u = updlink[s]; u != nsuper; u = updlink[u]) {
            const int len = updrest[u];
            const int* rows = rowlist + xrowlist[u + 1] - len;
            const int cnt = precorrect(pr, jc, d, revpos, xsuper[s + 1], rows, len, xsuper[u],
                                       xsuper[u + 1], relmap, tmpsiz, tmpbuf);
            if (cnt < 0) return -1;
            revpos[u] = cnt;
        }

        cholonBlk(pr + jc[f], d + f, m, w, f, pivfloor + f, raisetol, maxu, reclist, &nrec);

        // Move each updater on to the supernode of its next remaining row.
        for (int u = updlink[s]; u != nsuper;) {
            const int next = updlink[u];
            updrest[u] -= revpos[u];
            if (updrest[u] > 0) {
                const int t = colsuper[rowlist[xrowlist[u + 1] - updrest[u]]];
                updlink[u] = updlink[t];
                updlink[t] = u;
            }
            u = next;
        }

        // File s itself with the supernode of its first row below s.
        updrest[s] = m - w;
        if (updrest[s] > 0) {
            const int t = colsuper[R[w]];
            updlink[s] = updlink[t];
            updlink[t] = s;
        } else {
            updrest[s] = 0;
        }
    }
    return nrec;
}
