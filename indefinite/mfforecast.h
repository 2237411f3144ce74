// mfforecast.h: private header of mfforecast.cpp: the element stack of
// mfmd's replay (Replay) and the optional index of its records
// (RecordIndex).
#ifndef LDLBOX_INDEFINITE_MFFORECAST_H
#define LDLBOX_INDEFINITE_MFFORECAST_H

#include <algorithm>
#include <cstdint>
#include <limits>

#include "mfcore.h"
#include "mfview.h"

namespace mfforecast {

using mfview::One;

// Symbolic replay state of mfmd on its integer area iw(1..liw).
struct Replay {
    One<mfint> iw;
    mfint liw;
    mfint istk, ptrirn, iinput = 0;
    mfint nstkac1, nstkac2;

    // An empty stack over iw(1..length) with the ne input entries at its top.
    Replay(mfint* p, mfint length, mfint ne) : iw(p, length), liw(length) {
        istk = length - ne;
        ptrirn = length - ne + 1;
        nstkac1 = nstkac2 = ne;
    }
    // Highest word of the element stack.
    mfint stackTop() const { return ptrirn - iinput - 1; }

    // Frees the record at k: popped when lowest (with a hole just above),
    // otherwise turned into a hole merged with its free neighbours.
    void freeRecord(mfint k) {
        mfint len = iw(k), top = stackTop();
        if (k == istk + 1) {
            istk += len;
            if (istk + 1 <= top && iw(istk + 1) < 0) istk += -iw(istk + 1);
            return;
        }
        mfint start = k, l = len;
        if (k + len <= top && iw(k + len) < 0) l += -iw(k + len);
        if (k - 1 > istk && iw(k - 1) < 0) {
            mfint hl = -iw(k - 1);
            start -= hl;
            l += hl;
        }
        iw(start) = -l;
        iw(start + l - 1) = -l;
    }
};

// Index of the records on mfmd's element stack, for the optional
// workspace: first(k), the earliest pivot position among the variables of
// the record at k, buckets of records by first, and the node that created
// each.  A node d then reads only the records that hold one of its pivots
// (first within d's positions) and, for absorption, those whose earliest
// variable lies in its front: any other waiting record has a variable
// outside the front and stays.  Records stand in the stack in creation
// order (newest lowest), which compaction keeps.  Every entry is a stack
// position, a pivot position or a node number, so the index is kept in
// 32-bit entries, two to a word of xw, whenever liw and n fit in them.
struct RecordIndex {
    using Entry = std::int32_t;
    mfint n = 0, nodes = 0, nlist = 0;
    One<Entry> first{nullptr}, bnext{nullptr}, bprev{nullptr}, creator{nullptr}, list{nullptr};
    One<Entry> bhead{nullptr}, ipos{nullptr}, fd{nullptr};

    // Entries for order n and stack area liw.
    static mfint entries(mfint n, mfint liw) { return 5 * liw + 3 * n + 2; }
    // Words of xw for order n and stack area liw.
    static mfint space(mfint n, mfint liw) { return (entries(n, liw) + 1) / 2; }
    // Whether every position and node number fits in an entry.
    static bool fits(mfint n, mfint liw) {
        const mfint most = std::numeric_limits<Entry>::max();
        return liw < most && n < most;
    }

    // Whether the index was built (over a workspace), else the plain walks.
    bool built() const { return first.data() != nullptr; }

    // The index over xw, buckets empty, each node's first subtree node
    // found from father; none (the plain walks) when xw is null or the
    // positions do not fit in an entry.
    RecordIndex(mfint* xw, mfint liw, mfint n_, mfint nodes_, const One<mfint>& perm,
                const One<mfint>& father)
        : n(n_), nodes(nodes_) {
        if (xw == nullptr || !fits(n_, liw)) return;
        Entry* const e = reinterpret_cast<Entry*>(xw);
        first = One<Entry>(e, liw);
        bnext = One<Entry>(e + liw, liw);
        bprev = One<Entry>(e + 2 * liw, liw);
        creator = One<Entry>(e + 3 * liw, liw);
        list = One<Entry>(e + 4 * liw, liw);
        bhead = One<Entry>(e + 5 * liw, n + 1);
        ipos = One<Entry>(e + 5 * liw + n + 1, n);
        fd = One<Entry>(e + 5 * liw + 2 * n + 1, n + 1);
        for (mfint v = 1; v <= n + 1; ++v) bhead(v) = 0;
        for (mfint k = 1; k <= n; ++k) ipos(perm(k)) = k;
        // first node of each subtree (children are numbered before fathers)
        for (mfint d = 1; d <= nodes; ++d) fd(d) = d;
        for (mfint d = 1; d <= nodes; ++d) {
            mfint f = father(d);
            if (f >= 1 && f <= nodes && fd(d) < fd(f)) fd(f) = fd(d);
        }
    }
    // Earliest pivot position among the variables of the record at k (n+1
    // when it holds none).
    mfint earliest(const One<mfint>& iw, mfint k) const {
        mfint len = iw(k), f = n + 1;
        for (mfint q = k + 3; q < k + len - 1; ++q) {
            mfint u = iw(q);
            if (u >= 1 && u <= n && ipos(u) < f) f = ipos(u);
        }
        return f;
    }
    // Files the record at k in the bucket of f, the earliest position
    // among its variables.
    void enterAt(mfint k, mfint f) {
        first(k) = f;
        if (f > n) return;
        mfint h = bhead(f);
        bnext(k) = h;
        bprev(k) = 0;
        if (h != 0) bprev(h) = k;
        bhead(f) = k;
    }
    // Takes the record at k out of its bucket.
    void leave(mfint k) {
        mfint f = first(k);
        if (f > n) return;
        mfint nx = bnext(k), pv = bprev(k);
        if (pv == 0)
            bhead(f) = nx;
        else
            bnext(pv) = nx;
        if (nx != 0) bprev(nx) = pv;
    }
    // A record node d created at k.
    void push(const One<mfint>& iw, mfint k, mfint d) { pushAt(k, d, earliest(iw, k)); }
    // The same with its earliest position f already known.
    void pushAt(mfint k, mfint d, mfint f) {
        creator(k) = d;
        enterAt(k, f);
    }
    // Record k waits for node d.
    bool waiting(mfint k, mfint d) const { return creator(k) >= fd(d) && creator(k) < d; }
    // list(1..nlist) := the records of buckets lo..hi waiting for d.
    void gather(mfint lo, mfint hi, mfint d) {
        nlist = 0;
        for (mfint f = lo; f <= hi; ++f)
            for (mfint k = bhead(f); k != 0; k = bnext(k))
                if (waiting(k, d)) list(++nlist) = k;
    }
    // Adds the records whose earliest variable is u and that wait for d.
    void gatherVariable(mfint u, mfint d) {
        for (mfint k = bhead(ipos(u)); k != 0; k = bnext(k))
            if (waiting(k, d)) list(++nlist) = k;
    }
    // Sorts list(1..nlist) by stack position and drops repeats.
    void order() {
        std::sort(list.p, list.p + nlist);
        nlist = static_cast<mfint>(std::unique(list.p, list.p + nlist) - list.p);
    }
    // Compaction moves the records: their creators are kept in stack order
    // in list, then the index is rebuilt at the new places.
    template <class Walk>
    void beforeMove(Walk walk) {
        nlist = 0;
        walk([&](mfint k) { list(++nlist) = creator(k); });
    }
    // Rebuilds the buckets at the records' new places, creators from list.
    template <class Walk>
    void afterMove(const One<mfint>& iw, Walk walk) {
        for (mfint v = 1; v <= n + 1; ++v) bhead(v) = 0;
        mfint t = 0;
        walk([&](mfint k) { push(iw, k, list(++t)); });
        nlist = 0;
    }
};

}  // namespace mfforecast

#endif
