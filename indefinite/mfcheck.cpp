// mfcheck.cpp: consistency check of the indefinite factor records before a
// solve (mfchk).
//
// One pass over the block records of iw (layout in mfsolve.h) that proves
// every access the solve passes make lies inside a(1..la), iw(1..liw),
// rhs(1..n), w(1..n) and iw1(1..n):
//   - header: liw >= 3, 1 <= iw(1) <= la+1, 0 <= iw(2) <= la, 0 <= iw(3) <= n;
//   - each record inside iw, of one of the three descriptor forms, with
//     1 <= npiv <= ncols (full), nstruc even in 2..ncols, 0 <= num3 and
//     0 <= num1 with num1 + num3 <= k (structured), ncols <= n;
//   - variable indices nonzero and of magnitude at most n; structured
//     pivots all negated; negated full pivots in adjacent pairs that end
//     inside the pivot list;
//   - no variable twice in one block, none pivoted twice, none listed as a
//     later variable of a block after the block that eliminated it;
//   - the blocks' real lengths add up to iw(1)-1, and iw(2) = iw(1)-1 plus
//     the number of full 2x2 pivots.
// Lengths are accumulated against their bound, so no product overflows.
#include "mfsolve.h"

namespace {

// acc += x*y when the sum stays at most cap (x, y >= 0, 0 <= acc <= cap);
// false, acc unchanged, otherwise.
bool addProduct(mfint& acc, mfint x, mfint y, mfint cap) {
    if (x == 0 || y == 0) return true;
    if (x > (cap - acc) / y) return false;
    acc += x * y;
    return true;
}

// acc += p(p+1)/2 under the same rule.
bool addTriangle(mfint& acc, mfint p, mfint cap) {
    return p % 2 == 0 ? addProduct(acc, p / 2, p + 1, cap) : addProduct(acc, p, (p + 1) / 2, cap);
}

}  // namespace

void mfchk(const mfint* n, const mfint* la, const mfint* iw, const mfint* liw, mfint* mark,
           mfint* status, mfint* where) {
    const mfint nn = *n;
    const mfint lw = *liw;
    *status = MFCHK_OK;
    *where = 0;
    auto fail = [&](mfint code, mfint pos) {
        *status = code;
        *where = pos;
    };
    if (lw < 3) return fail(MFCHK_SHORT, 0);
    const mfint apos1 = iw[0], apos2 = iw[1], nblk = iw[2];
    if (apos1 < 1 || apos1 - 1 > *la) return fail(MFCHK_HEADER, 1);
    if (apos2 < 0 || apos2 > *la) return fail(MFCHK_HEADER, 2);
    if (nblk < 0) return fail(MFCHK_HEADER, 3);
    if (nblk > nn) return fail(MFCHK_BLOCKS, 3);

    // mark(v) = 0: v not met yet; -1: v eliminated; b > 0: v met as a later
    // variable of block b.
    for (mfint v = 0; v < nn; ++v) mark[v] = 0;

    const mfint reals = apos1 - 1;  // block reals the header announces
    mfint total = 0;                // block reals of the records checked so far
    mfint pairs = 0;                // full 2x2 pivots met so far
    mfint pos = 3;                  // 0-based offset of the current record
    for (mfint b = 1; b <= nblk; ++b) {
        const mfint rec = pos + 1;  // 1-based position of the record
        if (lw - pos < 2) return fail(MFCHK_TRUNCATED, rec);
        const mfint ncols = iw[pos], second = iw[pos + 1];
        if (ncols == 0) return fail(MFCHK_DESCRIPTOR, rec);
        if (ncols > nn || ncols < -nn) return fail(MFCHK_WIDTH, rec);
        const bool full = ncols > 0;
        const mfint m = full ? ncols : -ncols;
        bool oxo = false;
        mfint npiv, hdr, num1 = 0, num3 = 0;
        if (full) {
            npiv = second;
            hdr = 2;
            if (npiv < 1 || npiv > m) return fail(MFCHK_DESCRIPTOR, rec + 1);
        } else {
            if (second == 0 || second > m || second < -m) return fail(MFCHK_DESCRIPTOR, rec + 1);
            oxo = second < 0;
            npiv = oxo ? -second : second;
            if (npiv % 2 != 0) return fail(MFCHK_DESCRIPTOR, rec + 1);
            hdr = oxo ? 4 : 3;
            if (lw - pos < hdr) return fail(MFCHK_TRUNCATED, rec);
            const mfint k = m - npiv;
            num3 = iw[pos + 2];
            if (num3 < 0 || num3 > k) return fail(MFCHK_DESCRIPTOR, rec + 2);
            if (oxo) {
                num1 = iw[pos + 3];
                if (num1 < 0 || num1 > k - num3) return fail(MFCHK_DESCRIPTOR, rec + 3);
            }
        }
        const mfint list = pos + hdr;
        if (lw - list < m) return fail(MFCHK_TRUNCATED, rec);

        // Indices, signs and repeats.  open: a negated full pivot started a
        // 2x2 pair whose second member is still to come.
        bool open = false;
        for (mfint j = 0; j < m; ++j) {
            const mfint v = iw[list + j];
            if (v == 0 || v > nn || v < -nn) return fail(MFCHK_INDEX, list + j + 1);
            const mfint var = (v < 0 ? -v : v) - 1;
            if (mark[var] == -1 || mark[var] == b) return fail(MFCHK_REPEAT, list + j + 1);
            if (j < npiv) {
                if (!full) {
                    if (v > 0) return fail(MFCHK_SIGN, list + j + 1);
                } else if (v < 0) {
                    if (!open) ++pairs;
                    open = !open;
                } else if (open) {
                    return fail(MFCHK_SIGN, list + j + 1);
                }
                mark[var] = -1;
                if (j == npiv - 1 && open) return fail(MFCHK_SIGN, list + j + 1);
            } else {
                mark[var] = b;
            }
        }

        // Real length of the block, bounded by what the header leaves.
        const mfint k = m - npiv;
        mfint len = total;
        bool fits;
        if (full) {
            fits = addTriangle(len, npiv, reals) && addProduct(len, k, npiv, reals);
        } else {
            const mfint h = npiv / 2;
            fits = addProduct(len, h, h, reals) && (oxo || addTriangle(len, h - 1, reals)) &&
                   addProduct(len, 2, h, reals) && addProduct(len, k - num1, h, reals) &&
                   addProduct(len, k - num3, h, reals);
        }
        if (!fits) return fail(MFCHK_LENGTH, rec);
        total = len;
        pos = list + m;
    }
    if (total != reals) return fail(MFCHK_LENGTH, 1);
    if (apos2 != reals + pairs) return fail(MFCHK_PAIRS, 2);
}
