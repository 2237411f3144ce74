// mfpivot.cpp: the automatic pivot sequence of the analysis (mfhd): a
// minimum-cost local ordering on a quotient graph with full 1x1 pivots and
// structured 2x2 pivots (tile: one zero diagonal, oxo: two), supervariables
// found first by mftd and then after every step, inexact row counts above a
// threshold that mfvd raises on demand, and the marker reset mfzd.
//
// State (all 1..n unless said otherwise), shared by the four routines:
//   ipe(v)    list start of a live principal variable or a live element;
//             0 for a merged variable and an element without variables.
//   iw        variable list: length L, element references (part*n + e,
//             part 0: v lies in part 2 of e, 1: in part 3, 2: in part 1),
//             then variables.  Element list: 2 + #variables, size of part
//             1, size of part 3, variables of parts 1, 2, 3.  Blocks part
//             1 x part 1 and part 3 x part 3 of an element are zero.
//   count(v)  row count of principal v (exact up to thresh, an under-
//             estimate above); negated for the second variable of a pair.
//   nv(v)     +size (diagonal present) or -size (zero diagonal) of a
//             principal; 0 for a merged variable.
//   node(r)   head of the list of principals of row count r; father is the
//             forward and lrow the backward link.  Once a variable leaves
//             those lists father/lrow hold tree links: an element's father
//             is -(parent element) or 0, its lrow -(an ancestor); a merged
//             variable's father is -(next in its chain), a pair's second
//             variable has father = lrow = -(first).
//   mark(x)   countdown marker: > nflg unmarked, -1 eliminated / merged /
//             dead element, <= -2 live element; 0, 1, 2 during a step.
//   leaf(p)   first variable of the chain of principal p; for an element,
//             the part through which the variable being counted sees it.
#include <algorithm>
#include <cmath>

#include "mfanalyse.h"
#include "mfview.h"

using mfview::One;

namespace {

// Everything one mfhd call works on, addressed 1-based.
struct Pivot {
    mfint n;
    One<mfint> ipe, iw, count, nv, father, lrow, node, mark, leaf, perm;
    mfint lw;
    mfint iwfr = 1;
    mfint nflg = 0, thresh = 3, minr = 1, minf = 1, ncmp = 0;

    Pivot(mfint N, mfint* ipe_, mfint* iw_, mfint lw_, mfint* count_, mfint* nv_, mfint* father_,
          mfint* lrow_, mfint* node_, mfint* mark_, mfint* leaf_, mfint* perm_)
        : n(N), ipe(ipe_, N), iw(iw_, lw_), count(count_, N), nv(nv_, N), father(father_, N),
          lrow(lrow_, N), node(node_, N), mark(mark_, N), leaf(leaf_, N), perm(perm_, N),
          lw(lw_) {}

    static mfint absv(mfint x) { return x < 0 ? -x : x; }

    // Decodes entry x of a variable list: true for an element reference
    // (e, part); false for a variable (x itself).  A reference of part 0 is
    // an index whose mark says it is an element (<= -2).
    bool isElementRef(mfint x, mfint& e, mfint& part) const {
        if (x > n) {
            // references of parts 1 and 2 are n + e and 2n + e (no division
            // on the search's hot path; the quotient for anything beyond)
            part = x <= 2 * n ? 1 : (x <= 3 * n ? 2 : (x - 1) / n);
            e = x - part * n;
            return true;
        }
        if (mark(x) <= -2) {
            part = 0;
            e = x;
            return true;
        }
        e = x;
        part = 0;
        return false;
    }

    void insert(mfint v, mfint r) {
        mfint nx = node(r);
        father(v) = nx;
        if (nx > 0) lrow(nx) = v;
        lrow(v) = 0;
        node(r) = v;
    }
    void remove(mfint v, mfint r) {
        mfint nx = father(v), pv = lrow(v);
        if (pv == 0)
            node(r) = nx;
        else
            father(pv) = nx;
        if (nx > 0) lrow(nx) = pv;
    }
    void tick() {
        if (nflg <= 4) mfzd(&n, mark.p, &nflg);
        nflg -= 1;
    }

    // Range [lo, hi] of the element list at ipe(e) that holds the variables
    // of parts a..b (1 <= a <= b <= 3).
    void parts(mfint e, mfint a, mfint b, mfint& lo, mfint& hi) const {
        mfint h = ipe(e);
        if (h <= 0) {
            lo = 1;
            hi = 0;
            return;
        }
        mfint tot = iw(h) - 2, s1 = iw(h + 1), s3 = iw(h + 2), s2 = tot - s1 - s3;
        mfint start[4] = {0, h + 3, h + 3 + s1, h + 3 + s1 + s2};
        mfint end[4] = {0, h + 2 + s1, h + 2 + s1 + s2, h + 2 + tot};
        lo = start[a];
        hi = end[b];
    }
    // Parts covered by a reference of the given part: 0 all, 1 parts 1-2,
    // 2 parts 2-3.
    void covered(mfint e, mfint part, mfint& lo, mfint& hi) const {
        if (part == 0)
            parts(e, 1, 3, lo, hi);
        else if (part == 1)
            parts(e, 1, 2, lo, hi);
        else
            parts(e, 2, 3, lo, hi);
    }

    // Makes the tree of element e a child of me, shortening the lrow path.
    void attach(mfint e, mfint me) {
        mfint x = e;
        for (mfint guard = 0; guard <= n; ++guard) {
            if (x == me) return;
            if (father(x) == 0) {
                father(x) = -me;
                lrow(x) = -me;
                return;
            }
            mfint nx = -lrow(x);
            lrow(x) = -me;
            if (nx < 1 || nx > n) return;
            x = nx;
        }
    }

    // Stable partition of perm(lo..hi-1): variables with mark 2 first.
    // In place by rotations (no scratch), O(k log k); returns the split.
    mfint stablePartition(mfint lo, mfint hi) {
        if (hi - lo <= 0) return lo;
        if (hi - lo == 1) return mark(perm(lo)) == 2 ? lo + 1 : lo;
        mfint mid = lo + (hi - lo) / 2;
        mfint a = stablePartition(lo, mid), b = stablePartition(mid, hi);
        std::rotate(perm.p + (a - 1), perm.p + (mid - 1), perm.p + (b - 1));
        return a + (b - mid);
    }

    // Room for `need` words at iwfr (iwfr + need >= lw lacks room); compresses
    // once when short.  False when still short.
    bool room(mfint need) {
        if (iwfr + need < lw) return true;
        mfint used = iwfr - 1;
        mffd(&n, ipe.p, mark.p, iw.p, &used, &iwfr, &ncmp);
        return iwfr + need < lw;
    }
};

}  // namespace

mfint mfthresh(mfint n) {
    float s = std::sqrt(static_cast<float>(n));
    return s < 3.0f ? 3 : static_cast<mfint>(s);
}

// mark(x) > 2 becomes 3n, mark(x) < -1 becomes -3n; nflg = 3n.
void mfzd(mfint* n, mfint* mark, mfint* nflg) {
    const mfint N = *n;
    One<mfint> MARK(mark, N);
    for (mfint i = 1; i <= N; ++i) {
        if (MARK(i) > 2)
            MARK(i) = 3 * N;
        else if (MARK(i) < -1)
            MARK(i) = -3 * N;
    }
    *nflg = 3 * N;
}

// Supervariables of the initial graph: variables that occur in exactly the
// same lists (the same column pattern, diagonal included) form one class.
// Classes are circular doubly linked lists (father = next, lrow = previous);
// perm(i) is the class of i, count the free list of class numbers, mark(c)
// the last list in which class c was met.  On return the principal (smallest
// index) p of each class has nv(p) = +-size and leaf(p) the start of its
// chain leaf(p) -> ... -> p along -father; the other members have ipe = 0,
// nv = 0 and father = lrow = -(previous member).
void mftd(mfint* n, mfint* ipe, mfint* iw, mfint* /*lw*/, mfint* nv, mfint* father, mfint* lrow,
          mfint* leaf, mfint* mark, mfint* count, mfint* perm) {
    const mfint N = *n;
    One<mfint> IPE(ipe, N), IW(iw), NV(nv, N), FATHER(father, N), LROW(lrow, N), LEAF(leaf, N),
        MARK(mark, N), COUNT(count, N), PERM(perm, N);
    for (mfint i = 1; i <= N; ++i) {
        PERM(i) = 1;
        FATHER(i) = i == N ? 1 : i + 1;
        LROW(i) = i == 1 ? N : i - 1;
        MARK(i) = 0;
        COUNT(i) = i + 1;  // free list of class numbers (2, 3, ..)
    }
    mfint freec = 2;
    for (mfint j = 1; j <= N; ++j) {
        mfint h = IPE(j);
        if (h <= 0) continue;
        mfint len = IW(h);
        for (mfint k = h + 1; k <= h + len; ++k) {
            mfint i = IW(k);
            mfint c = PERM(i);
            if (MARK(c) != j) {
                MARK(c) = j;
                COUNT(c) = i;
                if (FATHER(i) != i) {
                    // i leaves c and starts a new class
                    mfint nx = FATHER(i), pv = LROW(i);
                    FATHER(pv) = nx;
                    LROW(nx) = pv;
                    mfint c2 = freec;
                    freec = COUNT(c2);
                    MARK(c2) = j;
                    FATHER(i) = LROW(i) = i;
                    PERM(i) = c2;
                }
            } else {
                // i joins the class of count(c), the first member of c met
                // in list j
                mfint t = COUNT(c);
                mfint nx = FATHER(i), pv = LROW(i);
                if (nx == i) {
                    // i was the last member left in c: c becomes free
                    COUNT(c) = freec;
                    freec = c;
                } else {
                    FATHER(pv) = nx;
                    LROW(nx) = pv;
                }
                mfint tp = LROW(t);
                FATHER(tp) = i;
                LROW(i) = tp;
                FATHER(i) = t;
                LROW(t) = i;
                PERM(i) = PERM(t);
            }
        }
    }
    for (mfint p = 1; p <= N; ++p) {
        if (LROW(p) < 0) continue;
        LEAF(p) = p;
        if (FATHER(p) == p) continue;
        mfint size = 1;
        LEAF(p) = LROW(p);
        mfint i = LROW(p);
        while (i != p) {
            mfint prev = LROW(i);
            IPE(i) = 0;
            NV(i) = 0;
            FATHER(i) = -prev;
            LROW(i) = -prev;
            i = prev;
            ++size;
        }
        NV(p) = NV(p) < 0 ? -size : size;
    }
}

// Raises the threshold to newthr: every live principal whose count lies in
// (thresh, newthr] is counted exactly (stopping once the count exceeds
// newthr) and moved to the list of its new count.
void mfvd(mfint* thresh, mfint* newthr, mfint* n, mfint* ipe, mfint* iw, mfint* lw, mfint* count,
          mfint* nv, mfint* father, mfint* lrow, mfint* node, mfint* mark, mfint* nflg) {
    const mfint N = *n;
    mfint dummy = 0;
    Pivot s(N, ipe, iw, *lw, count, nv, father, lrow, node, mark, &dummy, &dummy);
    s.nflg = *nflg;
    const mfint T = *thresh, NT = *newthr;
    for (mfint ms = 1; ms <= N; ++ms) {
        if (s.mark(ms) < 0 || s.count(ms) <= T || s.count(ms) > NT || s.ipe(ms) <= 0) continue;
        s.tick();
        mfint ir = 0;
        mfint h = s.ipe(ms), len = s.iw(h);
        bool vars = false;
        for (mfint k = h + 1; k <= h + len && ir <= NT; ++k) {
            mfint x = s.iw(k), e, part;
            if (!vars) {
                if (x > N || s.mark(x) <= -2) {
                    s.isElementRef(x, e, part);
                    if (s.mark(e) == -1) continue;
                    mfint lo, hi;
                    s.covered(e, part, lo, hi);
                    for (mfint t = lo; t <= hi; ++t) {
                        mfint v = s.iw(t);
                        if (s.mark(v) > s.nflg) {
                            ir += Pivot::absv(s.nv(v));
                            s.mark(v) = s.nflg;
                        }
                    }
                    continue;
                }
                if (s.mark(x) == -1) continue;
                vars = true;
            }
            if (s.mark(x) > s.nflg) {
                ir += Pivot::absv(s.nv(x));
                s.mark(x) = s.nflg;
            }
        }
        if (ir < 1) ir = 1;
        if (ir > N) ir = N;
        if (ir != s.count(ms)) {
            s.remove(ms, s.count(ms));
            s.count(ms) = ir;
            s.insert(ms, ir);
        }
    }
    *thresh = NT;
    *nflg = s.nflg;
}

// n          order.
// ipe [n]    in: list starts from mfgd; out: element/list starts (work).
// iw [lw]    graph area, iw(1..iwfr-1) in use on entry.
// count [n]  out: row count of each pivot block (negated for the second
//            variable of a 2x2 pair).
// nv [n]     in: +-1 diagonal flags; out: +-size of each pivot block's
//            principal, 0 for the others.
// father [n] out: 0 for a root, else -(parent): the element that absorbed
//            this one, the next variable of a chain, or a pair's first.
// lrow, node, mark, leaf, perm [n]  work.
// istats     out: (1) += 4 when structurally singular, or -3 with (2) the
//            shortfall beyond lw; (8) n - rank; (12) compressions.
void mfhd(mfint* n, mfint* ipe, mfint* iw, mfint* lw, mfint* iwfr, mfint* count, mfint* nv,
          mfint* father, mfint* lrow, mfint* node, mfint* mark, mfint* leaf, mfint* perm,
          mfint* ICNTL, mfint* istats) {
    const mfint N = *n;
    Pivot s(N, ipe, iw, *lw, count, nv, father, lrow, node, mark, leaf, perm);
    One<mfint> IS(istats, 24);
    s.iwfr = *iwfr;
    const mfint mrows = ICNTL[3] > 1 ? ICNTL[3] : N;
    mftd(n, ipe, iw, lw, nv, father, lrow, leaf, mark, count, perm);
    s.thresh = mfthresh(N);
    mfint rank = N;
    s.minf = s.minr = 1;
    s.ncmp = 0;
    s.nflg = 3 * N;
    mfint nel = 0;
    for (mfint i = 1; i <= N; ++i) {
        s.node(i) = 0;
        s.mark(i) = s.nflg;
    }
    for (mfint p = 1; p <= N; ++p) {
        if (s.ipe(p) == 0) {
            s.mark(p) = -1;
            continue;
        }
        mfint r = s.iw(s.ipe(p));
        if (r == 0) {
            // no entries at all: a full pivot of its own, lost to the rank
            rank += s.nv(p);
            s.nv(p) = -s.nv(p);
            r = 1;
        }
        if (r > N) r = N;
        s.count(p) = r;
        s.insert(p, r);
    }

    mfint nsc[4] = {0, 0, 0, 0}, nr[4] = {0, 0, 0, 0};
    for (mfint stepno = 0; stepno < N && nel < N; ++stepno) {
        while (s.minr <= N && s.node(s.minr) == 0) ++s.minr;
        if (s.minr > N) break;  // nothing left in the lists

        // ---- pivot search -------------------------------------------------
        mfint kind = 0, ms = 0, piv1 = 0, piv2 = 0, r = 0;
        double cmin = 0;
        for (mfint raises = 0;; ++raises) {
            mfint nrows = 0;
            cmin = static_cast<double>(static_cast<float>(N) * static_cast<float>(N));
            kind = 0;
            piv1 = piv2 = 0;
            mfint rneed = 0;  // row count that needs a threshold raise
            bool done = false;
            for (r = s.minr; r <= N && !done; ++r) {
                if (r >= s.minf) {
                    mfint v = s.node(r);
                    while (v > 0 && s.nv(v) <= 0) v = s.father(v);
                    if (v > 0) {
                        ms = v;
                        if (r <= s.thresh)
                            kind = 1;
                        else
                            rneed = r;
                        done = true;
                        break;
                    }
                    s.minf = r + 1;
                }
                for (mfint c = s.node(r); c > 0 && !done; c = s.father(c)) {
                    s.tick();
                    nrows += 1;
                    mfint h = s.ipe(c), len = h > 0 ? s.iw(h) : 0;
                    const float rf = static_cast<float>(r - 1);
                    auto cost = [&](mfint v) {
                        if (v == c || s.mark(v) <= s.nflg) return;
                        s.mark(v) = s.nflg;
                        float cv = s.nv(v) < 0
                                       ? static_cast<float>(s.count(v) - 1) * rf
                                       : static_cast<float>(s.count(v) + r - 3) * rf;
                        if (cv < cmin) {
                            cmin = cv;
                            piv1 = v;
                            piv2 = c;
                            if (cv <= rf * rf) done = true;
                        }
                    };
                    bool vars = false;
                    for (mfint k = h + 1; k <= h + len && !done; ++k) {
                        mfint x = s.iw(k), e, part;
                        if (!vars) {
                            if (x > N || s.mark(x) <= -2) {
                                s.isElementRef(x, e, part);
                                if (s.mark(e) == -1) continue;
                                mfint lo, hi;
                                if (part == 2)
                                    s.parts(e, 2, 3, lo, hi);
                                else
                                    s.parts(e, 1, 2, lo, hi);
                                for (mfint t = lo; t <= hi && !done; ++t) cost(s.iw(t));
                                continue;
                            }
                            if (s.mark(x) == -1) continue;
                            vars = true;
                        }
                        cost(x);
                    }
                    if (nrows >= mrows) done = true;
                }
                if (!done && piv1 != 0 && cmin <= static_cast<double>(static_cast<float>(r) * static_cast<float>(r)))
                    done = true;
                if (done) break;
            }
            if (kind == 1) break;
            if (rneed == 0) {
                if (piv1 == 0) {
                    // no candidate at all (cannot happen with exact lists):
                    // take the first principal of the lowest list as a full pivot
                    ms = s.node(s.minr);
                    r = s.minr;
                    kind = 1;
                    break;
                }
                mfint c1 = s.count(piv1), c2 = s.count(piv2);
                mfint rr = c1 > c2 ? c1 : c2;
                if (rr <= s.thresh || raises >= N) {
                    kind = 2;
                    break;
                }
                rneed = rr;
            } else if (raises >= N) {
                kind = 1;
                break;
            }
            mfint newthr = N / 10 + rneed;
            mfvd(&s.thresh, &newthr, n, ipe, iw, lw, count, nv, father, lrow, node, mark, &s.nflg);
            for (mfint q = 1; q <= N; ++q)  // keep the bounds true
                if (s.node(q) != 0) {
                    if (q < s.minr) s.minr = q;
                    break;
                }
        }

        // ---- take the pivot ----------------------------------------------
        mfint nvpiv, me, pivt = 0, row1 = 0, row2 = 0, nvc = 0;
        if (kind == 1) {
            me = ms;
            nvpiv = s.nv(ms);
            cmin = static_cast<double>((r - 1) * (r - 1));
            s.mark(ms) = -1;
            nel += nvpiv;
            row1 = ms;
        } else {
            kind = s.nv(piv1) < 0 ? 3 : 2;
            s.mark(piv1) = s.mark(piv2) = -1;
            row1 = piv1;
            row2 = piv2;
            mfint a1 = Pivot::absv(s.nv(piv1)), a2 = Pivot::absv(s.nv(piv2));
            nvpiv = a1 < a2 ? a1 : a2;
            if (a1 != a2) {
                pivt = a1 > a2 ? piv1 : piv2;
                mfint size = a1 > a2 ? a1 : a2;
                mfint sg = s.nv(pivt) < 0 ? -1 : 1;
                mfint m = s.leaf(pivt);
                for (mfint t = 1; t < nvpiv; ++t) m = -s.father(m);
                mfint nextm = -s.father(m);
                s.leaf(m) = s.leaf(pivt);
                s.leaf(pivt) = nextm;
                s.father(m) = 0;
                s.nv(m) = sg * nvpiv;
                s.nv(pivt) = sg * (size - nvpiv);
                s.count(m) = s.count(pivt);
                s.mark(pivt) = s.nflg;
                if (pivt == piv1)
                    piv1 = m;
                else
                    piv2 = m;
            }
            me = piv1;
            nsc[2] = 0;
            nel += 2 * nvpiv;
        }

        // ---- build the new element --------------------------------------
        mfint nsvars = 0, ir = 0, l2count = 0, l2contr = 0;
        for (mfint loop = (kind == 1 ? 1 : 2); loop >= 1; --loop) {
            nsc[1] = nsvars;
            nr[1] = ir;
            if (loop == 1) {
                l2count = nsvars;
                l2contr = ir;
            }
            mfint rv = loop == 1 ? row1 : row2;
            if (rv != pivt) s.remove(rv, s.count(rv));
            auto process = [&](mfint v) {
                if (s.mark(v) <= loop) return;
                if (s.mark(v) == 2) {
                    nvc += Pivot::absv(s.nv(v));
                    nsc[2] += 1;
                    s.mark(v) = 0;
                } else {
                    ir += Pivot::absv(s.nv(v));
                    s.mark(v) = loop;
                    nsvars += 1;
                    s.perm(nsvars) = v;
                    s.remove(v, s.count(v));
                }
                s.count(v) -= nvpiv;
            };
            mfint h = s.ipe(rv), len = h > 0 ? s.iw(h) : 0;
            bool vars = false;
            for (mfint k = h + 1; k <= h + len; ++k) {
                mfint x = s.iw(k), e, part;
                if (!vars) {
                    if (x > N || s.mark(x) <= -2) {
                        s.isElementRef(x, e, part);
                        if (s.mark(e) == -1) continue;
                        s.attach(e, me);
                        mfint lo, hi;
                        s.covered(e, part, lo, hi);
                        bool hasp2 = false;
                        for (mfint t = lo; t <= hi; ++t) {
                            mfint v = s.iw(t);
                            if (v == piv2) hasp2 = true;
                            process(v);
                        }
                        if (loop == 1 && ((kind == 1 && part == 0) || (kind != 1 && hasp2)))
                            s.mark(e) = -1;
                        continue;
                    }
                    if (s.mark(x) == -1) continue;
                    vars = true;
                }
                process(x);
            }
        }
        s.father(me) = 0;
        s.lrow(me) = 0;

        // ---- parts of the new element ------------------------------------
        if (kind == 1) {
            nsc[1] = 0;
            nsc[2] = nsvars;
            nsc[3] = 0;
            nr[1] = ir;
            nr[3] = 0;
        } else {
            s.father(piv2) = s.lrow(piv2) = -me;
            s.count(piv2) = -s.count(piv2);
            if (kind == 2) {
                nsc[3] = nsvars - l2count;
                nr[3] = ir - l2contr;
                nsc[2] = l2count;
                nr[2] = l2contr;
                nsc[1] = 0;
                nr[1] = ir;
            } else {
                nsc[3] = nsvars - l2count;
                nr[3] = ir - l2contr + nvc;
                nsc[1] = l2count - nsc[2];
                nr[2] = l2contr;
                nr[1] = ir;
                // stable: variables met only in the second row (mark 2) first
                s.stablePartition(1, l2count + 1);
            }
        }
        if (nsvars == 0) {
            s.ipe(me) = 0;
            continue;
        }
        {
            // ---- absorb elements covered by the new element --------------
            s.tick();
            for (mfint t = 1; t <= nsvars; ++t) {
                mfint v = s.perm(t);
                mfint h = s.ipe(v), len = h > 0 ? s.iw(h) : 0;
                for (mfint k = h + 1; k <= h + len; ++k) {
                    mfint x = s.iw(k), e, part;
                    if (!(x > N || s.mark(x) <= -2)) {
                        if (s.mark(x) == -1) continue;
                        break;
                    }
                    s.isElementRef(x, e, part);
                    if (s.mark(e) == -1 || s.mark(e) == -s.nflg) continue;
                    s.mark(e) = -s.nflg;
                    mfint eh = s.ipe(e);
                    if (eh <= 0) continue;
                    mfint tot = s.iw(eh) - 2, s1 = s.iw(eh + 1), s3 = s.iw(eh + 2);
                    mfint s2 = tot - s1 - s3;
                    mfint b1 = eh + 3, b2 = b1 + s1, b3 = b2 + s2, bend = eh + 3 + tot;
                    bool dead = true;
                    if (kind == 1) {
                        for (mfint q = b1; q < bend && dead; ++q)
                            if (s.mark(s.iw(q)) > 2) dead = false;
                    } else if (kind == 2) {
                        for (mfint q = b2; q < b3 && dead; ++q) {
                            mfint m = s.mark(s.iw(q));
                            if (m > 2 || m == 1) dead = false;
                        }
                        bool p3pos = false;
                        for (mfint q = b3; q < bend && dead; ++q) {
                            mfint m = s.mark(s.iw(q));
                            if (m > 2) dead = false;
                            if (m == 1 || m == 2) p3pos = true;
                        }
                        for (mfint q = b1; q < b2 && dead; ++q) {
                            mfint m = s.mark(s.iw(q));
                            if (m > 2 || (p3pos && m > 0)) dead = false;
                        }
                    } else {
                        for (mfint q = b2; q < b3 && dead; ++q)
                            if (s.mark(s.iw(q)) > 0) dead = false;
                        mfint f = 0;
                        for (mfint q = b3; q < bend && dead; ++q) {
                            mfint m = s.mark(s.iw(q));
                            if (m > 2) dead = false;
                            else if (m > 0) {
                                if (f == 0) f = m;
                                else if (m != f) dead = false;
                            }
                        }
                        mfint g = f ? 3 - f : 0;
                        for (mfint q = b1; q < b2 && dead; ++q) {
                            mfint m = s.mark(s.iw(q));
                            if (m > 2) dead = false;
                            else if (m > 0) {
                                if (g == 0) g = m;
                                else if (m != g) dead = false;
                            }
                        }
                    }
                    if (dead) {
                        s.mark(e) = -1;
                        s.attach(e, me);
                    }
                }
            }

            // ---- recount the rows of the new element's variables ----------
            bool failed = false;
            for (mfint p = 1; p <= kind && !failed; ++p) {
                mfint lo, hi;
                if (p == 1) {
                    lo = nsc[1] + 1;
                    hi = nsc[1] + nsc[2];
                } else if (p == 2) {
                    lo = nsc[1] + nsc[2] + 1;
                    hi = nsvars;
                    for (mfint t = lo; t <= hi; ++t)
                        if (s.nv(s.perm(t)) != 0) s.mark(s.perm(t)) = s.nflg;
                } else {
                    for (mfint t = nsc[1] + nsc[2] + 1; t <= nsvars; ++t)
                        if (s.nv(s.perm(t)) != 0) s.mark(s.perm(t)) = 1;
                    for (mfint t = 1; t <= nsc[1]; ++t)
                        if (s.nv(s.perm(t)) != 0) s.mark(s.perm(t)) = s.nflg;
                    lo = 1;
                    hi = nsc[1];
                }
                const mfint newref = (p - 1) * N + me;
                for (mfint t = lo; t <= hi; ++t) {
                    mfint is = s.perm(t);
                    if (s.nv(is) == 0) continue;
                    bool bound = s.count(is) > s.thresh;
                    if (p == 1) s.nv(is) = Pivot::absv(s.nv(is));
                    s.tick();
                    ir = nr[p];
                    // rewrite the list in place: refs first, then variables
                    mfint h = s.ipe(is), len = s.iw(h);
                    mfint w = h, nrefs = 0;
                    bool vars = false;
                    for (mfint k = h + 1; k <= h + len; ++k) {
                        mfint x = s.iw(k), e, part;
                        if (!vars) {
                            if (x > N || s.mark(x) <= -2) {
                                s.isElementRef(x, e, part);
                                if (s.mark(e) == -1) continue;
                                s.mark(e) = -s.nflg;
                                mfint added = 0;
                                if (!bound) {
                                    s.leaf(e) = part;
                                    mfint elo, ehi;
                                    s.covered(e, part, elo, ehi);
                                    // local copies: the stores into mark
                                    // cannot then be taken to change nflg
                                    // or the views, so they stay in registers
                                    const mfint fl = s.nflg;
                                    const One<mfint> iwv = s.iw, mk = s.mark, nvv = s.nv;
                                    for (mfint q = elo; q <= ehi; ++q) {
                                        mfint v = iwv(q);
                                        if (mk(v) > fl) {
                                            added += Pivot::absv(nvv(v));
                                            mk(v) = fl;
                                        }
                                    }
                                    ir += added;
                                }
                                if (added == 0 && s.lrow(e) == -me) continue;
                                s.iw(++w) = x;
                                ++nrefs;
                                continue;
                            }
                            if (s.mark(x) == -1) continue;
                            vars = true;
                        }
                        if (s.mark(x) > s.nflg) {
                            ir += Pivot::absv(s.nv(x));
                            s.mark(x) = s.nflg;
                            s.iw(++w) = x;
                        }
                    }
                    mfint kept = w - h;
                    if (bound) ir = s.count(is);
                    if (kept == len) {
                        // no word freed: move the list to iwfr with a spare word
                        if (!s.room(len + 1)) {
                            IS(1) = -3;
                            IS(2) = s.iwfr + len + 2 - s.lw;
                            failed = true;
                            break;
                        }
                        h = s.ipe(is);
                        for (mfint q = 0; q <= len; ++q) s.iw(s.iwfr + q) = s.iw(h + q);
                        s.iw(s.iwfr + len + 1) = 0;
                        s.ipe(is) = s.iwfr;
                        h = s.iwfr;
                        s.iwfr += len + 2;
                    }
                    // new reference first; the first reference moves to the
                    // end of the references, the first variable to the end
                    mfint nvar = kept - nrefs;
                    if (nvar > 0) s.iw(h + kept + 1) = s.iw(h + nrefs + 1);
                    if (nrefs > 0) s.iw(h + nrefs + 1) = s.iw(h + 1);
                    s.iw(h + 1) = newref;
                    s.iw(h) = kept + 1;
                    if (ir <= 0) {
                        if (s.nv(is) < 0) {
                            ir = -s.nv(is);
                            s.nv(is) = ir;
                            rank -= ir;
                        }
                        ir = 1;
                    }
                    if (ir > N) ir = N;
                    // look for an indistinguishable variable at the head of list ir
                    mfint js = 0;
                    if (cmin != 0 && ir <= s.thresh) {
                        mfint walked = 0;
                        for (mfint c = s.node(ir); c > 0 && walked < N; c = s.father(c), ++walked) {
                            mfint ch = s.ipe(c);
                            if (ch <= 0 || s.iw(ch) < 1 || s.iw(ch + 1) != newref) break;
                            if ((s.nv(c) < 0) != (s.nv(is) < 0)) continue;
                            bool same = true;
                            mfint cl = s.iw(ch);
                            for (mfint q = ch + 2; q <= ch + cl && same; ++q) {
                                mfint x = s.iw(q), e, part;
                                bool el = x > N;
                                if (el) {
                                    part = x <= 2 * N ? 1 : (x <= 3 * N ? 2 : (x - 1) / N);
                                    e = x - part * N;
                                } else {
                                    e = x;
                                    part = 0;
                                }
                                mfint m = s.mark(e);
                                if (Pivot::absv(m) > s.nflg) same = false;
                                else if (m == -s.nflg && s.leaf(e) != part) same = false;
                            }
                            if (same) {
                                js = c;
                                break;
                            }
                        }
                    }
                    if (js != 0) {
                        s.ipe(js) = 0;
                        s.nv(is) += s.nv(js);
                        s.nv(js) = 0;
                        s.mark(js) = -1;
                        // is takes js's place in list ir
                        mfint nx = s.father(js), pv = s.lrow(js);
                        s.father(is) = nx;
                        s.lrow(is) = pv;
                        if (pv == 0)
                            s.node(ir) = is;
                        else
                            s.father(pv) = is;
                        if (nx > 0) s.lrow(nx) = is;
                        s.count(is) = ir;
                        s.father(js) = -s.leaf(is);
                        s.leaf(is) = s.leaf(js);
                        s.lrow(js) = -is;
                    } else {
                        s.insert(is, ir);
                        s.count(is) = ir;
                        if (ir < s.minr) s.minr = ir;
                        if (s.nv(is) > 0 && ir < s.minf) s.minf = ir;
                    }
                }
            }
            if (failed) {
                *iwfr = s.iwfr;
                return;
            }

            // ---- store the new element ------------------------------------
            if (!s.room(nsvars + 3)) {
                IS(1) = -3;
                IS(2) = s.iwfr + nsvars - s.lw + 4;
                *iwfr = s.iwfr;
                return;
            }
            mfint h = s.iwfr;
            mfint w = h + 2;
            const mfint first[4] = {0, 1, nsc[1] + 1, nsc[1] + nsc[2] + 1};
            const mfint last[4] = {0, nsc[1], nsc[1] + nsc[2], nsvars};
            mfint size[4] = {0, 0, 0, 0};
            for (mfint p = 1; p <= 3; ++p)
                for (mfint t = first[p]; t <= last[p]; ++t) {
                    mfint v = s.perm(t);
                    if (s.nv(v) == 0) continue;  // merged into another variable
                    s.iw(++w) = v;
                    s.mark(v) = s.nflg;
                    size[p] += 1;
                }
            s.iw(h) = w - h;
            s.iw(h + 1) = size[1];
            s.iw(h + 2) = size[3];
            s.mark(me) = -s.nflg;
            s.ipe(me) = h;
            s.iwfr = w + 1;
        }
    }
    if (rank < N) IS(1) += 4;
    IS(8) = N - rank;
    IS(12) = s.ncmp;
    *iwfr = s.iwfr;
}
