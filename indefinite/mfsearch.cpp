// mfsearch.cpp: the pivot search of mfhd (Pivot::search) and the row
// summaries that let it skip rows whose result cannot have changed.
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
// depends on.  Visits, ties and marker values are those of the plain walk:
// the scans of the summaries use their own marker, and the countdown marker
// nflg advances by one per row the plain walk visits.  Tracking starts with
// the first 2x2 walk; a list gets its treap when first walked and loses it
// when updated more often than it has rows since its last walk.
// The subtree counts are brought up to date only when a search reads them:
// a change marks its node and the path above it (stale), and one pull
// before the read covers the union of these paths; a row whose refreshed
// summary equals the last one marks nothing (the counts hold a row's last
// summary, valid or not, and a search refreshes every row first).  Nodes
// are 16 32-bit fields, one cache line; the test "is this row watched"
// that every invalidation makes reads a byte array instead.
#include <algorithm>

#include "mfpivot.h"

namespace mfpivot {

// mfzd.  While tracking, only the listed marks can hold a value it changes.
void Pivot::reset() {
    if (!tracking) {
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

// k ticks in a row with no other use of the marker in between.
void Pivot::advance(mfint k) {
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


// Joins two treaps, all of a before all of b.  The nodes whose children
// change wait for a pull, and so do their new ancestors (the caller marks
// the path above the result).
mfint Pivot::join(mfint a, mfint b) {
    if (a == 0) return b;
    if (b == 0) return a;
    if (pri(a) > pri(b)) {
        mfint c = join(tr(a), b);
        tr(a) = c;
        tp(c) = a;
        stale(a) = 1;
        return a;
    }
    mfint c = join(a, tl(b));
    tl(b) = c;
    tp(c) = b;
    stale(b) = 1;
    return b;
}

// Pulls the waiting nodes of the subtree of x, children first.
void Pivot::pullStale(mfint x) {
    if (x == 0 || !stale(x)) return;
    pullStale(tl(x));
    pullStale(tr(x));
    pull(x);
    stale(x) = 0;
}

void Pivot::dirtyAdd(mfint x) {
    const mfint rr = lst(x), h = dhead(rr);
    dnext(x) = h;
    dprev(x) = 0;
    if (h != 0) dprev(h) = x;
    dhead(rr) = x;
}

void Pivot::dirtyDel(mfint x) {
    const mfint nx = dnext(x), pv = dprev(x);
    if (pv == 0)
        dhead(lst(x)) = nx;
    else
        dnext(pv) = nx;
    if (nx != 0) dprev(nx) = pv;
}

// Refreshes every out-of-date row of list rr, then brings the subtree
// counts up to date once over the union of the paths to the root of the
// rows whose summary changed and of the nodes changed since the last pull.
void Pivot::refreshAll(mfint rr) {
    while (dhead(rr) != 0) refresh(dhead(rr));
    pullStale(root(rr));
}

// Counts an update of list rr's treap; drops the treap when the updates
// since the list's last walk outnumber its rows (its cost, rebuilt, is then
// paid for by them).
void Pivot::counted(mfint rr) {
    ops(rr) += 1;
    if (ops(rr) > rows(rr) + 16) unindex(rr);
}
void Pivot::unindex(mfint rr) {
    for (mfint v = node(rr); v > 0; v = father(v)) {
        lst(v) = 0;
        watched(v) = 0;
    }
    root(rr) = 0;
    dhead(rr) = 0;
    indexed(rr) = 0;
    ops(rr) = 0;
    rows(rr) = 0;
}

// Node x as a treap of its own in list rr, its summary out of date and its
// counts waiting for a pull.
void Pivot::treapFresh(mfint x, mfint rr) {
    tl(x) = tr(x) = tp(x) = 0;
    pri(x) = random();
    valid(x) = 0;
    watched(x) = 0;
    stop(x) = 0;
    cost(x) = asWord(kNone);
    lst(x) = rr;
    stale(x) = 1;
    dirtyAdd(x);
    rows(rr) += 1;
}

void Pivot::treapInsertHead(mfint x, mfint rr) {
    treapFresh(x, rr);
    mfint t = join(x, root(rr));
    tp(t) = 0;
    root(rr) = t;
    counted(rr);
}

// Called before the first summary: nothing depended on the steps before.
// Clears the arrays of the summaries (all but the initial neighbours),
// chains the live elements, and lists the marks a reset would change, as
// every such mark will be listed from now on when written.
void Pivot::startTracking() {
    tracking = true;
    const mfint m = n + 1;
    std::int32_t* xw = tl.base;
    std::fill(xw, xw + kTreapFields * m, 0);
    for (Zero<mfint>* a : {&root, &dhead, &indexed, &smark, &ihead, &chg, &rlist, &ops, &rows})
        std::fill(a->p, a->p + m, 0);
    // all byte flags but gone, which is kept from the start
    std::fill(watched.p, watched.p + (kByteFlags - 1) * m, std::uint8_t(0));
    mincost(0) = asWord(kNone);
    relinkElements();
    for (mfint v = 1; v <= n; ++v)
        if ((mark(v) > 2 && mark(v) != 3 * n) || (mark(v) < -1 && mark(v) != -3 * n)) noted(v);
}

// Builds the treap of list rr in list order, every summary out of date,
// in one pass: each row joins the right spine of the treap so far (walked
// up from its last node) below the first node of higher priority.
void Pivot::index(mfint rr) {
    if (!tracking) startTracking();
    indexed(rr) = 1;
    mfint t = 0, last = 0;
    for (mfint v = node(rr); v > 0; v = father(v)) {
        treapFresh(v, rr);
        mfint below = 0, up = last;
        while (up != 0 && pri(up) <= pri(v)) {
            below = up;
            up = tp(up);
        }
        tl(v) = below;
        if (below != 0) tp(below) = v;
        tp(v) = up;
        if (up != 0)
            tr(up) = v;
        else
            t = v;
        last = v;
    }
    root(rr) = t;
}

void Pivot::treapRemove(mfint x) {
    if (lst(x) == 0) return;
    const mfint rr = lst(x);
    if (!valid(x)) dirtyDel(x);
    const mfint p = tp(x), c = join(tl(x), tr(x));
    if (c != 0) tp(c) = p;
    if (p == 0)
        root(lst(x)) = c;
    else if (tl(p) == x)
        tl(p) = c;
    else
        tr(p) = c;
    markStale(p);
    lst(x) = 0;
    watched(x) = 0;
    rows(rr) -= 1;
    counted(rr);
}

void Pivot::treapReplace(mfint js, mfint is) {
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
    watched(js) = 0;
    lst(is) = rr;
    valid(is) = 0;
    watched(is) = 0;
    stop(is) = 0;
    cost(is) = asWord(kNone);
    dirtyAdd(is);
    stale(is) = 0;
    markStale(is);
    counted(rr);
}

// The first variable with nv > 0 in list order, 0 if none.
mfint Pivot::firstPositive(mfint t) const {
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
mfint Pivot::firstStopper(mfint t, mfint& pos) const {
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
mfint Pivot::firstLowest(mfint t, float m) const {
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
void Pivot::summarize(mfint c) {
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

// Rows that may hold u directly: its initial neighbours still alive.
void Pivot::neighboursChanged(mfint u) {
    fdirect(u) = 0;
    mfint b = r0p(u), k = 0;
    while (k < r0n(u)) {
        mfint v = r0i(b + k);
        if (gone(v)) {  // eliminated, merged or an element: for good
            r0i(b + k) = r0i(b + r0n(u) - 1);
            r0n(u) -= 1;
            continue;
        }
        invalidate(v);
        ++k;
    }
}

// Element e changed or died: the rows that read through it.
void Pivot::touch(mfint e) {
    if (fvia(e)) {
        fvia(e) = 0;
        mfint lo, hi;
        parts(e, 1, 3, lo, hi);
        for (mfint q = lo; q <= hi; ++q) invalidate(iw(q));
    }
    if (fdirect(e)) neighboursChanged(e);
}

void Pivot::elementsChanged(mfint u) {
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

void Pivot::flushChanges() {
    for (mfint k = 1; k <= nchg; ++k) {
        const mfint u = chg(k);
        chgf(u) = 0;
        if (fdirect(u)) neighboursChanged(u);
        if (felem(u)) elementsChanged(u);
    }
    nchg = 0;
}

void Pivot::linkElement(mfint e) {
    mfint lo, hi;
    parts(e, 1, 3, lo, hi);
    for (mfint q = lo; q <= hi; ++q) {
        const mfint v = iw(q);
        inext(q) = ihead(v);
        iel(q) = e;
        ihead(v) = q;
    }
}

// Carves the workspace and records the initial neighbours (before mftd
// drops the lists of merged variables).
void Pivot::setup(mfint* xw) {
    fast = true;
    const mfint m = n + 1;
    // fields read together (a node's links and counts, its summary) share
    // the node's line
    Field* fields[kTreapFields] = {&lst,  &valid,  &tl,   &tr,   &tp,    &sz,   &npos,  &nstop,
                                   &mincost, &stop, &cost, &cand, &pri, &dnext, &dprev, &stale};
    std::int32_t* nodes = reinterpret_cast<std::int32_t*>(xw);
    for (mfint a = 0; a < kTreapFields; ++a) fields[a]->base = nodes + a;
    Zero<mfint>* arrays[kNodeArrays - kTreapWords - 1] = {&root, &dhead, &indexed, &smark, &r0p, &r0n,
                                                          &ihead, &chg, &rlist, &ops, &rows};
    for (mfint a = kTreapWords; a < kNodeArrays - 1; ++a)
        *arrays[a - kTreapWords] = Zero<mfint>(xw + a * m, m);
    // the byte flags share the last (n+1)-word array, n+1 bytes each
    std::uint8_t* flags = reinterpret_cast<std::uint8_t*>(xw + (kNodeArrays - 1) * m);
    Bytes* bytes[kByteFlags] = {&watched, &fdirect, &felem, &fvia, &chgf, &rmark, &gone};
    for (mfint a = 0; a < kByteFlags; ++a) bytes[a]->p = flags + a * m;
    std::fill(gone.p, gone.p + m, std::uint8_t(0));
    mfint* rest = xw + kNodeArrays * m;
    std::int32_t* rest32 = reinterpret_cast<std::int32_t*>(rest);
    inext = One<std::int32_t>(rest32, lw);
    iel = One<std::int32_t>(rest32 + lw, lw);
    r0i = One<std::int32_t>(rest32 + 2 * lw, lw);
    mfint w = 1;
    for (mfint p = 1; p <= n; ++p) {
        r0p(p) = w;
        mfint h = ipe(p), len = h > 0 ? iw(h) : 0;
        for (mfint k = h + 1; k <= h + len; ++k)
            if (iw(k) != p) r0i(w++) = iw(k);
        r0n(p) = w - r0p(p);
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
    if (!tracking || !indexed(r)) index(r);
    ops(r) = 0;
    const mfint t = root(r);
    if (t == 0) return;
    if (mrows - nrows >= rows(r)) {
        refreshAll(r);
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
                if (tracking && indexed(r)) {
                    pullStale(root(r));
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

}  // namespace mfpivot
