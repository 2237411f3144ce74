// genmmd, genmmdw: multiple minimum degree ordering (driver; genmmdw with long lists).
#include <cstdint>

#include "base1.h"
#include "mmdlong.h"
#include "ordering.h"

// Node states during the ordering (degnext = invperm, degprev = perm):
//   in degree list d:        degnext = next node or 0, degprev = previous
//                            node or -d at the head, grpsize >= 1
//   waiting for an update:   degnext = 1 + entries kept in its list,
//                            degprev = 0
//   outmatched:              degprev = -maxint (update skipped)
//   merged into r:           degnext = -r, degprev = -maxint, grpsize = 0,
//                            stamp = maxint
//   element (eliminated):    degnext = -(elimination number)
// deghead(d) heads list d, whose nodes have external degree d - 1.
void genmmd(const int* n, const int* adjptr, int* adjind, int* invperm, int* perm,
            const int* delta, int* deghead_, int* grpsize_, int* chain_, int* stamp_,
            const int* maxint, int* subcount) {
    const int none = 0;
    genmmdw(n, adjptr, adjind, invperm, perm, delta, deghead_, grpsize_, chain_, stamp_, maxint,
            &none, nullptr, subcount);
}

void genmmdw(const int* n, const int* adjptr, int* adjind, int* invperm, int* perm,
             const int* delta, int* deghead_, int* grpsize_, int* chain_, int* stamp_,
             const int* maxint, const int* lworklen, int* lwork, int* subcount) {
    using ldlord::Base1;
    const int nn = *n;
    if (nn <= 0) return;
    int* const degnext_ = invperm;
    int* const degprev_ = perm;
    Base1<int> deghead(deghead_, nn), degnext(degnext_, nn), degprev(degprev_, nn),
        grpsize(grpsize_, nn),
        chain(chain_, nn), stamp(stamp_, nn);
    const int mx = *maxint;

    // The subscript count is summed in 64 bits and saturates on return.
    std::int64_t count = 0;
    auto finish = [&]() {
        *subcount = count > INT32_MAX ? INT32_MAX : static_cast<int>(count);
        mmdnum(n, perm, invperm, grpsize_);
    };
    *subcount = 0;
    mmdint(n, adjptr, adjind, deghead_, degnext_, degprev_, grpsize_, chain_, stamp_);
    // lwork holds long lists only when it can hold their header.
    if (*lworklen < 8) lwork = nullptr;
    mmdlongInit(n, adjptr, adjind, *lworklen, lwork);

    // Nodes without neighbours (list 1) are numbered first, from its head.
    int num = 1;
    for (int v = deghead(1); v > 0;) {
        const int next = degnext(v);
        stamp(v) = mx;
        degnext(v) = -num;
        ++num;
        v = next;
    }
    if (num > nn) {
        finish();
        return;
    }

    int tag = 1;
    deghead(1) = 0;
    int mdeg = 2;
    for (;;) {
        // A stage takes every representative of degree index mdeg .. mdlmt
        // not reached by an earlier elimination of the stage; the lists
        // above n are empty.
        while (mdeg <= nn && deghead(mdeg) <= 0) ++mdeg;
        if (mdeg > nn) break;  // no representative left: inconsistent graph
        const std::int64_t mdlmt = static_cast<std::int64_t>(mdeg) + *delta;
        int ehead = 0;
        for (;;) {
            const int mdnode = mdeg <= nn ? deghead(mdeg) : 0;
            if (mdnode <= 0) {
                ++mdeg;
                if (mdeg > mdlmt) break;
                continue;
            }
            const int s = degnext(mdnode);
            deghead(mdeg) = s;
            if (s > 0) degprev(s) = -mdeg;
            degnext(mdnode) = -num;
            count += static_cast<std::int64_t>(mdeg) + grpsize(mdnode) - 2;
            // The last group completes the ordering without elimination.
            if (static_cast<std::int64_t>(num) + grpsize(mdnode) > nn) {
                finish();
                return;
            }
            ++tag;
            if (tag >= mx) {
                tag = 1;
                for (int v = 1; v <= nn; ++v)
                    if (stamp(v) < mx) stamp(v) = 0;
            }
            mmdelmw(&mdnode, adjptr, adjind, deghead_, degnext_, degprev_, grpsize_, chain_,
                    stamp_, maxint, &tag, nn, lwork);
            num += grpsize(mdnode);
            chain(mdnode) = ehead;
            ehead = mdnode;
            if (*delta < 0) break;
        }
        if (num > nn) break;
        mmdupdw(&ehead, n, adjptr, adjind, delta, &mdeg, deghead_, degnext_, degprev_, grpsize_,
                chain_, stamp_, maxint, &tag, lwork);
    }
    finish();
}
