// mfblock.cpp: delayed-pivot records and factor blocks of the frontal kernel (delayPivots, pushDelayInts, storeBlock).
#include "mfkernel.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

namespace mfkern {

// Marks the rows nass+1 .. nfront that have no nonzero in the unpivoted
// fully summed columns npiv+1 .. nass by negating their index in the front
// list; returns their number.  Those rows are left out of the delayed-pivot
// record.  Rows are taken kMarkRows at a time and each column read down the
// whole chunk (contiguous reads), until every row of the chunk has shown a
// nonzero.  unmarkDelayRows restores the list.
static mfint markDelayRows(Kern& s) {
    constexpr mfint kMarkRows = 64;
    const mfint nf = s.nfront, nass = s.nass, c0 = s.npiv + 1;
    mfint z = 0;
    for (mfint r0 = nass + 1; r0 <= nf; r0 += kMarkRows) {
        const mfint cnt = std::min<mfint>(kMarkRows, nf - r0 + 1);
        std::uint64_t nz[kMarkRows];
        for (mfint k = 0; k < cnt; ++k) nz[k] = 0;
        for (mfint c = c0; c <= nass; ++c) {
            const double* cc = s.col(c) + (r0 - 1);
            for (mfint k = 0; k < cnt; ++k) nz[k] |= static_cast<std::uint64_t>(cc[k] != 0.0);
            if ((c - c0) % 8 == 7) {
                std::uint64_t all = 1;
                for (mfint k = 0; k < cnt; ++k) all &= nz[k];
                if (all != 0) break;
            }
        }
        for (mfint k = 0; k < cnt; ++k)
            if (nz[k] == 0) {
                s.L(r0 + k) = -s.L(r0 + k);
                z += 1;
            }
    }
    return z;
}

static void unmarkDelayRows(Kern& s) {
    for (mfint r = s.nass + 1; r <= s.nfront; ++r) s.L(r) = std::abs(s.L(r));
    s.delayMarked = 0;
}

// The rows marked by the full phase (see Scan::markDelayRows).
static mfint countDelayRows(Kern& s) {
    mfint z = 0;
    for (mfint r = s.nass + 1; r <= s.nfront; ++r) z += s.L(r) < 0;
    return z;
}

// Sends the unpivoted fully summed variables to the father as one
// delayed-pivot record: its reals here, its integers in pushDelayInts.  The
// rows left out stay marked (markDelayRows) until pushDelayInts, also when
// the kernel stops in between for lack of integer space.  False on a space
// shortage.
bool delayPivots(Kern& s) {
    const mfint nf = s.nfront, nass = s.nass, npiv = s.npiv;
    const mfint nv = nass - npiv;
    const mfint z = s.delayMarked ? countDelayRows(s) : markDelayRows(s);
    const mfint mrows = nf - npiv - z;
    const mfint laell = nv * mrows + 2;
    if (!realRoom(s, nf * nass + laell)) {
        unmarkDelayRows(s);
        return false;
    }
    mfint base = s.astk - laell + 1;
    s.A(base) = static_cast<double>(laell);
    s.A(s.astk) = static_cast<double>(laell);
    {
        double* q = &s.A(base + 1);
        for (mfint c = npiv + 1; c <= nass; ++c) {
            const double* cc = s.col(c);
            if (z == 0) {
                std::memcpy(q, cc + npiv, static_cast<std::size_t>(nf - npiv) * sizeof(double));
                q += nf - npiv;
                continue;
            }
            std::memcpy(q, cc + npiv, static_cast<std::size_t>(nv) * sizeof(double));
            q += nv;
            // The rows kept, in runs.
            for (mfint r = nass + 1; r <= nf;) {
                if (s.L(r) < 0) {
                    ++r;
                    continue;
                }
                mfint e = r + 1;
                while (e <= nf && s.L(e) > 0) ++e;
                std::memcpy(q, cc + (r - 1), static_cast<std::size_t>(e - r) * sizeof(double));
                q += e - r;
                r = e;
            }
        }
    }
    s.astk = base - 1;
    s.nstkac1 += laell;
    return true;
}

bool pushDelayInts(Kern& s) {
    const mfint nf = s.nfront, nass = s.nass, npiv = s.npiv;
    const mfint nv = nass - npiv;
    mfint z = 0;
    for (mfint r = nass + 1; r <= nf; ++r)
        if (s.L(r) < 0) z += 1;
    const mfint mrows = nf - npiv - z;
    const mfint liell = mrows + 4;
    s.intspa = std::max(s.intspa, s.nstkac2 + s.iwpos + 2 * nf + 2 + liell);
    if (!intRoom(s, s.iwpos + 2 * nf + liell + 2)) return false;
    mfint t = s.istk - liell + 1;
    s.IW(t) = liell;
    s.IW(t + 1) = -1;
    s.IW(t + 2) = nv;
    mfint q = t + 3;
    for (mfint r = npiv + 1; r <= nass; ++r) s.IW(q++) = s.var(r);
    for (mfint r = nass + 1; r <= nf; ++r)
        if (s.L(r) > 0) s.IW(q++) = s.L(r);
    unmarkDelayRows(s);
    s.IW(t + liell - 1) = liell;
    s.istk = t - 1;
    s.nstkac2 += liell;
    const mfint fath = s.father[s.iass - 1];
    if (fath <= s.nodes) s.elcount[fath - 1] += 1;
    return true;
}

// Factor blocks.


// Real length of a structured block.
static mfint structLen(mfint m, mfint r, bool oxo, mfint num1, mfint num3) {
    const mfint h = r / 2;
    mfint len = r * (2 * m - r + 1) / 2 + h - h * num3 - h * (h + 1) / 2;
    if (oxo) len += h - h * num1 - h * (h + 1) / 2;
    return len;
}

// Drops fully summed unpivoted rows without an entry in any pivot column:
// rows of the pivot columns and the index list close up over them.
static void dropEmptyRows(Kern& s) {
    const mfint npiv = s.npiv;
    mfint dst = npiv;
    for (mfint r = npiv + 1; r <= s.ncol; ++r) {
        if (r <= s.nass && !rowHasNz(s, r, 1, npiv)) continue;
        dst += 1;
        if (dst != r) {
            for (mfint c = 1; c <= npiv; ++c) s.F(dst, c) = s.F(r, c);
            s.L(dst) = s.L(r);
        }
    }
    const mfint dropped = s.ncol - dst;
    s.nass -= dropped;
    s.ncol = dst;
}

// The block descriptors and index lists at iwpos-4..: a full block alone,
// or a structured block followed (when there are full pivots) by a full
// block on the rows after the structured pivots.
static void storeDescriptors(Kern& s) {
    const mfint npiv = s.npiv, nstruc = s.nstruc;
    const mfint m = s.ncol, nass = s.nass;
    const mfint iwpos = s.iwpos;
    const mfint pf = npiv - nstruc;  // full pivots
    if (nstruc == 0) {
        s.IW(iwpos - 4) = m;
        s.IW(iwpos - 3) = npiv;
        for (mfint i = 0; i < m; ++i) s.IW(iwpos - 2 + i) = s.IW(iwpos + i);
        const mfint fullList = iwpos - 2;
        s.iwpos = fullList + m + 4;
        s.nblk += 1;
        return;
    }
    const bool oxo = s.kind == 3;
    mfint list;
    if (oxo) {
        s.IW(iwpos - 4) = -m;
        s.IW(iwpos - 3) = -nstruc;
        s.IW(iwpos - 2) = s.num3;
        s.IW(iwpos - 1) = s.num1;
        list = iwpos;
    } else {
        s.IW(iwpos - 4) = -m;
        s.IW(iwpos - 3) = nstruc;
        s.IW(iwpos - 2) = s.num3;
        for (mfint i = 0; i < m; ++i) s.IW(iwpos - 1 + i) = s.IW(iwpos + i);
        list = iwpos - 1;
    }
    s.nblk += 1;
    const mfint end = list + m - 1;
    s.iwpos = end + 5;
    if (pf > 0) {
        const mfint fullList = end + 3;
        std::memmove(&s.IW(fullList), &s.IW(list + nstruc), static_cast<std::size_t>(m - nstruc) * sizeof(mfint));
        s.IW(end + 1) = m - nstruc;
        s.IW(end + 2) = pf;
        s.iwpos = fullList + (m - nstruc) + 4;
        s.nblk += 1;
    }
    // Structured list order: pivots, group 1, other fully summed rows,
    // groups 2 and 3.
    const mfint f = nass - nstruc;
    if (s.num1 > 0 && f > 0) {
        auto rev = [&](mfint lo, mfint hi) {
            for (; lo < hi; ++lo, --hi) std::swap(s.IW(lo), s.IW(hi));
        };
        mfint a0 = list + nstruc, a1 = a0 + f, a2 = a1 + s.num1;  // [a0,a1) FS, [a1,a2) group 1
        rev(a0, a1 - 1);
        rev(a1, a2 - 1);
        rev(a0, a2 - 1);
    }
}

// Reals of the structured block from aposbb position q on; returns the
// position after them.
static mfint storeStructuredReals(Kern& s, mfint q) {
    const mfint nstruc = s.nstruc, m = s.ncol, nass = s.nass;
    const mfint h = nstruc / 2;
    const bool oxo = s.kind == 3;
    const mfint num1 = s.num1, num3 = s.num3;
    for (mfint i = 1; i <= h; ++i)
        for (mfint j = 1; j <= h; ++j) s.A(q++) = s.F(h + j, i);
    if (oxo) {
        for (mfint i = 1; i <= 2 * h; ++i) s.A(q++) = 0.0;
    } else {
        for (mfint i = 1; i <= h; ++i)
            for (mfint j = i + 1; j <= h; ++j) s.A(q++) = s.F(h + j, h + i);
        for (mfint i = 1; i <= h; ++i) s.A(q++) = s.F(i, i);
        for (mfint i = 1; i <= h; ++i) s.A(q++) = 0.0;
    }
    // Front rows in block order after the pivots: group 1 (front
    // nass+1..nass+num1), other fully summed (nstruc+1..nass), groups 2
    // and 3 (nass+num1+1..m).
    for (mfint i = 1; i <= h; ++i) {  // R1: all but group 1
        const double* c = s.col(i);
        for (mfint r = nstruc + 1; r <= nass; ++r) s.A(q++) = c[r - 1];
        for (mfint r = nass + num1 + 1; r <= m; ++r) s.A(q++) = c[r - 1];
    }
    for (mfint i = 1; i <= h; ++i) {  // R2: all but group 3
        const double* c = s.col(h + i);
        for (mfint r = nass + 1; r <= nass + num1; ++r) s.A(q++) = c[r - 1];
        for (mfint r = nstruc + 1; r <= nass; ++r) s.A(q++) = c[r - 1];
        for (mfint r = nass + num1 + 1; r <= m - num3; ++r) s.A(q++) = c[r - 1];
    }
    return q;
}

// Reals of the full block (pf full pivots after the structured ones) from
// position q on; returns the position after them.
static mfint storeFullReals(Kern& s, mfint pf, mfint q) {
    const mfint npiv = s.npiv, nstruc = s.nstruc, m = s.ncol;
    for (mfint c = 1; c <= pf; ++c) {
        const double* cc = s.col(nstruc + c);
        for (mfint r = nstruc + c; r <= npiv; ++r) s.A(q++) = cc[r - 1];
    }
    for (mfint c = 1; c <= pf; ++c) {
        const double* cc = s.col(nstruc + c);
        for (mfint r = npiv + 1; r <= m; ++r) s.A(q++) = cc[r - 1];
    }
    return q;
}

// Writes the node's block(s): descriptors at iwpos-4.. and reals at aposbb
// (in a sizing pass only their length is counted).
void storeBlock(Kern& s) {
    dropEmptyRows(s);
    storeDescriptors(s);
    const mfint m = s.ncol, nstruc = s.nstruc;
    const mfint pf = s.npiv - nstruc;  // full pivots
    mfint len = 0;
    if (nstruc > 0) len += structLen(m, nstruc, s.kind == 3, s.num1, s.num3);
    if (pf > 0) {
        const mfint mf = m - nstruc;
        len += pf * (pf + 1) / 2 + pf * (mf - pf);
    }
    if (s.sizing) {
        mffIs(s.istats, MFF_IS_LENGTH) += len;
        return;
    }
    mfint q = s.aposbb;
    if (nstruc > 0) q = storeStructuredReals(s, q);
    if (pf > 0) q = storeFullReals(s, pf, q);
    s.aposbb = q;
}

}  // namespace mfkern
