// mfpivot.cpp: mfhd (with mfhdSpace, mfthresh), the automatic pivot sequence of the analysis: a
// minimum-cost local ordering on a quotient graph with full 1x1 pivots and
// structured 2x2 pivots (tile: one zero diagonal, oxo: two), supervariables
// found first by mftd and then after every step, inexact row counts above a
// threshold that mfvd raises on demand, and the marker reset mfzd.
#include <algorithm>
#include <cmath>

#include "mfpivot.h"

namespace mfpivot {

// Room for `need` words at iwfr (iwfr + need >= lw lacks room); compresses
// once when short.  False when still short.
bool Pivot::room(mfint need) {
    if (iwfr + need < lw) return true;
    mfint used = iwfr - 1;
    mffd(&n, ipe.p, mark.p, iw.p, &used, &iwfr, &ncmp);
    if (tracking) relinkElements();
    return iwfr + need < lw;
}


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
            leaves(p);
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

// Marks the pivot eliminated; splits the larger supervariable of an unequal
// 2x2 pair so that both blocks have nvpiv variables.
void Pivot::takePivot() {
    pivt = row1 = row2 = nvc = 0;
    if (kind == 1) {
        me = ms;
        nvpiv = nv(ms);
        cmin = static_cast<double>((r - 1) * (r - 1));
        mark(ms) = -1;
        leaves(ms);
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
    leaves(piv1);
    leaves(piv2);
    me = piv1;
    nsc[2] = 0;
    nel += 2 * nvpiv;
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
                    if (!tracking) {
                        // nothing to list: whether v is new decides only
                        // what is added and stored, so no branch (the
                        // variables of one element are distinct)
                        for (mfint q = elo; q <= ehi; ++q) {
                            const mfint v = iwv(q), m = mk(v), a = absv(nvv(v));
                            const bool fresh = m > fl;
                            added += fresh ? a : 0;
                            mk(v) = fresh ? fl : m;
                        }
                    } else {
                        for (mfint q = elo; q <= ehi; ++q) {
                            mfint v = iwv(q);
                            if (mk(v) > fl) {
                                added += absv(nvv(v));
                                mk(v) = fl;
                                noted(v);
                            }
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
// parts and gives each the new reference (putBack merges or lists it).
// False (with istats set) when the graph area is exhausted.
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
                    IS(MFA_IS_STATUS) = MFA_SHORT_IW;
                    IS(MFA_IS_LENGTH) = iwfr + len + 2 - lw;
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
            putBack(is, newref);
        }
    }
    return true;
}

// Merges `is` (count ir) into an indistinguishable variable at the head of
// list ir, or puts it at the head of that list.
void Pivot::putBack(mfint is, mfint newref) {
    mfint js = cmin != 0 && ir <= thresh ? findTwin(is, ir, newref) : 0;
    if (js != 0) {
        ipe(js) = 0;
        nv(is) += nv(js);
        nv(js) = 0;
        mark(js) = -1;
        leaves(js);
        replace(js, is, ir);
        count(is) = ir;
        father(js) = -leaf(is);
        leaf(is) = leaf(js);
        lrow(js) = -is;
        return;
    }
    count(is) = ir;
    insert(is, ir);
    if (ir < minr) minr = ir;
    if (nv(is) > 0 && ir < minf) minf = ir;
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

}  // namespace mfpivot

using mfpivot::One;
using mfpivot::Pivot;
using mfpivot::absv;


mfint mfthresh(mfint n) {
    float s = std::sqrt(static_cast<float>(n));
    return s < 3.0f ? 3 : static_cast<mfint>(s);
}

namespace {
// Words of the search summaries in mfhd's workspace; the absorption
// witnesses (n + 1 32-bit entries, in n + 1 words) follow them.
mfint summarySpace(mfint n, mfint lw) {
    return mfpivot::kNodeArrays * (n + 1) + (3 * (lw > 0 ? lw : 0) + 1) / 2;  // three 32-bit arrays of lw
}
}  // namespace

mfint mfhdSpace(mfint n, mfint lw) { return summarySpace(n, lw) + n + 1; }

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
    // A search limited to a few dozen rows walks them faster than the
    // summaries can be kept; the summaries serve the longer searches.
    if (xw != nullptr && s.mrows > mfpivot::kPlainRows && N <= mfpivot::kTreapMaxN &&
        *lw <= mfpivot::kTreapMaxN)
        s.setup(xw);
    if (xw != nullptr && N <= mfpivot::kTreapMaxN) {
        s.witness = reinterpret_cast<std::int32_t*>(xw + summarySpace(N, *lw));
        std::fill(s.witness, s.witness + N + 1, std::int32_t(0));
    }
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
    if (s.rank < N) IS(MFA_IS_STATUS) += MFA_WARN_DEFICIENT;
    IS(MFA_IS_UNELIMINATED) = N - s.rank;
    IS(MFA_IS_COMPRESSIONS) = s.ncmp;
    *iwfr = s.iwfr;
}
