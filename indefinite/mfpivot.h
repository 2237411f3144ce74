// mfpivot.h: the state of one automatic pivot selection (mfhd) and the
// routines of its steps; private to mfpivot.cpp (the steps and the public
// routines) and mfsearch.cpp (the pivot search and its row summaries).
#ifndef LDLBOX_INDEFINITE_MFPIVOT_H
#define LDLBOX_INDEFINITE_MFPIVOT_H

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>

#include "mfanalyse.h"
#include "mfview.h"

namespace mfpivot {

using mfview::One;
using mfview::Zero;

// |x|.
inline mfint absv(mfint x) { return x < 0 ? -x : x; }

// The float whose bits a word holds (the low 32 bits), and back: summary
// costs are kept as words in the integer workspace.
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

// The treap nodes: kTreapFields 32-bit fields per node, interleaved (one
// 64-byte line per node), in the first kTreapWords (n+1)-word arrays of the
// search workspace; then kNodeArrays - kTreapWords arrays of n+1 words, then
// three 32-bit arrays of lw.  The summaries are kept only when n and lw fit the fields.
constexpr mfint kTreapFields = 16;
constexpr mfint kTreapWords = kTreapFields / 2;
constexpr mfint kNodeArrays = kTreapWords + 12;
constexpr mfint kByteFlags = 7;  // byte arrays in the last (n+1)-word array
constexpr mfint kTreapMaxN = 0x3fffffff;
// A 2x2 search limited (ICNTL(4)) to at most this many rows runs plain.
constexpr mfint kPlainRows = 64;
// Variable lists longer than this keep absorption witnesses for the
// elements they meet.
constexpr mfint kWitnessList = 32;

// A flag per row, one byte each (the flags read at random stay in cache).
struct Bytes {
    std::uint8_t* p = nullptr;
    std::uint8_t& operator()(mfint x) const { return p[x]; }
};

// One field of the interleaved treap nodes: f(x) is field `field` of node x.
struct Field {
    std::int32_t* base = nullptr;
    std::int32_t& operator()(mfint x) const { return base[kTreapFields * x]; }
};
// The float whose bits a 32-bit treap field holds.
inline float asFloat32(std::int32_t b) {
    float f;
    std::memcpy(&f, &b, sizeof f);
    return f;
}

// Everything one mfhd call works on, addressed 1-based.
//
// State (all 1..n unless said otherwise), of one mfhd call (mfvd uses the same):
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
    // what the summaries depend on is tracked from the first 2x2 walk on
    bool tracking = false;
    // treap per list: links, priority, subtree size, positive variables,
    // stoppers and lowest cost (float bits); the root of list r in root(r).
    // stale(x): the subtree counts of x wait for a pull (then so do those
    // of every ancestor); they are brought up to date before a search
    // reads them (pullStale), once over the union of the changed paths.
    Field tl, tr, tp, pri, sz, npos, nstop, mincost;
    Field stale;
    // summary of a row: valid, stopper found, its cost (float bits) and
    // partner; lst(v) the list v is in (0: none)
    Field valid, stop, cost, cand, lst;
    Zero<mfint> root{nullptr};
    // rows of list r whose summary is out of date: dhead(r), dnext, dprev;
    // indexed(r): list r has its treap (built when first searched for 2x2)
    Field dnext, dprev;
    // ops(r): treap updates of list r since its last 2x2 walk; a list
    // updated more often than it has rows (rows(r)) loses its treap (built
    // again when next walked), so lists that no longer get walked cost nothing
    Zero<mfint> dhead{nullptr}, indexed{nullptr}, ops{nullptr}, rows{nullptr};
    // watched(x): x is in a treap with a valid summary, the test every
    // invalidation makes first, kept apart from the nodes
    Bytes watched;
    // marker of the summary scans; read flags (direct, through an element,
    // element read through); initial neighbours r0i(r0p(v) .. + r0n(v) - 1)
    Zero<mfint> smark{nullptr}, r0p{nullptr}, r0n{nullptr};
    Bytes fdirect, felem, fvia;
    // elements holding a variable: ihead(v), then inext(q) over the list
    // positions q of element iel(q); changed variables chg(1..nchg)
    Zero<mfint> ihead{nullptr}, chg{nullptr};
    Bytes chgf;
    // marks written with a value beyond -1..2 since the last reset: the
    // reset (mfzd) need only look at them, rmark(v) set for those in
    // rlist(1..nreset)
    Zero<mfint> rlist{nullptr};
    Bytes rmark;
    // gone(v): v was eliminated or merged (for good; its mark is negative)
    Bytes gone;
    // Records that v leaves the lists for good (with the summaries only).
    void leaves(mfint v) {
        if (fast) gone(v) = 1;
    }
    mfint nreset = 0;
    // (32-bit: positions of the graph area and variables, with lw and n
    // below kTreapMaxN)
    One<std::int32_t> inext{nullptr}, iel{nullptr}, r0i{nullptr};
    mfint stick = 0, nchg = 0;
    std::uint64_t seed = 0x9e3779b97f4a7c15ull;

    // Views of mfhd's arrays; the workspace is carved later by setup.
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
        if (tracking && !rmark(v)) {
            rmark(v) = 1;
            rlist(++nreset) = v;
        }
    }
    // mfzd; while tracking, every mark outside rlist already holds 3n, -3n
    // or a value in -1..2.
    void reset();
    // Takes the next marker value (nflg counts down), resetting the marks
    // when the values run low.
    void tick() {
        if (nflg <= 4) reset();
        nflg -= 1;
    }
    // k ticks in a row with no other use of the marker in between.
    void advance(mfint k);

    // Range [lo, hi] of the element list at ipe(e) that holds the variables
    // of parts a..b (1 <= a <= b <= 3).
    void parts(mfint e, mfint a, mfint b, mfint& lo, mfint& hi) const {
        mfElementParts(ipe, iw, e, a, b, lo, hi);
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
    void attach(mfint e, mfint m);

    // Stable partition of perm(lo..hi-1): variables with mark 2 first.
    // In place by rotations (no scratch), O(k log k); returns the split.
    mfint stablePartition(mfint lo, mfint hi);

    // Room for `need` words at iwfr (iwfr + need >= lw lacks room); compresses
    // once when short.  False when still short.
    bool room(mfint need);

    // ---- row-count lists ----------------------------------------------
    // Puts v at the head of list rr (and into its treap when it has one).
    void insert(mfint v, mfint rr) {
        mfint nx = node(rr);
        father(v) = nx;
        if (nx > 0) lrow(nx) = v;
        lrow(v) = 0;
        node(rr) = v;
        if (tracking && indexed(rr)) treapInsertHead(v, rr);
    }
    // Takes v out of list rr (and out of its treap).
    void remove(mfint v, mfint rr) {
        mfint nx = father(v), pv = lrow(v);
        if (pv == 0)
            node(rr) = nx;
        else
            father(pv) = nx;
        if (nx > 0) lrow(nx) = pv;
        // only the rows of a list with a treap can be in one
        if (tracking && indexed(rr)) treapRemove(v);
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
        if (tracking && indexed(rr)) treapReplace(js, is);
    }

    // ---- treap of the summaries ----------------------------------------
    // Next treap priority (xorshift), 31 bits.
    std::int32_t random() {
        seed ^= seed << 13;
        seed ^= seed >> 7;
        seed ^= seed << 17;
        return static_cast<std::int32_t>(seed >> 33);
    }
    // Recomputes the subtree counts and lowest cost of node x from its
    // children.
    void pull(mfint x) {
        const mfint a = tl(x), b = tr(x);
        sz(x) = 1 + sz(a) + sz(b);
        npos(x) = (nv(x) > 0 ? 1 : 0) + npos(a) + npos(b);
        // the row's last summary, whether or not it is still valid: a
        // search refreshes every row of the list before it reads these
        const bool st = stop(x) != 0;
        nstop(x) = (st ? 1 : 0) + nstop(a) + nstop(b);
        float m = !st ? asFloat32(cost(x)) : kNone;
        m = std::min(m, std::min(asFloat32(mincost(a)), asFloat32(mincost(b))));
        std::memcpy(&mincost(x), &m, sizeof m);
    }
    // x and its ancestors wait for a pull.
    void markStale(mfint x) {
        for (; x != 0 && !stale(x); x = tp(x)) stale(x) = 1;
    }
    // Pulls the waiting nodes of the subtree of x, children first.
    void pullStale(mfint x);
    // Joins two treaps, all of a before all of b.
    mfint join(mfint a, mfint b);
    // Puts x on, or takes it off, the out-of-date chain of its list.
    void dirtyAdd(mfint x);
    void dirtyDel(mfint x);
    // Node x as a treap of its own in list rr, its summary out of date.
    void treapFresh(mfint x, mfint rr);
    // x joined to list rr's treap as its first row.
    void treapInsertHead(mfint x, mfint rr);
    // Builds the treap of list rr in list order, every summary out of date.
    void index(mfint rr);
    // Takes x out of its list's treap.
    void treapRemove(mfint x);
    // Refreshes every out-of-date row of list rr, then the subtree counts
    // once over the union of their paths to the root.
    void refreshAll(mfint rr);
    // Counts an update of list rr's treap; drops the treap (unindex) when
    // the updates since the list's last walk outnumber its rows.
    void counted(mfint rr);
    // Drops list rr's treap.
    void unindex(mfint rr);
    // `is` takes js's node in its list's treap.
    void treapReplace(mfint js, mfint is);
    // The subtree counts above x stay as they were until x is refreshed:
    // only the searches read them, after refreshing every row of the list.
    void invalidate(mfint x) {
        if (x < 1 || x > n || !watched(x)) return;
        watched(x) = 0;
        valid(x) = 0;
        dirtyAdd(x);
    }
    // The first variable with nv > 0 in list order, 0 if none.
    mfint firstPositive(mfint t) const;
    // The first row with a stopper and its position in the list.
    mfint firstStopper(mfint t, mfint& pos) const;
    // The first row whose summary has the lowest cost m of the treap t.
    mfint firstLowest(mfint t, float m) const;

    // ---- summaries and what they depend on -------------------------------
    // The 2x2 search's result for row c of list lst(c), read as the search
    // reads it; records what it read in the flags.
    void summarize(mfint c);
    // Brings the summary of row c up to date; the subtree counts above it
    // wait for a pull only when the summary changed.
    void refresh(mfint c) {
        const std::int32_t s0 = stop(c), c0 = cost(c), p0 = cand(c);
        summarize(c);
        dirtyDel(c);
        valid(c) = 1;
        watched(c) = 1;
        if (stop(c) != s0 || cost(c) != c0 || cand(c) != p0) markStale(c);
    }
    // Notes that variable u changed (once until flushChanges).
    void changed(mfint u) {
        if (!tracking || chgf(u)) return;
        chgf(u) = 1;
        chg(++nchg) = u;
    }
    // Rows that may hold u directly: its initial neighbours still alive.
    void neighboursChanged(mfint u);
    // Element e changed or died: the rows that read through it.
    void touch(mfint e);
    // Touches the live elements that hold u, dropping stale links.
    void elementsChanged(mfint u);
    // Invalidates what depends on every variable noted by changed.
    void flushChanges();
    // Links element e into the element lists of its variables.
    void linkElement(mfint e);
    // After a compression the element lists stand elsewhere.
    void relinkElements() {
        for (mfint v = 1; v <= n; ++v) ihead(v) = 0;
        for (mfint e = 1; e <= n; ++e)
            if (mark(e) <= -2 && ipe(e) > 0) linkElement(e);
    }
    // Element e died: the rows that read through it.
    void died(mfint e) {
        if (tracking) touch(e);
    }

    // Carves the workspace and records the initial neighbours (before mftd
    // drops the lists of merged variables).
    void setup(mfint* xw);
    // Before the first summary: clears the summaries' arrays, chains the
    // live elements and lists the marks a reset would change.
    void startTracking();

    // ---- the steps ---------------------------------------------------------
    // Sets up the lists: thresh, marks and every live principal in the list
    // of its initial count.
    void initialise();
    // Finds the next pivot (1x1, or a 2x2 pair), raising the threshold
    // when the choice lies above it.
    void search();
    // The walk of a list for 2x2 candidates, every row costed anew, and the
    // same walk read from the summaries.
    void scanPlain(mfint& nrows, bool& done);
    void scanSummaries(mfint& nrows, bool& done);
    // Marks the pivot eliminated (splitting an unequal 2x2 pair).
    void takePivot();
    // Gathers the variables of the pivot rows into the new element.
    void buildElement();
    // Sizes of the new element's parts and their count contributions.
    void setParts();
    // Kills the elements that lie inside the new element.
    void absorb();
    // True when element e lies inside the new element.
    template <bool Witness>
    bool absorbed(mfint e, std::int32_t* witness) const;
    // witness[e]: a variable of element e's list last found outside the new
    // element (0: none), which ends the next absorption test of e at once
    // while it stays outside; kept (with the workspace) for the elements met
    // in long variable lists, where most tests fail
    std::int32_t* witness = nullptr;
    // Recounts the rows of the new element's variables; false (istats set)
    // when the graph area is exhausted.
    bool recount(mfint* IS);
    // base plus the count of row `is` (the row rewritten when Rewrite).
    template <bool Rewrite>
    mfint countRow(mfint is, mfint base, bool bound, mfint limit, mfint& kept, mfint& nrefs);
    // A variable at the head of list rr indistinguishable from `is`, or 0.
    mfint findTwin(mfint is, mfint rr, mfint newref) const;
    // Merges `is` into a twin or puts it at the head of its count's list.
    void putBack(mfint is, mfint newref);
    // Stores the new element; false (istats set) when out of room.
    bool storeElement(mfint* IS);
    // Moves every principal with a count in (thresh, newthr] to the list of
    // its exact count (mfvd).
    void raiseThreshold(mfint newthr);
};

}  // namespace mfpivot

#endif
