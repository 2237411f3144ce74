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
//
// The 2x2 search.  Every principal ms of a searched list r contributes the
// best partner its row offers: the first variable v of its row (in the
// order the row is walked) whose cost (count(v) - 1)(r - 1) (oxo) or
// (count(v) + r - 3)(r - 1) (tile) is at most (r - 1)^2, which ends the
// search, or else the first of the lowest cost.  The search takes the first
// such stopper in list order, or the first of the lowest costs.  Given the
// workspace of mfhdSpace, mfhd keeps that per-row result (the summary) and
// the list it belongs to in a treap per row-count list, ordered as the list
// is, with the subtree counts of stoppers and positive variables and the
// lowest cost; a summary is recomputed only after something its row reads
// has changed:
//   - a variable whose count, sign or life changed: the rows that hold it
//     directly lie among its neighbours in the initial graph (lists only
//     lose variables), the rows that see it through an element e hold a
//     reference to e and so lie in e's variable list; the elements that
//     contain a variable are chained through their list positions;
//   - an element that dies.
// A per-variable flag says whether any summary has read it directly or
// through an element since its last change, and a per-element flag whether
// one has read through it, so that the walks run only for what some summary
// depends on.  Only the order of visits, ties and marker values are kept:
// the scans of the summaries use their own marker, and the countdown marker
// nflg advances by one per row the search would have walked.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "mfanalyse.h"
#include "mfview.h"

using mfview::One;
using mfview::Zero;

namespace {

inline mfint absv(mfint x) { return x < 0 ? -x : x; }

inline float asFloat(mfint w) {
    std::int32_t b = static_cast<std::int32_t>(w);
    float f;
    std::memcpy(&f, &b, sizeof f);
    return f;
}
inline mfint asWord(float f) {
    std::int32_t b;
    std::memcpy(&b, &f, sizeof b);
    return b;
}
const float kNone = std::numeric_limits<float>::infinity();

// Number of (n+1)-word arrays of the search workspace, then three of lw.
constexpr mfint kNodeArrays = 29;
constexpr mfint kTreapFields = 8;  // of them, interleaved per node

// One field of the interleaved treap nodes: f(x) is word `field` of node x.
struct Field {
    mfint* base = nullptr;
    mfint& operator()(mfint x) const { return base[kTreapFields * x]; }
};

// Everything one mfhd call works on, addressed 1-based.
struct Pivot {
    mfint n;
    One<mfint> ipe, iw, count, nv, father, lrow, node, mark, leaf, perm;
    mfint lw;
    mfint iwfr = 1;
    mfint nflg = 0, thresh = 3, minr = 1, minf = 1, ncmp = 0;

    // ---- state of the pivot steps (mfhd) ----
    mfint mrows = 0, rank = 0, nel = 0;
    mfint kind = 0, ms = 0, piv1 = 0, piv2 = 0, r = 0;
    double cmin = 0;
    mfint nvpiv = 0, me = 0, pivt = 0, row1 = 0, row2 = 0, nvc = 0;
    mfint nsvars = 0, ir = 0, l2count = 0, l2contr = 0;
    mfint nsc[4] = {0, 0, 0, 0}, nr[4] = {0, 0, 0, 0};

    // ---- search summaries (only with the workspace) ----
    bool fast = false;
    // treap per list: links, priority, subtree size, positive variables,
    // stoppers and lowest cost (float bits); the root of list r in root(r)
    Field tl, tr, tp, pri, sz, npos, nstop, mincost;
    // summary of a row: valid, stopper found, its cost (float bits) and
    // partner; lst(v) the list v is in (0: none)
    Zero<mfint> valid{nullptr}, stop{nullptr}, cost{nullptr}, cand{nullptr}, lst{nullptr},
        root{nullptr};
    // rows of list r whose summary is out of date: dhead(r), dnext, dprev;
    // indexed(r): list r has its treap (built when first searched for 2x2)
    Zero<mfint> dnext{nullptr}, dprev{nullptr}, dhead{nullptr}, indexed{nullptr};
    // marker of the summary scans; read flags (direct, through an element,
    // element read through); initial neighbours r0i(r0p(v) .. + r0n(v) - 1)
    Zero<mfint> smark{nullptr}, fdirect{nullptr}, felem{nullptr}, fvia{nullptr}, r0p{nullptr},
        r0n{nullptr};
    // elements holding a variable: ihead(v), then inext(q) over the list
    // positions q of element iel(q); changed variables chg(1..nchg)
    Zero<mfint> ihead{nullptr}, chgf{nullptr}, chg{nullptr};
    // marks written with a value beyond -1..2 since the last reset: the
    // reset (mfzd) need only look at them, rmark(v) set for those in
    // rlist(1..nreset)
    Zero<mfint> rmark{nullptr}, rlist{nullptr};
    mfint nreset = 0;
    One<mfint> inext{nullptr}, iel{nullptr}, r0i{nullptr};
    mfint stick = 0, nchg = 0;
    std::uint64_t seed = 0x9e3779b97f4a7c15ull;

    Pivot(mfint N, mfint* ipe_, mfint* iw_, mfint lw_, mfint* count_, mfint* nv_, mfint* father_,
          mfint* lrow_, mfint* node_, mfint* mark_, mfint* leaf_, mfint* perm_)
        : n(N), ipe(ipe_, N), iw(iw_, lw_), count(count_, N), nv(nv_, N), father(father_, N),
          lrow(lrow_, N), node(node_, N), mark(mark_, N), leaf(leaf_, N), perm(perm_, N),
          lw(lw_) {}

    // An entry of the reference part of a variable list that refers to an
    // element: a reference of part 1 or 2 (> n), or an index marked as a
    // live element (a reference of part 0).
    bool isRef(mfint x) const { return x > n || mark(x) <= -2; }
    // Decodes an entry for which isRef holds into element e and part.
    void decodeRef(mfint x, mfint& e, mfint& part) const {
        // references of parts 1 and 2 are n + e and 2n + e (no division
        // on the hot paths; the quotient for anything beyond)
        part = x <= n ? 0 : (x <= 2 * n ? 1 : (x <= 3 * n ? 2 : (x - 1) / n));
        e = x - part * n;
    }

    // Records that mark(v) now holds a value a reset would change.
    void noted(mfint v) {
        if (fast && !rmark(v)) {
            rmark(v) = 1;
            rlist(++nreset) = v;
        }
    }
    // mfzd: every other mark already holds 3n, -3n or a value in -1..2.
    void reset() {
        if (!fast) {
            mfzd(&n, mark.p, &nflg);
            return;
        }
        for (mfint t = 1; t <= nreset; ++t) {
            const mfint v = rlist(t);
            rmark(v) = 0;
            if (mark(v) > 2)
                mark(v) = 3 * n;
            else if (mark(v) < -1)
                mark(v) = -3 * n;
        }
        nreset = 0;
        nflg = 3 * n;
    }
    void tick() {
        if (nflg <= 4) reset();
        nflg -= 1;
    }
    // k ticks in a row with no other use of the marker in between.
    void advance(mfint k) {
        while (k > 0) {
            if (nflg <= 4) {
                reset();
                nflg -= 1;
                k -= 1;
                continue;
            }
            mfint t = std::min(k, nflg - 4);
            nflg -= t;
            k -= t;
        }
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
    // Parts the 2x2 search reads through a reference: 2-3 for part 2, else 1-2.
    void searched(mfint e, mfint part, mfint& lo, mfint& hi) const {
        if (part == 2)
            parts(e, 2, 3, lo, hi);
        else
            parts(e, 1, 2, lo, hi);
    }

    // Makes the tree of element e a child of me, shortening the lrow path.
    void attach(mfint e, mfint m) {
        mfint x = e;
        for (mfint guard = 0; guard <= n; ++guard) {
            if (x == m) return;
            if (father(x) == 0) {
                father(x) = -m;
                lrow(x) = -m;
                return;
            }
            mfint nx = -lrow(x);
            lrow(x) = -m;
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
        if (fast) relinkElements();
        return iwfr + need < lw;
    }

    // ---- row-count lists ----------------------------------------------
    void insert(mfint v, mfint rr) {
        mfint nx = node(rr);
        father(v) = nx;
        if (nx > 0) lrow(nx) = v;
        lrow(v) = 0;
        node(rr) = v;
        if (fast && indexed(rr)) treapInsertHead(v, rr);
    }
    void remove(mfint v, mfint rr) {
        mfint nx = father(v), pv = lrow(v);
        if (pv == 0)
            node(rr) = nx;
        else
            father(pv) = nx;
        if (nx > 0) lrow(nx) = pv;
        if (fast) treapRemove(v);
    }
    // `is` takes the place of js in list rr.
    void replace(mfint js, mfint is, mfint rr) {
        mfint nx = father(js), pv = lrow(js);
        father(is) = nx;
        lrow(is) = pv;
        if (pv == 0)
            node(rr) = is;
        else
            father(pv) = is;
        if (nx > 0) lrow(nx) = is;
        if (fast && lst(js) != 0) treapReplace(js, is);
    }

    // ---- treap of the summaries ----------------------------------------
    mfint random() {
        seed ^= seed << 13;
        seed ^= seed >> 7;
        seed ^= seed << 17;
        return static_cast<mfint>(seed >> 2);
    }
    void pull(mfint x) {
        const mfint a = tl(x), b = tr(x);
        sz(x) = 1 + sz(a) + sz(b);
        npos(x) = (nv(x) > 0 ? 1 : 0) + npos(a) + npos(b);
        const bool ok = valid(x) != 0, st = ok && stop(x) != 0;
        nstop(x) = (st ? 1 : 0) + nstop(a) + nstop(b);
        float m = ok && !st ? asFloat(cost(x)) : kNone;
        m = std::min(m, std::min(asFloat(mincost(a)), asFloat(mincost(b))));
        mincost(x) = asWord(m);
    }
    void pullUp(mfint x) {
        for (; x != 0; x = tp(x)) pull(x);
    }
    // Joins two treaps, all of a before all of b.
    mfint join(mfint a, mfint b) {
        if (a == 0) return b;
        if (b == 0) return a;
        if (pri(a) > pri(b)) {
            mfint c = join(tr(a), b);
            tr(a) = c;
            tp(c) = a;
            pull(a);
            return a;
        }
        mfint c = join(a, tl(b));
        tl(b) = c;
        tp(c) = b;
        pull(b);
        return b;
    }
    void dirtyAdd(mfint x) {
        const mfint rr = lst(x), h = dhead(rr);
        dnext(x) = h;
        dprev(x) = 0;
        if (h != 0) dprev(h) = x;
        dhead(rr) = x;
    }
    void dirtyDel(mfint x) {
        const mfint nx = dnext(x), pv = dprev(x);
        if (pv == 0)
            dhead(lst(x)) = nx;
        else
            dnext(pv) = nx;
        if (nx != 0) dprev(nx) = pv;
    }
    void treapInsertHead(mfint x, mfint rr) {
        tl(x) = tr(x) = tp(x) = 0;
        pri(x) = random();
        valid(x) = 0;
        lst(x) = rr;
        pull(x);
        dirtyAdd(x);
        mfint t = join(x, root(rr));
        tp(t) = 0;
        root(rr) = t;
    }
    // Builds the treap of list rr in list order, every summary out of date.
    void index(mfint rr) {
        indexed(rr) = 1;
        mfint t = 0;
        for (mfint v = node(rr); v > 0; v = father(v)) {
            tl(v) = tr(v) = tp(v) = 0;
            pri(v) = random();
            valid(v) = 0;
            lst(v) = rr;
            pull(v);
            dirtyAdd(v);
            t = join(t, v);
            tp(t) = 0;
        }
        root(rr) = t;
    }
    void treapRemove(mfint x) {
        if (lst(x) == 0) return;
        if (!valid(x)) dirtyDel(x);
        const mfint p = tp(x), c = join(tl(x), tr(x));
        if (c != 0) tp(c) = p;
        if (p == 0)
            root(lst(x)) = c;
        else if (tl(p) == x)
            tl(p) = c;
        else
            tr(p) = c;
        pullUp(p);
        lst(x) = 0;
    }
    void treapReplace(mfint js, mfint is) {
        const mfint rr = lst(js);
        if (!valid(js)) dirtyDel(js);
        tl(is) = tl(js);
        tr(is) = tr(js);
        tp(is) = tp(js);
        pri(is) = pri(js);
        if (tl(is) != 0) tp(tl(is)) = is;
        if (tr(is) != 0) tp(tr(is)) = is;
        const mfint p = tp(is);
        if (p == 0)
            root(rr) = is;
        else if (tl(p) == js)
            tl(p) = is;
        else
            tr(p) = is;
        lst(js) = 0;
        lst(is) = rr;
        valid(is) = 0;
        dirtyAdd(is);
        pullUp(is);
    }
    // The subtree counts above x stay as they were until x is refreshed:
    // only the searches read them, after refreshing every row of the list.
    void invalidate(mfint x) {
        if (x < 1 || x > n || lst(x) == 0 || !valid(x)) return;
        valid(x) = 0;
        dirtyAdd(x);
    }
    // The first variable with nv > 0 in list order, 0 if none.
    mfint firstPositive(mfint t) const {
        mfint x = t;
        while (x != 0 && npos(x) > 0) {
            if (npos(tl(x)) > 0)
                x = tl(x);
            else if (nv(x) > 0)
                return x;
            else
                x = tr(x);
        }
        return 0;
    }
    // The first row with a stopper and its position in the list.
    mfint firstStopper(mfint t, mfint& pos) const {
        mfint x = t;
        pos = 0;
        for (;;) {
            const mfint a = tl(x);
            if (nstop(a) > 0) {
                x = a;
                continue;
            }
            pos += sz(a) + 1;
            if (valid(x) && stop(x)) return x;
            x = tr(x);
        }
    }
    // The first row whose summary has the lowest cost m of the treap t.
    mfint firstLowest(mfint t, float m) const {
        mfint x = t;
        for (;;) {
            const mfint a = tl(x);
            if (a != 0 && asFloat(mincost(a)) == m) {
                x = a;
                continue;
            }
            if (valid(x) && !stop(x) && asFloat(cost(x)) == m) return x;
            x = tr(x);
        }
    }

    // ---- summaries and what they depend on -------------------------------
    // The 2x2 search's result for row c of list lst(c), read as the search
    // reads it; records what it read in the flags.
    void summarize(mfint c) {
        const mfint rr = lst(c);
        const float rf = static_cast<float>(rr - 1), lim = rf * rf;
        const mfint mk = ++stick;
        bool stopped = false;
        float best = kNone;
        mfint bv = 0;
        // Between steps a live variable's mark is at least nflg (the search
        // walk compares with nflg after its tick), a dead one's negative.
        auto see = [&](mfint v) {
            if (v == c || mark(v) < 0 || smark(v) == mk) return false;
            smark(v) = mk;
            float cv = nv(v) < 0 ? static_cast<float>(count(v) - 1) * rf
                                 : static_cast<float>(count(v) + rr - 3) * rf;
            if (cv <= lim) {
                stopped = true;
                best = cv;
                bv = v;
                return true;
            }
            if (cv < best) {
                best = cv;
                bv = v;
            }
            return false;
        };
        mfint h = ipe(c), len = h > 0 ? iw(h) : 0;
        bool vars = false;
        for (mfint k = h + 1; k <= h + len; ++k) {
            mfint x = iw(k);
            if (x <= n) fdirect(x) = 1;
            if (!vars) {
                if (isRef(x)) {
                    mfint e, part, lo, hi;
                    decodeRef(x, e, part);
                    if (mark(e) == -1) continue;
                    fvia(e) = 1;
                    searched(e, part, lo, hi);
                    bool end = false;
                    for (mfint t = lo; t <= hi && !end; ++t) {
                        mfint v = iw(t);
                        felem(v) = 1;
                        end = see(v);
                    }
                    if (end) break;
                    continue;
                }
                if (mark(x) == -1) continue;
                vars = true;
            }
            if (see(x)) break;
        }
        stop(c) = stopped ? 1 : 0;
        cost(c) = asWord(best);
        cand(c) = bv;
    }
    void refresh(mfint c) {
        summarize(c);
        dirtyDel(c);
        valid(c) = 1;
        pullUp(c);
    }
    void changed(mfint u) {
        if (!fast || chgf(u)) return;
        chgf(u) = 1;
        chg(++nchg) = u;
    }
    // Rows that may hold u directly: its initial neighbours still alive.
    void neighboursChanged(mfint u) {
        fdirect(u) = 0;
        mfint b = r0p(u), k = 0;
        while (k < r0n(u)) {
            mfint v = r0i(b + k);
            if (mark(v) < 0) {  // eliminated, merged or an element: for good
                r0i(b + k) = r0i(b + r0n(u) - 1);
                r0n(u) -= 1;
                continue;
            }
            invalidate(v);
            ++k;
        }
    }
    // Element e changed or died: the rows that read through it.
    void touch(mfint e) {
        if (fvia(e)) {
            fvia(e) = 0;
            mfint lo, hi;
            parts(e, 1, 3, lo, hi);
            for (mfint q = lo; q <= hi; ++q) invalidate(iw(q));
        }
        if (fdirect(e)) neighboursChanged(e);
    }
    void elementsChanged(mfint u) {
        felem(u) = 0;
        mfint prev = 0, q = ihead(u);
        while (q != 0) {
            const mfint nx = inext(q), e = iel(q);
            if (mark(e) == -1 || iw(q) != u) {
                if (prev == 0)
                    ihead(u) = nx;
                else
                    inext(prev) = nx;
            } else {
                touch(e);
                prev = q;
            }
            q = nx;
        }
    }
    void flushChanges() {
        for (mfint k = 1; k <= nchg; ++k) {
            const mfint u = chg(k);
            chgf(u) = 0;
            if (fdirect(u)) neighboursChanged(u);
            if (felem(u)) elementsChanged(u);
        }
        nchg = 0;
    }
    void linkElement(mfint e) {
        mfint lo, hi;
        parts(e, 1, 3, lo, hi);
        for (mfint q = lo; q <= hi; ++q) {
            const mfint v = iw(q);
            inext(q) = ihead(v);
            iel(q) = e;
            ihead(v) = q;
        }
    }
    // After a compression the element lists stand elsewhere.
    void relinkElements() {
        for (mfint v = 1; v <= n; ++v) ihead(v) = 0;
        for (mfint e = 1; e <= n; ++e)
            if (mark(e) <= -2 && ipe(e) > 0) linkElement(e);
    }
    void died(mfint e) {
        if (fast) touch(e);
    }

    // Carves the workspace and records the initial neighbours (before mftd
    // drops the lists of merged variables).
    void setup(mfint* xw) {
        fast = true;
        const mfint m = n + 1;
        Field* fields[kTreapFields] = {&tl, &tr, &tp, &pri, &sz, &npos, &nstop, &mincost};
        for (mfint a = 0; a < kTreapFields; ++a) fields[a]->base = xw + a;
        Zero<mfint>* arrays[kNodeArrays - kTreapFields] = {
            &valid,   &stop,  &cost,    &cand,  &lst,  &root, &dnext, &dprev, &dhead, &indexed, &smark,
            &fdirect, &felem, &fvia,    &r0p,   &r0n,  &ihead, &chgf, &chg,   &rmark, &rlist};
        for (mfint a = kTreapFields; a < kNodeArrays; ++a)
            *arrays[a - kTreapFields] = Zero<mfint>(xw + a * m, m);
        std::fill(xw, xw + kNodeArrays * m, 0);
        mfint* rest = xw + kNodeArrays * m;
        inext = One<mfint>(rest, lw);
        iel = One<mfint>(rest + lw, lw);
        r0i = One<mfint>(rest + 2 * lw, lw);
        mincost(0) = asWord(kNone);
        mfint w = 1;
        for (mfint p = 1; p <= n; ++p) {
            r0p(p) = w;
            mfint h = ipe(p), len = h > 0 ? iw(h) : 0;
            for (mfint k = h + 1; k <= h + len; ++k)
                if (iw(k) != p) r0i(w++) = iw(k);
            r0n(p) = w - r0p(p);
        }
    }

    // ---- the steps ---------------------------------------------------------
    void initialise();
    void search();
    void scanPlain(mfint& nrows, bool& done);
    void scanSummaries(mfint& nrows, bool& done);
    void takePivot();
    void buildElement();
    void setParts();
    void absorb();
    bool absorbed(mfint e) const;
    bool recount(mfint* IS);
    template <bool Rewrite>
    mfint countRow(mfint is, mfint base, bool bound, mfint limit, mfint& kept, mfint& nrefs);
    mfint findTwin(mfint is, mfint rr, mfint newref) const;
    bool storeElement(mfint* IS);
    void raiseThreshold(mfint newthr);
};

// Sets up the lists: thresh, marks and every live principal in the list of
// its initial count; rows without entries become full pivots of their own.
void Pivot::initialise() {
    thresh = mfthresh(n);
    rank = n;
    minf = minr = 1;
    ncmp = 0;
    nflg = 3 * n;
    nel = 0;
    for (mfint i = 1; i <= n; ++i) {
        node(i) = 0;
        mark(i) = nflg;
    }
    for (mfint p = 1; p <= n; ++p) {
        if (ipe(p) == 0) {
            mark(p) = -1;
            continue;
        }
        mfint rr = iw(ipe(p));
        if (rr == 0) {
            // no entries at all: a full pivot of its own, lost to the rank
            rank += nv(p);
            nv(p) = -nv(p);
            rr = 1;
        }
        if (rr > n) rr = n;
        count(p) = rr;
        insert(p, rr);
    }
}

// The original walk of list r for 2x2 candidates: every row costed anew.
void Pivot::scanPlain(mfint& nrows, bool& done) {
    for (mfint c = node(r); c > 0 && !done; c = father(c)) {
        tick();
        nrows += 1;
        mfint h = ipe(c), len = h > 0 ? iw(h) : 0;
        const float rf = static_cast<float>(r - 1);
        auto see = [&](mfint v) {
            if (v == c || mark(v) <= nflg) return;
            mark(v) = nflg;
            float cv = nv(v) < 0 ? static_cast<float>(count(v) - 1) * rf
                                 : static_cast<float>(count(v) + r - 3) * rf;
            if (cv < cmin) {
                cmin = cv;
                piv1 = v;
                piv2 = c;
                if (cv <= rf * rf) done = true;
            }
        };
        bool vars = false;
        for (mfint k = h + 1; k <= h + len && !done; ++k) {
            mfint x = iw(k);
            if (!vars) {
                if (isRef(x)) {
                    mfint e, part, lo, hi;
                    decodeRef(x, e, part);
                    if (mark(e) == -1) continue;
                    searched(e, part, lo, hi);
                    for (mfint t = lo; t <= hi && !done; ++t) see(iw(t));
                    continue;
                }
                if (mark(x) == -1) continue;
                vars = true;
            }
            see(x);
        }
        if (nrows >= mrows) done = true;
    }
}

// The same walk from the summaries: a whole list at once when the row limit
// cannot end it inside the list, else row by row.
void Pivot::scanSummaries(mfint& nrows, bool& done) {
    if (!indexed(r)) index(r);
    const mfint t = root(r);
    if (t == 0) return;
    if (mrows - nrows >= sz(t)) {
        while (dhead(r) != 0) refresh(dhead(r));
        if (nstop(t) > 0) {
            mfint pos;
            mfint c = firstStopper(t, pos);
            advance(pos);
            nrows += pos;
            cmin = asFloat(cost(c));
            piv1 = cand(c);
            piv2 = c;
            done = true;
            return;
        }
        advance(sz(t));
        nrows += sz(t);
        const float m = asFloat(mincost(t));
        if (m < cmin) {
            mfint c = firstLowest(t, m);
            cmin = m;
            piv1 = cand(c);
            piv2 = c;
        }
        if (nrows >= mrows) done = true;
        return;
    }
    for (mfint c = node(r); c > 0 && !done; c = father(c)) {
        if (!valid(c)) refresh(c);
        advance(1);
        nrows += 1;
        const float cv = asFloat(cost(c));
        if (stop(c)) {
            cmin = cv;
            piv1 = cand(c);
            piv2 = c;
            done = true;
        } else if (cv < cmin) {
            cmin = cv;
            piv1 = cand(c);
            piv2 = c;
        }
        if (nrows >= mrows) done = true;
    }
}

// Finds the next pivot: kind 1 with ms and r, or kind 2 with piv1 (partner)
// and piv2 (row of the list).  Raises the threshold and searches again when
// the choice lies above it.
void Pivot::search() {
    for (mfint raises = 0;; ++raises) {
        if (fast) flushChanges();
        mfint nrows = 0;
        cmin = static_cast<double>(static_cast<float>(n) * static_cast<float>(n));
        kind = 0;
        piv1 = piv2 = 0;
        mfint rneed = 0;  // row count that needs a threshold raise
        bool done = false;
        for (r = minr; r <= n && !done; ++r) {
            if (r >= minf) {
                mfint v;
                if (fast && indexed(r)) {
                    v = firstPositive(root(r));
                } else {
                    v = node(r);
                    while (v > 0 && nv(v) <= 0) v = father(v);
                }
                if (v > 0) {
                    ms = v;
                    if (r <= thresh)
                        kind = 1;
                    else
                        rneed = r;
                    done = true;
                    break;
                }
                minf = r + 1;
            }
            if (fast)
                scanSummaries(nrows, done);
            else
                scanPlain(nrows, done);
            if (!done && piv1 != 0 &&
                cmin <= static_cast<double>(static_cast<float>(r) * static_cast<float>(r)))
                done = true;
            if (done) break;
        }
        if (kind == 1) return;
        if (rneed == 0) {
            if (piv1 == 0) {
                // no candidate at all (cannot happen with exact lists):
                // take the first principal of the lowest list as a full pivot
                ms = node(minr);
                r = minr;
                kind = 1;
                return;
            }
            mfint c1 = count(piv1), c2 = count(piv2);
            mfint rr = c1 > c2 ? c1 : c2;
            if (rr <= thresh || raises >= n) {
                kind = 2;
                return;
            }
            rneed = rr;
        } else if (raises >= n) {
            kind = 1;
            return;
        }
        raiseThreshold(n / 10 + rneed);
        for (mfint q = 1; q <= n; ++q)  // keep the bounds true
            if (node(q) != 0) {
                if (q < minr) minr = q;
                break;
            }
    }
}

// Marks the pivot eliminated; splits the larger supervariable of an unequal
// 2x2 pair so that both blocks have nvpiv variables.
void Pivot::takePivot() {
    pivt = row1 = row2 = nvc = 0;
    if (kind == 1) {
        me = ms;
        nvpiv = nv(ms);
        cmin = static_cast<double>((r - 1) * (r - 1));
        mark(ms) = -1;
        nel += nvpiv;
        row1 = ms;
        changed(ms);
        return;
    }
    kind = nv(piv1) < 0 ? 3 : 2;
    mark(piv1) = mark(piv2) = -1;
    row1 = piv1;
    row2 = piv2;
    changed(piv1);
    changed(piv2);
    mfint a1 = absv(nv(piv1)), a2 = absv(nv(piv2));
    nvpiv = a1 < a2 ? a1 : a2;
    if (a1 != a2) {
        pivt = a1 > a2 ? piv1 : piv2;
        mfint size = a1 > a2 ? a1 : a2;
        mfint sg = nv(pivt) < 0 ? -1 : 1;
        mfint m = leaf(pivt);
        for (mfint t = 1; t < nvpiv; ++t) m = -father(m);
        mfint nextm = -father(m);
        leaf(m) = leaf(pivt);
        leaf(pivt) = nextm;
        father(m) = 0;
        nv(m) = sg * nvpiv;
        nv(pivt) = sg * (size - nvpiv);
        count(m) = count(pivt);
        mark(pivt) = nflg;
        noted(pivt);
        if (pivt == piv1)
            piv1 = m;
        else
            piv2 = m;
        changed(m);  // a merged variable so far; now a pivot, and maybe me
    }
    me = piv1;
    nsc[2] = 0;
    nel += 2 * nvpiv;
}

// Gathers the variables of the pivot rows into perm(1..nsvars): the second
// row of a 2x2 pivot first (loop 2), then the first (loop 1); elements met
// become children of me, and die in loop 1 when the pivot covers them.
void Pivot::buildElement() {
    nsvars = ir = l2count = l2contr = 0;
    for (mfint loop = (kind == 1 ? 1 : 2); loop >= 1; --loop) {
        nsc[1] = nsvars;
        nr[1] = ir;
        if (loop == 1) {
            l2count = nsvars;
            l2contr = ir;
        }
        mfint rv = loop == 1 ? row1 : row2;
        if (rv != pivt) remove(rv, count(rv));
        auto process = [&](mfint v) {
            if (mark(v) <= loop) return;
            if (mark(v) == 2) {
                nvc += absv(nv(v));
                nsc[2] += 1;
                mark(v) = 0;
            } else {
                ir += absv(nv(v));
                mark(v) = loop;
                nsvars += 1;
                perm(nsvars) = v;
                remove(v, count(v));
            }
            count(v) -= nvpiv;
            changed(v);
        };
        mfint h = ipe(rv), len = h > 0 ? iw(h) : 0;
        bool vars = false;
        for (mfint k = h + 1; k <= h + len; ++k) {
            mfint x = iw(k);
            if (!vars) {
                if (isRef(x)) {
                    mfint e, part, lo, hi;
                    decodeRef(x, e, part);
                    if (mark(e) == -1) continue;
                    attach(e, me);
                    covered(e, part, lo, hi);
                    bool hasp2 = false;
                    for (mfint t = lo; t <= hi; ++t) {
                        mfint v = iw(t);
                        if (v == piv2) hasp2 = true;
                        process(v);
                    }
                    if (loop == 1 && ((kind == 1 && part == 0) || (kind != 1 && hasp2))) {
                        died(e);
                        mark(e) = -1;
                    }
                    continue;
                }
                if (mark(x) == -1) continue;
                vars = true;
            }
            process(x);
        }
    }
    father(me) = 0;
    lrow(me) = 0;
}

// Sizes of the new element's parts and their count contributions nr.
void Pivot::setParts() {
    if (kind == 1) {
        nsc[1] = 0;
        nsc[2] = nsvars;
        nsc[3] = 0;
        nr[1] = ir;
        nr[3] = 0;
        return;
    }
    father(piv2) = lrow(piv2) = -me;
    count(piv2) = -count(piv2);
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
        stablePartition(1, l2count + 1);
    }
}

// True when element e lies inside the new element (by the marks of its
// variables: 0, 1, 2 in the new element, -1 eliminated).
bool Pivot::absorbed(mfint e) const {
    mfint eh = ipe(e);
    mfint tot = iw(eh) - 2, s1 = iw(eh + 1), s3 = iw(eh + 2);
    mfint s2 = tot - s1 - s3;
    mfint b1 = eh + 3, b2 = b1 + s1, b3 = b2 + s2, bend = eh + 3 + tot;
    if (kind == 1) {
        for (mfint q = b1; q < bend; ++q)
            if (mark(iw(q)) > 2) return false;
        return true;
    }
    if (kind == 2) {
        for (mfint q = b2; q < b3; ++q) {
            mfint m = mark(iw(q));
            if (m > 2 || m == 1) return false;
        }
        bool p3pos = false;
        for (mfint q = b3; q < bend; ++q) {
            mfint m = mark(iw(q));
            if (m > 2) return false;
            if (m == 1 || m == 2) p3pos = true;
        }
        for (mfint q = b1; q < b2; ++q) {
            mfint m = mark(iw(q));
            if (m > 2 || (p3pos && m > 0)) return false;
        }
        return true;
    }
    for (mfint q = b2; q < b3; ++q)
        if (mark(iw(q)) > 0) return false;
    mfint f = 0;
    for (mfint q = b3; q < bend; ++q) {
        mfint m = mark(iw(q));
        if (m > 2) return false;
        if (m > 0) {
            if (f == 0)
                f = m;
            else if (m != f)
                return false;
        }
    }
    mfint g = f ? 3 - f : 0;
    for (mfint q = b1; q < b2; ++q) {
        mfint m = mark(iw(q));
        if (m > 2) return false;
        if (m > 0) {
            if (g == 0)
                g = m;
            else if (m != g)
                return false;
        }
    }
    return true;
}

// Kills the elements at the front of the new element's variables' lists
// that lie inside the new element.
void Pivot::absorb() {
    tick();
    for (mfint t = 1; t <= nsvars; ++t) {
        mfint v = perm(t);
        mfint h = ipe(v), len = h > 0 ? iw(h) : 0;
        for (mfint k = h + 1; k <= h + len; ++k) {
            mfint x = iw(k), e, part;
            if (!isRef(x)) {
                if (mark(x) == -1) continue;
                break;
            }
            decodeRef(x, e, part);
            if (mark(e) == -1 || mark(e) == -nflg) continue;
            mark(e) = -nflg;
            noted(e);
            if (ipe(e) <= 0) continue;
            if (absorbed(e)) {
                died(e);
                mark(e) = -1;
                attach(e, me);
            }
        }
    }
}

// The row of `is` walked as the recount and the threshold raise walk it:
// elements by the parts their references cover, then the variables; every
// unmarked variable met adds |nv| and is marked.  With Rewrite the list is
// rewritten in place (dead references and covered variables dropped, leaf
// and mark of each element set, references of children of me that add
// nothing dropped; with `bound` the elements are not walked), kept and
// nrefs report what stayed.  Without it the walk stops once the count
// exceeds `limit`.  Returns base plus what was added.
template <bool Rewrite>
mfint Pivot::countRow(mfint is, mfint base, bool bound, mfint limit, mfint& kept, mfint& nrefs) {
    mfint h = ipe(is), len = iw(h);
    mfint w = h, sum = base;
    nrefs = 0;
    bool vars = false;
    for (mfint k = h + 1; k <= h + len && (Rewrite || sum <= limit); ++k) {
        mfint x = iw(k), e, part;
        if (!vars) {
            if (isRef(x)) {
                decodeRef(x, e, part);
                if (mark(e) == -1) continue;
                if (Rewrite) {
                    mark(e) = -nflg;
                    noted(e);
                }
                mfint added = 0;
                if (!bound) {
                    if (Rewrite) leaf(e) = part;
                    mfint elo, ehi;
                    covered(e, part, elo, ehi);
                    // local copies: the stores into mark cannot then be taken
                    // to change nflg or the views, so they stay in registers
                    const mfint fl = nflg;
                    const One<mfint> iwv = iw, mk = mark, nvv = nv;
                    for (mfint q = elo; q <= ehi; ++q) {
                        mfint v = iwv(q);
                        if (mk(v) > fl) {
                            added += absv(nvv(v));
                            mk(v) = fl;
                            noted(v);
                        }
                    }
                    sum += added;
                }
                if (Rewrite) {
                    if (added == 0 && lrow(e) == -me) continue;
                    iw(++w) = x;
                    ++nrefs;
                }
                continue;
            }
            if (mark(x) == -1) continue;
            vars = true;
        }
        if (mark(x) > nflg) {
            sum += absv(nv(x));
            mark(x) = nflg;
            noted(x);
            if (Rewrite) iw(++w) = x;
        }
    }
    kept = w - h;
    return sum;
}

// A variable at the head of list rr indistinguishable from `is`: its list
// starts with the same new reference and every other entry is marked as
// `is` saw it (elements through the same part).  0 if none.
mfint Pivot::findTwin(mfint is, mfint rr, mfint newref) const {
    mfint walked = 0;
    for (mfint c = node(rr); c > 0 && walked < n; c = father(c), ++walked) {
        mfint ch = ipe(c);
        if (ch <= 0 || iw(ch) < 1 || iw(ch + 1) != newref) break;
        if ((nv(c) < 0) != (nv(is) < 0)) continue;
        bool same = true;
        mfint cl = iw(ch);
        for (mfint q = ch + 2; q <= ch + cl && same; ++q) {
            mfint x = iw(q), e, part;
            if (x > n) {
                decodeRef(x, e, part);
            } else {
                e = x;
                part = 0;
            }
            mfint m = mark(e);
            if (absv(m) > nflg)
                same = false;
            else if (m == -nflg && leaf(e) != part)
                same = false;
        }
        if (same) return c;
    }
    return 0;
}

// Recounts the rows of the new element's variables in passes over its
// parts, gives each the new reference, merges indistinguishable ones and
// puts the others back into the lists.  False (with istats set) when the
// graph area is exhausted.
bool Pivot::recount(mfint* istats) {
    One<mfint> IS(istats, 24);
    for (mfint p = 1; p <= kind; ++p) {
        mfint lo, hi;
        if (p == 1) {
            lo = nsc[1] + 1;
            hi = nsc[1] + nsc[2];
        } else if (p == 2) {
            lo = nsc[1] + nsc[2] + 1;
            hi = nsvars;
            for (mfint t = lo; t <= hi; ++t)
                if (nv(perm(t)) != 0) {
                    mark(perm(t)) = nflg;
                    noted(perm(t));
                }
        } else {
            for (mfint t = nsc[1] + nsc[2] + 1; t <= nsvars; ++t)
                if (nv(perm(t)) != 0) mark(perm(t)) = 1;
            for (mfint t = 1; t <= nsc[1]; ++t)
                if (nv(perm(t)) != 0) {
                    mark(perm(t)) = nflg;
                    noted(perm(t));
                }
            lo = 1;
            hi = nsc[1];
        }
        const mfint newref = (p - 1) * n + me;
        for (mfint t = lo; t <= hi; ++t) {
            mfint is = perm(t);
            if (nv(is) == 0) continue;
            bool bound = count(is) > thresh;
            if (p == 1) nv(is) = absv(nv(is));
            tick();
            mfint kept, nrefs, len = iw(ipe(is));
            ir = countRow<true>(is, nr[p], bound, 0, kept, nrefs);
            if (bound) ir = count(is);
            mfint h = ipe(is);
            if (kept == len) {
                // no word freed: move the list to iwfr with a spare word
                if (!room(len + 1)) {
                    IS(1) = -3;
                    IS(2) = iwfr + len + 2 - lw;
                    return false;
                }
                h = ipe(is);
                for (mfint q = 0; q <= len; ++q) iw(iwfr + q) = iw(h + q);
                iw(iwfr + len + 1) = 0;
                ipe(is) = iwfr;
                h = iwfr;
                iwfr += len + 2;
            }
            // new reference first; the first reference moves to the end of
            // the references, the first variable to the end
            mfint nvar = kept - nrefs;
            if (nvar > 0) iw(h + kept + 1) = iw(h + nrefs + 1);
            if (nrefs > 0) iw(h + nrefs + 1) = iw(h + 1);
            iw(h + 1) = newref;
            iw(h) = kept + 1;
            if (ir <= 0) {
                if (nv(is) < 0) {
                    ir = -nv(is);
                    nv(is) = ir;
                    rank -= ir;
                }
                ir = 1;
            }
            if (ir > n) ir = n;
            mfint js = cmin != 0 && ir <= thresh ? findTwin(is, ir, newref) : 0;
            if (js != 0) {
                ipe(js) = 0;
                nv(is) += nv(js);
                nv(js) = 0;
                mark(js) = -1;
                replace(js, is, ir);
                count(is) = ir;
                father(js) = -leaf(is);
                leaf(is) = leaf(js);
                lrow(js) = -is;
            } else {
                count(is) = ir;
                insert(is, ir);
                if (ir < minr) minr = ir;
                if (nv(is) > 0 && ir < minf) minf = ir;
            }
        }
    }
    return true;
}

// Stores the new element at iwfr: three header words, then the unmerged
// variables of parts 1, 2, 3.  False (with istats set) when out of room.
bool Pivot::storeElement(mfint* istats) {
    One<mfint> IS(istats, 24);
    if (!room(nsvars + 3)) {
        IS(1) = -3;
        IS(2) = iwfr + nsvars - lw + 4;
        return false;
    }
    mfint h = iwfr;
    mfint w = h + 2;
    const mfint first[4] = {0, 1, nsc[1] + 1, nsc[1] + nsc[2] + 1};
    const mfint last[4] = {0, nsc[1], nsc[1] + nsc[2], nsvars};
    mfint size[4] = {0, 0, 0, 0};
    for (mfint p = 1; p <= 3; ++p)
        for (mfint t = first[p]; t <= last[p]; ++t) {
            mfint v = perm(t);
            if (nv(v) == 0) continue;  // merged into another variable
            iw(++w) = v;
            mark(v) = nflg;
            noted(v);
            size[p] += 1;
        }
    iw(h) = w - h;
    iw(h + 1) = size[1];
    iw(h + 2) = size[3];
    mark(me) = -nflg;
    noted(me);
    ipe(me) = h;
    iwfr = w + 1;
    if (fast) linkElement(me);
    return true;
}

// mfvd: every live principal whose count lies in (thresh, newthr] is
// counted exactly (stopping once the count exceeds newthr) and moved to the
// list of its new count.
void Pivot::raiseThreshold(mfint newthr) {
    for (mfint v = 1; v <= n; ++v) {
        if (mark(v) < 0 || count(v) <= thresh || count(v) > newthr || ipe(v) <= 0) continue;
        tick();
        mfint kept, nrefs;
        mfint c = countRow<false>(v, 0, false, newthr, kept, nrefs);
        if (c < 1) c = 1;
        if (c > n) c = n;
        if (c != count(v)) {
            remove(v, count(v));
            count(v) = c;
            insert(v, c);
            changed(v);
        }
    }
    thresh = newthr;
}

}  // namespace

mfint mfthresh(mfint n) {
    float s = std::sqrt(static_cast<float>(n));
    return s < 3.0f ? 3 : static_cast<mfint>(s);
}

mfint mfhdSpace(mfint n, mfint lw) { return kNodeArrays * (n + 1) + 3 * (lw > 0 ? lw : 0); }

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
    s.thresh = *thresh;
    s.raiseThreshold(*newthr);
    *thresh = s.thresh;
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
// xw         optional: mfhdSpace(n, lw) words for the search summaries;
//            without it every search walks its rows anew (same result).
void mfhd(mfint* n, mfint* ipe, mfint* iw, mfint* lw, mfint* iwfr, mfint* count, mfint* nv,
          mfint* father, mfint* lrow, mfint* node, mfint* mark, mfint* leaf, mfint* perm,
          mfint* ICNTL, mfint* istats, mfint* xw) {
    const mfint N = *n;
    Pivot s(N, ipe, iw, *lw, count, nv, father, lrow, node, mark, leaf, perm);
    One<mfint> IS(istats, 24);
    s.iwfr = *iwfr;
    s.mrows = ICNTL[3] > 1 ? ICNTL[3] : N;
    if (xw != nullptr) s.setup(xw);
    mftd(n, ipe, iw, lw, nv, father, lrow, leaf, mark, count, perm);
    s.initialise();

    for (mfint stepno = 0; stepno < N && s.nel < N; ++stepno) {
        while (s.minr <= N && s.node(s.minr) == 0) ++s.minr;
        if (s.minr > N) break;  // nothing left in the lists
        s.search();
        s.takePivot();
        s.buildElement();
        s.setParts();
        if (s.nsvars == 0) {
            s.ipe(s.me) = 0;
            continue;
        }
        s.absorb();
        if (!s.recount(istats) || !s.storeElement(istats)) {
            *iwfr = s.iwfr;
            return;
        }
    }
    if (s.rank < N) IS(1) += 4;
    IS(8) = N - s.rank;
    IS(12) = s.ncmp;
    *iwfr = s.iwfr;
}
