// mfgraph.cpp: the input graph of the analysis (mfgd for the automatic pivot
// choice, mfjd for a given pivot order), the entry map in pivot order (mfnd)
// and the compression of the graph area (mffd).
//
// Graph area iw(1..lw): a list starts at ipe(i) with its length L in
// iw(ipe(i)) and its L entries after it; iwfr is the first free word.
#include "mfanalyse.h"
#include "mfview.h"

using mfview::One;
using mfview::Zero;

namespace {

// Entry k with an index outside 1..n is ignored: set to (0, 0), counted
// in count(0), warning 1 in istats(1).  True when it is.
bool ignoreEntry(mfint N, One<mfint>& IRN, One<mfint>& JCN, mfint k, Zero<mfint>& COUNT,
                 One<mfint>& IS) {
    mfint i = IRN(k), j = JCN(k);
    if ((i < j ? i : j) >= 1 && (i > j ? i : j) <= N) return false;
    IRN(k) = JCN(k) = 0;
    COUNT(0) += 1;
    IS(MFA_IS_STATUS) = MFA_WARN_IGNORED;
    return true;
}

// Packs the lists of the graph from iw(1) on, dropping repeats: list i
// holds count(i) words after ipe(i) (as the fill left them); afterwards
// ipe(i) addresses its length word and *iwfr is the first free word.  With
// a given order every entry lies in one list, each repeat counts once and
// an empty list gets ipe(i) = 0; otherwise a repeated off-diagonal entry,
// seen in both lists, counts in the list of its smaller variable.  istats
// (4) the repeats, (1) += 2 when there are any.
void packLists(mfint N, Zero<mfint>& IPE, Zero<mfint>& COUNT, One<mfint>& IW, One<mfint>& FLAG,
               One<mfint>& IS, bool given, mfint* iwfr) {
    IS(MFA_IS_REPEATED) = 0;
    mfint fr = 1;
    for (mfint i = 1; i <= N; ++i) {
        mfint l = IPE(i);
        if (given && COUNT(i) == 0) {
            IPE(i) = 0;
            continue;
        }
        IPE(i) = fr;
        for (mfint k = l + 1; k <= l + COUNT(i); ++k) {
            mfint j = IW(k);
            if (FLAG(j) != i) {
                FLAG(j) = i;
                fr += 1;
                IW(fr) = j;
            } else if (given || i <= j) {
                IS(MFA_IS_REPEATED) += 1;
            }
        }
        IW(IPE(i)) = fr - IPE(i);
        fr += 1;
    }
    *iwfr = fr;
    if (IS(MFA_IS_REPEATED) > 0) IS(MFA_IS_STATUS) += MFA_WARN_REPEATED;
}

}  // namespace

// n, ne          order and number of entries.
// irn, jcn [ne]  in: entry k is (irn(k), jcn(k)); out: out-of-range entries
//                set to (0, 0), others unchanged.
// iw [ ]         out: iw(1..iwfr-1) one list per variable (its neighbours,
//                itself when its diagonal is present), duplicates removed.
//                Needs n + 2*ne words.
// ipe (0..n)     out: ipe(i) start of the list of i.
// count (0..n)   out: count(0) ignored entries; count(i) entries stored for i
//                before duplicate removal.
// nv [n]         out: +1 when the diagonal of i is present, -1 otherwise.
// flag [n]       work: last list in which a variable was met.
// iwfr           out: first free word of iw.
// istats         out: (1) 0, 1 (out of range) and/or +2 (duplicates);
//                (3) ignored entries; (4) duplicates.
void mfgd(mfint* n, mfint* ne, mfint* irn, mfint* jcn, mfint* iw, mfint* ipe, mfint* count,
          mfint* nv, mfint* flag, mfint* iwfr, mfint* /*ICNTL*/, mfint* istats) {
    const mfint N = *n, NE = *ne;
    One<mfint> IRN(irn, NE), JCN(jcn, NE), IW(iw), NV(nv, N), FLAG(flag, N), IS(istats, 24);
    Zero<mfint> IPE(ipe, N + 1), COUNT(count, N + 1);
    IS(MFA_IS_STATUS) = MFA_OK;
    COUNT(0) = 0;
    for (mfint i = 1; i <= N; ++i) {
        FLAG(i) = 0;
        COUNT(i) = 0;
        NV(i) = -1;
    }
    for (mfint k = 1; k <= NE; ++k) {
        mfint i = IRN(k), j = JCN(k);
        if (ignoreEntry(N, IRN, JCN, k, COUNT, IS)) continue;
        if (i == j) {
            COUNT(i) += 1;
            NV(i) = 1;
        } else {
            COUNT(i) += 1;
            COUNT(j) += 1;
        }
    }
    // Room for each list and its length word, after count(0) slots that
    // receive the ignored entries.
    IPE(0) = COUNT(0);
    for (mfint i = 1; i <= N; ++i) IPE(i) = IPE(i - 1) + COUNT(i) + 1;
    for (mfint k = 1; k <= NE; ++k) {
        mfint i = IRN(k), j = JCN(k);
        IW(IPE(i)) = j;
        IPE(i) -= 1;
        if (i != j) {
            IW(IPE(j)) = i;
            IPE(j) -= 1;
        }
    }
    // ipe(i) now addresses the word before the entries of list i.
    IS(MFA_IS_IGNORED) = COUNT(0);
    packLists(N, IPE, COUNT, IW, FLAG, IS, false, iwfr);
}

// As mfgd, for the pivot order perm [n] given by the caller (|perm(i)| the
// variable eliminated i-th; a negative pair requests a 2x2 pivot).
// pos (0..n)  out: pos(j) position of j in perm, pos(0) = 0.
// Each entry is stored once, in the list of its earlier variable; an empty
// list gets ipe(i) = 0.  Needs n + ne words of iw.
// istats (1) -5 with (2) the position of the first entry of perm out of
// range or repeated; otherwise as mfgd (every repeat counts as a duplicate).
void mfjd(mfint* n, mfint* ne, mfint* irn, mfint* jcn, mfint* perm, mfint* iw, mfint* ipe,
          mfint* count, mfint* pos, mfint* flag, mfint* iwfr, mfint* /*ICNTL*/, mfint* istats) {
    const mfint N = *n, NE = *ne;
    One<mfint> IRN(irn, NE), JCN(jcn, NE), PERM(perm, N), IW(iw), FLAG(flag, N), IS(istats, 24);
    Zero<mfint> IPE(ipe, N + 1), COUNT(count, N + 1), POS(pos, N + 1);
    IS(MFA_IS_STATUS) = MFA_OK;
    for (mfint i = 0; i <= N; ++i) {
        POS(i) = 0;
        COUNT(i) = 0;
        if (i > 0) FLAG(i) = 0;
    }
    for (mfint i = 1; i <= N; ++i) {
        mfint j = PERM(i) < 0 ? -PERM(i) : PERM(i);
        if (j < 1 || j > N || POS(j) != 0) {
            IS(MFA_IS_STATUS) = MFA_BAD_PERMUTATION;
            IS(MFA_IS_LENGTH) = i;
            return;
        }
        POS(j) = i;
    }
    for (mfint k = 1; k <= NE; ++k) {
        mfint i = IRN(k), j = JCN(k);
        if (ignoreEntry(N, IRN, JCN, k, COUNT, IS)) continue;
        if (POS(i) <= POS(j)) {
            COUNT(i) += 1;
        } else {
            COUNT(j) += 1;
        }
    }
    IPE(0) = COUNT(0);
    for (mfint i = 1; i <= N; ++i) IPE(i) = IPE(i - 1) + COUNT(i) + 1;
    for (mfint k = 1; k <= NE; ++k) {
        mfint i = IRN(k), j = JCN(k);
        if (POS(i) <= POS(j)) {
            IW(IPE(i)) = j;
            IPE(i) -= 1;
        } else {
            IW(IPE(j)) = i;
            IPE(j) -= 1;
        }
    }
    packLists(N, IPE, COUNT, IW, FLAG, IS, true, iwfr);
    IS(MFA_IS_IGNORED) = COUNT(0);
}

// perm [n]       final pivot order (a permutation).
// irn, jcn [ne]  in: the entries ((0, 0) for ignored ones); out: each pair
//                ordered so that irn(k) is the variable eliminated first.
// map [ne]       out: map(k) place of entry k in the list of entries sorted
//                by the pivot position of irn(k); ignored entries hold
//                places 1..count(0).  Within one position the first entry in
//                input order takes the last place of its group.
// lrow [n]       out: lrow(p) entries whose earlier variable is perm(p).
// count, pos (0..n)  work.
void mfnd(mfint* n, mfint* ne, mfint* irn, mfint* jcn, mfint* map, mfint* lrow, mfint* perm,
          mfint* count, mfint* pos) {
    const mfint N = *n, NE = *ne;
    One<mfint> IRN(irn, NE), JCN(jcn, NE), MAP(map, NE), LROW(lrow, N), PERM(perm, N);
    Zero<mfint> COUNT(count, N + 1), POS(pos, N + 1);
    COUNT(0) = 0;
    POS(0) = 0;
    for (mfint i = 1; i <= N; ++i) {
        COUNT(i) = 0;
        POS(PERM(i)) = i;
    }
    for (mfint k = 1; k <= NE; ++k) {
        mfint i = IRN(k), j = JCN(k);
        if (POS(i) <= POS(j)) {
            COUNT(POS(i)) += 1;
        } else {
            IRN(k) = j;
            JCN(k) = i;
            COUNT(POS(j)) += 1;
        }
    }
    for (mfint p = 1; p <= N; ++p) {
        LROW(p) = COUNT(p);
        COUNT(p) = COUNT(p - 1) + LROW(p);
    }
    for (mfint k = 1; k <= NE; ++k) {
        mfint q = POS(IRN(k));
        MAP(k) = COUNT(q);
        COUNT(q) -= 1;
    }
}

// ipe [n]     in/out: list starts (0: no list); updated to the new places.
// flag [n]    -1: the list is dead and dropped; <= -2: an element list in
//             three-part form (length, size of part 1, size of part 3,
//             variables), from which variables v with flag(v) < 0 are
//             dropped; otherwise the list is kept as it is.
// iw [ ]      the graph area; lists live in iw(1..lwused).
// iwfr        out: first free word after the compressed lists.
// ncmp        compression counter, incremented.
// Each live list's first word is replaced by -i (its owner) and saved in
// ipe(i); one upward scan then finds the lists in storage order and slides
// each down to iwfr.  Writes never pass the scan, so nothing is lost.
void mffd(mfint* n, mfint* ipe, mfint* flag, mfint* iw, mfint* lwused, mfint* iwfr, mfint* ncmp) {
    const mfint N = *n, LW = *lwused;
    One<mfint> IPE(ipe, N), FLAG(flag, N), IW(iw, LW);
    *ncmp += 1;
    for (mfint i = 1; i <= N; ++i) {
        if (IPE(i) > 0 && IPE(i) <= LW && FLAG(i) != -1) {
            mfint k = IPE(i);
            IPE(i) = IW(k);
            IW(k) = -i;
        }
    }
    mfint fr = 1, found = 0, k = 1;
    while (k <= LW && found < N) {
        if (IW(k) >= 0) {
            ++k;
            continue;
        }
        mfint i = -IW(k);
        ++found;
        mfint len = IPE(i);
        IPE(i) = fr;
        if (len < 0) len = 0;
        if (k + len > LW) len = LW - k;  // never read past the used area
        if (FLAG(i) <= -2 && len >= 2) {
            const mfint s1in = IW(k + 1), s3in = IW(k + 2);
            mfint s1 = s1in, s3 = s3in;
            mfint nvars = len - 2;
            mfint w = fr + 2, tot = len;
            for (mfint t = 1; t <= nvars; ++t) {
                mfint v = IW(k + 2 + t);
                if (v >= 1 && v <= N && FLAG(v) >= 0) {
                    IW(++w) = v;
                } else {
                    tot -= 1;
                    if (t <= s1in)
                        s1 -= 1;
                    else if (t > nvars - s3in)
                        s3 -= 1;
                }
            }
            IW(fr) = tot;
            IW(fr + 1) = s1;
            IW(fr + 2) = s3;
            fr = w + 1;
        } else {
            IW(fr) = len;
            for (mfint t = 1; t <= len; ++t) IW(fr + t) = IW(k + t);
            fr += len + 1;
        }
        k += len + 1;
    }
    *iwfr = fr;
}
