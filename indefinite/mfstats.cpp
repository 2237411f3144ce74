// mfstats.cpp: counts and pivot values of a stored indefinite factorization
// (mfstats).
//
// One pass over the block records of iw (layout in mfsolve.h), following the
// reals of each block in a as the solve does:
//   - full block: the packed triangle holds D^-1 on its diagonal; a full 2x2
//     pivot (two negated adjacent indices) takes its inverse block from the
//     triangle's two diagonal entries and the next of the off-diagonals
//     stored after the block data;
//   - tile/oxo block: pair q has the inverse block [e(q) d(q); d(q) f(q)],
//     d(q) the q-th diagonal entry of the h x h square, e and f the two runs
//     of h reals after the square (and after the coupling triangle of a tile
//     block).
// Every length is checked before it is used, so arrays that are not one
// factorization's unchanged outputs end the pass with MFST_BAD instead of
// being read past.
#include "mfstats.h"

#include <cmath>
#include <cstdlib>

namespace {

// The two eigenvalues of the pivot block whose inverse is [p e; e r]: big
// is the one of larger magnitude.
void pairEigenvalues(double p, double e, double r, double* big, double* small) {
    const double m = 0.5 * (p + r);
    const double s = std::hypot(0.5 * (p - r), e);
    const double mubig = m + std::copysign(s, m);  // eigenvalue of the inverse, larger magnitude
    const double det = p * r - e * e;
    const double musmall = mubig != 0.0 ? det / mubig : 0.0;
    *big = 1.0 / musmall;
    *small = 1.0 / mubig;
}

}  // namespace

void mfstats(const mfint* n, const double* a, const mfint* la, const mfint* iw, const mfint* liw, const mfint* keep,
             const mfint* lkeep, mfint* info, double* pivot, mfint* where, mfint* pair, mfint* status) {
    const mfint nn = *n, lenA = *la, lenIw = *liw;
    for (mfint k = 0; k < MFST_LEN; ++k) info[k] = 0;
    for (mfint v = 0; v < nn; ++v) pivot[v] = 0.0;
    if (where != nullptr)
        for (mfint v = 0; v < nn; ++v) where[v] = 0;
    if (pair != nullptr)
        for (mfint v = 0; v < nn; ++v) pair[v] = 0;
    // The D^-1 positions of a 2x2 pivot on variables v (first) and u.
    auto place2 = [&](mfint v, mfint u, mfint pv, mfint pu, mfint off) {
        if (where != nullptr) {
            where[v - 1] = pv;
            where[u - 1] = pu;
        }
        if (pair != nullptr) {
            pair[v - 1] = off;
            pair[u - 1] = -off;
        }
    };
    *status = MFST_BAD;
    if (nn < 0 || lenIw < 3) return;
    auto I = [&](mfint k) { return iw[k - 1]; };  // 1-based, k <= liw checked by the caller
    auto A = [&](mfint k) { return a[k - 1]; };
    const bool haveNodes = *lkeep >= 3 * nn;
    auto nodeOf = [&](mfint v) { return haveNodes ? std::llabs(keep[2 * nn + v - 1]) : mfint(0); };
    auto note = [&](mfint v, double value) {
        pivot[v - 1] = value;
        if (value < 0) ++info[MFST_NEGATIVE - 1];
        else ++info[MFST_POSITIVE - 1];
    };

    const mfint firstMoved = I(1), nblk = I(3);
    info[MFST_REALS - 1] = I(2);
    if (nblk < 0 || nblk > nn || firstMoved < 1) return;
    mfint pos = 4, apos = 1, moved = 0, lastNode = 0;
    for (mfint b = 0; b < nblk; ++b) {
        if (pos + 1 > lenIw) return;
        const mfint w1 = I(pos), w2 = I(pos + 1);
        const mfint m = w1 < 0 ? -w1 : w1;
        if (m > nn) return;
        mfint npiv = 0, head = 0, len = 0, h = 0;
        if (w1 > 0 && w2 > 0 && w2 <= w1) {  // full block
            npiv = w2;
            head = 2;
            len = npiv * (npiv + 1) / 2 + npiv * (m - npiv);
        } else if (w1 < 0 && w2 != 0 && std::llabs(w2) <= m && std::llabs(w2) % 2 == 0) {
            npiv = std::llabs(w2);
            h = npiv / 2;
            head = w2 > 0 ? 3 : 4;
            if (pos + head - 1 > lenIw) return;
            const mfint num3 = I(pos + 2), num1 = w2 > 0 ? 0 : I(pos + 3);
            if (num3 < 0 || num1 < 0 || num1 + num3 > m - npiv) return;
            len = h * h + (w2 > 0 ? h * (h - 1) / 2 : 0) + 2 * h + h * (m - npiv - num1) + h * (m - npiv - num3);
        } else {
            return;
        }
        const mfint list = pos + head;
        if (list + m - 1 > lenIw || apos - 1 + len > lenA) return;
        for (mfint k = 0; k < m; ++k) {
            const mfint v = std::llabs(I(list + k));
            if (v < 1 || v > nn) return;
        }
        auto var = [&](mfint k) { return std::llabs(I(list + k - 1)); };  // k-th listed variable
        if (w1 > 0) {
            mfint col = apos;  // diagonal entry of pivot c in the packed triangle
            for (mfint c = 1; c <= npiv; ++c) {
                const mfint clen = npiv - c + 1;
                if (I(list + c - 1) < 0 && c < npiv) {  // full 2x2 pivot on c, c+1
                    if (firstMoved + moved > lenA) return;
                    double big = 0, small = 0;
                    pairEigenvalues(A(col), A(firstMoved + moved), A(col + clen), &big, &small);
                    place2(var(c), var(c + 1), col, col + clen, firstMoved + moved);
                    ++moved;
                    note(var(c), big);
                    note(var(c + 1), small);
                    ++info[MFST_PIV2 - 1];
                    col += clen + (clen - 1);
                    ++c;
                } else {
                    note(var(c), 1.0 / A(col));
                    if (where != nullptr) where[var(c) - 1] = col;
                    ++info[MFST_PIV1 - 1];
                    col += clen;
                }
            }
        } else {
            const mfint diag = apos + h * h + (w2 > 0 ? h * (h - 1) / 2 : 0);  // e(1); f(1) = e(1) + h
            for (mfint q = 1; q <= h; ++q) {
                double big = 0, small = 0;
                pairEigenvalues(A(diag + q - 1), A(apos + (q - 1) * (h + 1)), A(diag + h + q - 1), &big, &small);
                place2(var(q), var(h + q), diag + q - 1, diag + h + q - 1, apos + (q - 1) * (h + 1));
                note(var(q), big);
                note(var(h + q), small);
            }
            info[(w2 > 0 ? MFST_TILE : MFST_OXO) - 1] += h;
        }
        // Node of this block: never before the previous block's node, and at
        // least the planned node of each of its pivots.
        mfint blockNode = lastNode;
        for (mfint k = 1; k <= npiv; ++k) {
            const mfint nd = nodeOf(var(k));
            if (nd > blockNode) blockNode = nd;
        }
        for (mfint k = 1; k <= npiv; ++k)
            if (nodeOf(var(k)) < blockNode) ++info[MFST_DELAYED - 1];
        lastNode = blockNode;
        info[MFST_ELIMINATED - 1] += npiv;
        if (m > info[MFST_FRONT - 1]) info[MFST_FRONT - 1] = m;
        ++info[MFST_BLOCKS - 1];
        pos = list + m;
        apos += len;
    }
    info[MFST_INTEGERS - 1] = pos - 1;
    info[MFST_UNELIMINATED - 1] = nn - info[MFST_ELIMINATED - 1];
    if (apos == firstMoved && info[MFST_ELIMINATED - 1] <= nn) *status = MFST_OK;
}
