// mfgiven.cpp: the assembly tree for a pivot order given by the caller
// (mfkd): a symbolic elimination in the given order that classifies each
// requested 2x2 pair as a tile, an oxo or a full 2x2 pivot.
#include <algorithm>

#include "mfanalyse.h"
#include "mfview.h"

using mfview::One;

namespace {
mfint absv(mfint x) { return x < 0 ? -x : x; }

// Stable partition of list(lo..hi-1), entries with marker(v) == 2 first; in
// place by rotations, O(k log k).  Returns the split.
mfint stablePartition(One<mfint>& list, One<mfint>& marker, mfint lo, mfint hi) {
    if (hi - lo <= 0) return lo;
    if (hi - lo == 1) return marker(list(lo)) == 2 ? lo + 1 : lo;
    mfint mid = lo + (hi - lo) / 2;
    mfint a = stablePartition(list, marker, lo, mid), b = stablePartition(list, marker, mid, hi);
    std::rotate(list.p + (a - 1), list.p + (mid - 1), list.p + (b - 1));
    return a + (b - mid);
}

// The state of mfkd: its arrays as views and the pivot being eliminated.
struct Given {
    const mfint N, LW;
    mfint *n, *ipe, *iw, *node;  // as mffd takes them
    One<mfint> IPE, IW, PERM, COUNT, FATHER, LROW, NV, NODE, MARK, LEAF, IS;
    mfint fr, rank, ncmp = 0, nel = 0;
    // The pivot: kind 1 (one variable p = q) or 2 (the pair p, q) while its
    // rows are read, then 1 full, 2 tile, 3 oxo, 4 full 2x2; me the variable
    // that stands for it; nvars variables in its element (leaf(1..nvars),
    // nv1 of them from p's row), nvc met in both rows; a11, a22, a21 the
    // diagonal entries of p and q and the entry (q, p) present; s1, s3 the
    // sizes of the element's first and third parts.
    mfint kind = 0, p = 0, q = 0, me = 0, nvars = 0, nv1 = 0, nvc = 0;
    mfint a11 = 0, a22 = 0, a21 = 0, s1 = 0, s3 = 0;

    Given(mfint* n_, mfint* ipe_, mfint* iw_, mfint lw, mfint iwfr, mfint* perm, mfint* count,
          mfint* father, mfint* lrow, mfint* nv, mfint* node_, mfint* mark, mfint* leaf,
          mfint* istats)
        : N(*n_), LW(lw), n(n_), ipe(ipe_), iw(iw_), node(node_), IPE(ipe_, N), IW(iw_, LW),
          PERM(perm, N), COUNT(count, N), FATHER(father, N), LROW(lrow, N), NV(nv, N),
          NODE(node_, N), MARK(mark, N), LEAF(leaf, N), IS(istats, 24), fr(iwfr), rank(N) {}

    // Range of the element list at ipe(e) holding parts a..b.
    void parts(mfint e, mfint a, mfint b, mfint& lo, mfint& hi) {
        mfElementParts(IPE, IW, e, a, b, lo, hi);
    }
    void attach(mfint e, mfint to);
    void file(mfint e);
    bool next();
    void readRow(mfint loop);
    void classify();
    void rankLoss();
    bool store();
};

// Links element e and its ancestors' shortcuts under the element `to`.
void Given::attach(mfint e, mfint to) {
    mfint x = e;
    for (mfint guard = 0; guard <= N; ++guard) {
        if (x == to) return;
        if (FATHER(x) == 0) {
            FATHER(x) = LROW(x) = -to;
            return;
        }
        mfint nx = -LROW(x);
        LROW(x) = -to;
        if (nx < 1 || nx > N) return;
        x = nx;
    }
}

// Files live element e under its live variable of smallest position;
// when it has none, e is dead.
void Given::file(mfint e) {
    mfint lo, hi, best = 0;
    parts(e, 1, 3, lo, hi);
    for (mfint t = lo; t <= hi; ++t) {
        mfint v = IW(t);
        if (v >= 1 && v <= N && NODE(v) >= 0 && (best == 0 || FATHER(v) < best))
            best = FATHER(v);
    }
    if (best < 1 || best > N) {
        NODE(e) = -1;
        return;
    }
    mfint w = absv(PERM(best));
    MARK(e) = NV(w);
    NV(w) = e;
}

// The next pivot of the order; false (status -6) when a pair is not closed.
bool Given::next() {
    nvc = 0;
    if (PERM(nel + 1) > 0) {
        kind = 1;
        p = q = PERM(nel + 1);
        nel += 1;
    } else {
        if (nel + 2 > N || PERM(nel + 2) >= 0) {
            IS(MFA_IS_STATUS) = MFA_BAD_PAIR;
            IS(MFA_IS_LENGTH) = nel + 1;
            return false;
        }
        p = -PERM(nel + 1);
        q = -PERM(nel + 2);
        kind = 2;
        nel += 2;
    }
    nvars = a11 = a22 = a21 = nv1 = 0;
    me = p;
    return true;
}

// Reads the row of p (loop 1) or q (loop 2): its waiting elements and its
// own list; the elements it covers are attached to me, the others filed
// again.
void Given::readRow(mfint loop) {
    const mfint ms = loop == 1 ? p : q;
    mfint diag = 0;
    const mfint head = NV(ms);
    NV(ms) = 1;
    auto scan = [&](mfint v) {
        if (v < 1 || v > N || NODE(v) <= 3 - loop) return;
        if (NODE(v) == 2) {
            NODE(v) = 0;
            if (v == ms)
                diag = 1;
            else
                nvc += 1;
        } else {
            NODE(v) = 3 - loop;
            if (v == ms)
                diag = 1;
            else if (v == q)
                a21 = 1;
            else
                LEAF(++nvars) = v;
        }
    };
    mfint lists = 0;
    for (mfint e = head; e != 0 && lists <= N; e = MARK(e), ++lists) {
        mfint h = IPE(e);
        if (h <= 0) continue;
        mfint tot = IW(h) - 2, e1 = IW(h + 1), e3 = IW(h + 2);
        mfint where = 0;  // part of e that holds ms
        for (mfint t = 1; t <= tot && where == 0; ++t)
            if (IW(h + 2 + t) == ms) where = t <= e1 ? 1 : (t > tot - e3 ? 3 : 2);
        mfint lo, hi;
        if (where == 1)
            parts(e, 2, 3, lo, hi);
        else if (where == 3)
            parts(e, 1, 2, lo, hi);
        else
            parts(e, 1, 3, lo, hi);
        bool hasq = false;
        for (mfint t = lo; t <= hi; ++t) {
            if (IW(t) == q) hasq = true;
            scan(IW(t));
        }
        if (loop == 1 && ((kind == 1 && where != 1 && where != 3) || (kind == 2 && hasq)))
            NODE(e) = -2;
    }
    if (IPE(ms) > 0 && NODE(ms) >= 0) {
        mfint h = IPE(ms);
        for (mfint t = h + 1; t <= h + IW(h); ++t) scan(IW(t));
    }
    if (loop == 1) {
        a11 = diag;
        me = a11 == 1 ? p : q;
        nv1 = nvars;
    } else {
        a22 = diag;
    }
    // Attach the waiting elements to me and file the live ones again.
    lists = 0;
    for (mfint e = head; e != 0 && lists <= N; ++lists) {
        mfint nx = MARK(e);
        if (NODE(e) <= -2) {
            attach(e, me);
            if (NODE(e) == -2 && loop == kind) NODE(e) = -1;
        }
        e = nx;
    }
    NODE(ms) = -1;
    lists = 0;
    for (mfint e = head; e != 0 && lists <= N; ++lists) {
        mfint nx = MARK(e);
        if (NODE(e) <= -2) file(e);
        e = nx;
    }
}

// Classifies and sizes the pivot.
void Given::classify() {
    s1 = s3 = 0;
    if (kind == 1) {
        COUNT(me) = nvars + 1;
        NODE(me) = -1;
    } else {
        mfint nv2 = nvars - nv1 + nvc;
        COUNT(p) = nv1 + a11 + a21;
        COUNT(q) = nv2 + a22 + a21;
        NODE(p) = NODE(q) = -1;
        if (a11 == 0 && a21 == 1 && a22 == 0) {
            kind = 3;
            NV(p) = NV(q) = -1;
            s1 = nvars - nv2;
            s3 = nv2 - nvc;
        } else if (a11 == 0 && a21 == 1 && a22 == 1) {
            kind = 2;
            NV(p) = -1;
            NV(q) = 1;
            s3 = nv2 - nvc;
        } else if (a11 == 1 && a21 == 1 && a22 == 0) {
            kind = 2;
            NV(q) = -1;
            NV(p) = 1;
            s1 = nvars - nv2;
        } else {
            kind = 4;
        }
        if (a22 == 0) {
            // stable: variables met only in p's row (marker 2) first
            stablePartition(LEAF, NODE, 1, nv1 + 1);
        }
        mfint other = me == p ? q : p;
        FATHER(other) = LROW(other) = -me;
        COUNT(other) = -COUNT(other);
        if (kind == 4) {
            COUNT(p) = COUNT(q) = nvars + 2;
            NV(p) = NV(q) = 0;
            NV(me) = 2;
            s1 = s3 = 0;
        }
    }
    FATHER(me) = 0;
    LROW(me) = 0;
}

// A pivot without an element: the rank lost to its missing diagonal.
void Given::rankLoss() {
    IPE(me) = 0;
    if (kind == 1) {
        if (a11 == 0) rank -= 1;
    } else if (a21 == 0) {
        if (a11 == 0) rank -= 1;
        if (a22 == 0) rank -= 1;
    }
}

// Stores the pivot's element behind the lists (compressing the area if
// needed) and files it; false (status -3) when it does not fit.
bool Given::store() {
    if (fr + nvars + 3 >= LW) {
        mfint used = fr - 1;
        mffd(n, ipe, node, iw, &used, &fr, &ncmp);
        if (fr + nvars + 3 >= LW) {
            IS(MFA_IS_STATUS) = MFA_SHORT_IW;
            IS(MFA_IS_LENGTH) = fr + nvars - LW + 4;
            return false;
        }
    }
    mfint h = fr;
    IW(h) = nvars + 2;
    IW(h + 1) = s1;
    IW(h + 2) = s3;
    for (mfint t = 1; t <= nvars; ++t) {
        IW(h + 2 + t) = LEAF(t);
        NODE(LEAF(t)) = 4;
    }
    fr = h + nvars + 3;
    NODE(me) = -4;
    IPE(me) = h;
    file(me);
    return true;
}

}  // namespace


// n          order.
// ipe [n]    in: list starts from mfjd (0 for no list); out: work.
// iw [lw]    graph area; iw(1..iwfr-1) in use (each entry once, in the list
//            of its earlier variable).  Elements are stored behind them in
//            the three-part form (length, size of part 1, size of part 3,
//            variables of parts 1, 2, 3).
// perm [n]   the given order (read only); -p, -q consecutive: a 2x2 pair.
// count [n]  out: row count of each pivot (negated for the second variable
//            of a tile or oxo pair).
// father [n] in: position of each variable in perm; out: tree links, 0 for
//            a root, -(parent element) for an element, -(first) for the
//            partner of a pair.
// lrow [n]   work: ancestor shortcuts.
// nv [n]     out: block size with diagonal sign for each pivot principal
//            (1, -1, or 2 for a full 2x2), 0 for the others.  While the
//            elimination runs, nv(v) of a live variable heads its list of
//            waiting elements, linked through mark.
// node [n]   work marker: 4 unmarked, 2/1 met in the first/second pivot row,
//            0 in both, -1 eliminated or dead, -4 live element, -2 covered.
// leaf [n]   work: variables of the element being built.
// istats     out: (1) += 4 (structurally singular), -3 with (2) the
//            shortfall beyond lw, or -6 with (2) the offending position;
//            (8) n - rank; (12) compressions.
void mfkd(mfint* n, mfint* ipe, mfint* iw, mfint* lw, mfint* iwfr, mfint* perm, mfint* count,
          mfint* father, mfint* lrow, mfint* nv, mfint* node, mfint* mark, mfint* leaf,
          mfint* /*ICNTL*/, mfint* istats) {
    Given g(n, ipe, iw, *lw, *iwfr, perm, count, father, lrow, nv, node, mark, leaf, istats);
    const mfint N = g.N;
    for (mfint i = 1; i <= N; ++i) {
        g.NV(i) = 0;
        g.NODE(i) = 4;
    }
    for (mfint stepno = 0; stepno < N && g.nel < N; ++stepno) {
        if (!g.next()) {
            *iwfr = g.fr;
            return;
        }
        for (mfint loop = 1; loop <= g.kind; ++loop) g.readRow(loop);
        g.classify();
        if (g.nvars == 0) {
            g.rankLoss();
            continue;
        }
        if (!g.store()) {
            *iwfr = g.fr;
            return;
        }
    }
    if (g.rank < N) g.IS(MFA_IS_STATUS) += MFA_WARN_DEFICIENT;
    g.IS(MFA_IS_UNELIMINATED) = N - g.rank;
    g.IS(MFA_IS_COMPRESSIONS) = g.ncmp;
    *iwfr = g.fr;
}
