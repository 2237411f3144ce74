// mmdupd, mmdupdw: external degree update after a stage of the multiple minimum
// degree ordering, with merging of indistinguishable two-entry nodes.
#include <cassert>
#include <cstdint>

#include "base1.h"
#include "mmdlong.h"
#include "ordering.h"

namespace {

using ldlord::Base1;
using ldlord::forEachInElement;
using ldlord::prefetch;

// Reach of element e beyond the nodes marked t or above: every entry x of
// its list (links followed) with stamp(x) < t gets stamp t; returns the
// total group size of those entries.  A list holds each node once, so the
// order in which its entries are marked does not matter.  stamp and grpsize
// are 0-based, adj 1-based (adj[i] = adjind(i)), adjptr 1-based.
int reach(int e, const int* adjptr, const int* adj, int* stamp, const int* grpsize, int t) {
    int add = 0;
    for (;;) {
        const int jstop = adjptr[e + 1] - 1;
        int j = adjptr[e];
        ldlord::prefetchNextStorage(adjptr, adj, j, jstop);
        for (; j <= jstop; ++j) {
            const int x = adj[j];
            if (x <= 0) break;
            const int sx = stamp[x - 1];
            const int fresh = sx < t;
            stamp[x - 1] = fresh ? t : sx;
            // (a mask, not a branch: fresh is unpredictable)
            add += grpsize[x - 1] & -fresh;
        }
        if (j > jstop || adj[j] == 0) return add;
        e = -adj[j];
    }
}

// The views of one mmdupd call, shared by its steps.
struct UpdViews {
    Base1<const int> adjptr;
    Base1<int> adjind, deghead, degnext, degprev, grpsize, chain, stamp;
};

// Before elmnt's nodes are updated: every boundary node of elmnt gets mark; deg0 =
// total size of the boundary; waiting boundary nodes are queued through
// chain: q2head those whose list holds two entries, qxhead the others.
inline void queueBoundary(const UpdViews& g, int elmnt, int mark, int& q2head, int& qxhead,
                          int& deg0) {
    const Base1<int>& grpsize = g.grpsize;
    const Base1<int>& stamp = g.stamp;
    const Base1<int>& degprev = g.degprev;
    const Base1<int>& degnext = g.degnext;
    const Base1<int>& chain = g.chain;
    const int* const adj = g.adjind.data() - 1;
    // The fields read here of the node four entries on are asked for early,
    // and the list start of each waiting node for its update.
    auto early = [&](int z) {
        prefetch(&grpsize(z));
        prefetch(&stamp(z));
        prefetch(&degprev(z));
        prefetch(&degnext(z));
        prefetch(&g.adjptr(z));
    };
    ldlord::forEachInElementAhead<4>(elmnt, g.adjptr, g.adjind, [&](int enode) {
        if (grpsize(enode) == 0) return;
        deg0 += grpsize(enode);
        stamp(enode) = mark;
        if (degprev(enode) != 0) return;
        prefetch(adj + g.adjptr(enode));
        if (degnext(enode) == 2) {
            chain(enode) = q2head;
            q2head = enode;
        } else {
            chain(enode) = qxhead;
            qxhead = enode;
        }
    }, early);
}

// The walk of a two-entry node's other element waits on a chain of loads:
// the node's list pointer, its list, the other entry's list pointer, then
// that list.  The walks of the queued two-entry nodes run one after the
// other, so each stage is started for the node as many places ahead in the
// queue as the stages left before its walk: p[3] (four places ahead) its
// list pointer, p[2] its list start, p[1] the other entry's list pointer
// and group field, p[0] the other entry's list start and last slot (which
// holds the link to the next storage).
struct TwoEntryAhead {
    int p[4];

    TwoEntryAhead(const int* chain, int head) {
        int x = head;
        for (int& q : p) q = x = x > 0 ? chain[x - 1] : 0;
    }

    // One step along the queue (chain, adjptr, adjind, degprev, degnext
    // 0-based).
    void step(const int* chain, const int* adjptr, const int* adjind, const int* degprev,
              const int* degnext, int elmnt) {
        auto other = [&](int x) {
            const int* const a = adjind + adjptr[x - 1] - 1;
            return a[0] == elmnt ? a[1] : a[0];
        };
        if (p[3] > 0) {
            prefetch(adjptr + p[3] - 1);
            prefetch(degprev + p[3] - 1);
            p[3] = chain[p[3] - 1];
        }
        if (p[2] > 0) {
            prefetch(adjind + adjptr[p[2] - 1] - 1);
            p[2] = chain[p[2] - 1];
        }
        if (p[1] > 0) {
            const int y = other(p[1]);
            if (y > 0) {
                prefetch(adjptr + y - 1);
                prefetch(degnext + y - 1);
            }
            p[1] = chain[p[1] - 1];
        }
        if (p[0] > 0) {
            const int y = other(p[0]);
            if (y > 0) {
                const int b = adjptr[y - 1];
                const int s = adjptr[y];
                prefetch(adjind + b - 1);
                prefetch(adjind + (s > b ? s - 2 : b - 1));
            }
            p[0] = chain[p[0] - 1];
        }
    }
};

// A two-entry node: list = (one entry, this stage's element); the other
// entry's reach adds to deg.  A waiting node met again (marked mtag, so in
// elmnt's boundary too) is either indistinguishable from enode (two
// entries: merge) or reaches everything enode does (outmatched).
inline int twoEntryDegree(const UpdViews& g, int enode, int elmnt, int t, int deg, int maxint) {
    const Base1<int>& adjind = g.adjind;
    const Base1<int>& grpsize = g.grpsize;
    const Base1<int>& stamp = g.stamp;
    const Base1<int>& degprev = g.degprev;
    const Base1<int>& degnext = g.degnext;
    const int istart = g.adjptr(enode);
    int nabor = adjind(istart);
    if (nabor == elmnt) nabor = adjind(istart + 1);
    if (degnext(nabor) >= 0) {
        deg += grpsize(nabor);
    } else {
        // Marking and counting are branch-free (stamp(x) becomes
        // max(stamp(x), t)); a fresh entry is neither enode (marked mtag)
        // nor merged (marked maxint).  The rare entry met before that is
        // a waiting node other than enode is merged or outmatched.
        forEachInElement(nabor, g.adjptr, adjind, [&](int x) {
            const int sx = stamp(x);
            const int fresh = sx < t;
            stamp(x) = fresh ? t : sx;
            deg += grpsize(x) & -fresh;
            if (!fresh & (degprev(x) == 0) & (x != enode) && grpsize(x) != 0) {
                if (degnext(x) == 2) {
                    grpsize(enode) += grpsize(x);
                    grpsize(x) = 0;
                    stamp(x) = maxint;
                    degnext(x) = -enode;
                    degprev(x) = -maxint;
                } else {
                    degprev(x) = -maxint;
                }
            }
        });
    }
    return deg;
}

// A long node: its reach is kept up to date (mmdlong.h): deg0 and the walk
// of the list would add up to it plus enode's own group.
inline int longDegree(const UpdViews& g, const ldlord::LongView& L, int enode, int t, int deg0) {
    const int deg = L.h(L.lng[enode - 1] - 1)[ldlord::kDeg] + g.grpsize(enode);
#ifndef NDEBUG
    // Builds with assertions walk the list (storage, then log) and its
    // elements and check the two agree.
    const Base1<const int>& adjptr = g.adjptr;
    const Base1<int>& adjind = g.adjind;
    const Base1<int>& grpsize = g.grpsize;
    const Base1<int>& stamp = g.stamp;
    const Base1<int>& degnext = g.degnext;
    int walked = deg0;
    auto visit = [&](int y) {
        if (stamp(y) >= t) return;
        stamp(y) = t;
        if (degnext(y) >= 0) {
            walked += grpsize(y);
        } else {
            forEachInElement(y, adjptr, adjind, [&](int x) {
                if (stamp(x) < t) {
                    stamp(x) = t;
                    walked += grpsize(x);
                }
            });
        }
    };
    const int istart = adjptr(enode);
    const int istop = adjptr(enode + 1) - 1;
    for (int i = istart; i <= istop; ++i)
        if (adjind(i) > 0) visit(adjind(i));
    const int* const hk = L.h(L.lng[enode - 1] - 1);
    for (int i = 0; i < hk[ldlord::kLogCount]; ++i)
        if (L.log[hk[ldlord::kLogBegin] + i] != 0) visit(L.log[hk[ldlord::kLogBegin] + i]);
    assert(walked == deg);
#else
    (void)t;
    (void)deg0;
#endif
    return deg;
}

// Any other node: everything reachable directly or through one element,
// counted once, beyond elmnt's boundary (marks mtag).  Only the element
// walks need marks.  A node entry y of enode's list lies in no element
// boundary that holds enode (two nodes met in one boundary drop each other
// from their lists, and a boundary never gains nodes), so it is neither in
// elmnt's boundary nor reached through another element of enode, and the
// list holds it once: its group size counts as it stands (0 once merged,
// whose mark maxint would skip it).  Element entries are distinct too and
// carry no mark at or above t.  Neither kind needs a mark of its own, and
// a mark below the current tag says nothing later on.
// A run of long nodes in the list (mmdlong.h) counts one per entry, unread.
inline int listDegree(const UpdViews& g, const ldlord::LongView& L, const int* adjptr_,
                      const int* adjind_, int* stamp_, const int* grpsize_, int enode, int elmnt,
                      int t, int deg) {
    const Base1<int>& adjind = g.adjind;
    const Base1<int>& degnext = g.degnext;
    const Base1<int>& grpsize = g.grpsize;
    const int istart = g.adjptr(enode);
    const int istop = g.adjptr(enode + 1) - 1;
    int rs = istop + 1, re = istop + 1;
    if (L.K > 0 && L.runOff(enode) >= 0) {
        rs = istart + L.runOff(enode);
        re = rs + L.runSize(enode);
        deg += re - rs;
#ifndef NDEBUG
        for (int i = rs; i < re; ++i)
            assert(L.lng[adjind(i) - 1] != 0 && grpsize(adjind(i)) == 1 && degnext(adjind(i)) >= 0);
#endif
    }
    // The entries before the run and after it (a zero ends the list).
    auto count = [&](int i) {
        const int y = adjind(i);
        if (y == 0) return false;
        if (degnext(y) >= 0) {
            assert(g.stamp(y) < t || grpsize(y) == 0);
            deg += grpsize(y);
        } else if (y != elmnt) {
            // (elmnt's boundary is all marked mtag already: its walk would
            // add nothing.)  Branch-free marking: stamp(x) becomes
            // max(stamp(x), t), and x's size counts when the old mark was
            // below t.
            assert(g.stamp(y) < t);
            deg += reach(y, adjptr_ - 1, adjind_ - 1, stamp_, grpsize_, t);
        }
        return true;
    };
    for (int i = istart; i < rs; ++i)
        if (!count(i)) return deg;
    for (int i = re; i <= istop; ++i)
        if (!count(i)) break;
    return deg;
}

// enode (total reach deg) enters the degree list of its group's external
// degree.
inline void insertDegree(const UpdViews& g, int enode, int deg, int* mdeg) {
    deg = deg - g.grpsize(enode) + 1;
    const int f = g.deghead(deg);
    g.degnext(enode) = f;
    g.degprev(enode) = -deg;
    if (f > 0) g.degprev(f) = enode;
    g.deghead(deg) = enode;
    if (deg < *mdeg) *mdeg = deg;
}

}  // namespace

void mmdupd(const int* ehead, const int* n, const int* adjptr_, int* adjind_, const int* delta,
            int* mdeg, int* deghead_, int* degnext_, int* degprev_, int* grpsize_, int* chain_,
            int* stamp_, const int* maxint_, int* tag) {
    mmdupdw(ehead, n, adjptr_, adjind_, delta, mdeg, deghead_, degnext_, degprev_, grpsize_,
            chain_, stamp_, maxint_, tag, nullptr);
}

void mmdupdw(const int* ehead, const int* n, const int* adjptr_, int* adjind_, const int* delta,
             int* mdeg, int* deghead_, int* degnext_, int* degprev_, int* grpsize_, int* chain_,
             int* stamp_, const int* maxint_, int* tag, int* lwork) {
    const int nn = *n;
    const ldlord::LongView L = ldlord::longView(nn, lwork);

    const UpdViews g{Base1<const int>(adjptr_, nn + 1L), Base1<int>(adjind_, adjptr_[nn] - 1L),
                     Base1<int>(deghead_, nn),           Base1<int>(degnext_, nn),
                     Base1<int>(degprev_, nn),           Base1<int>(grpsize_, nn),
                     Base1<int>(chain_, nn),             Base1<int>(stamp_, nn)};
    const int maxint = *maxint_;
    // mdeg0 bounds the number of boundary nodes of every element of the
    // stage, so tag + (nodes updated for one element) stays below mtag.
    // The sums are formed in 64 bits: tag may lie just below a ceiling near
    // the top of the int range.
    const std::int64_t mdeg0 = static_cast<std::int64_t>(*mdeg) + *delta;

    for (int elmnt = *ehead; elmnt > 0; elmnt = g.chain(elmnt)) {
        // Every boundary node of elmnt gets mark mtag, above every tag used
        // while elmnt's nodes are updated.
        std::int64_t mtag = *tag + mdeg0;
        if (mtag >= maxint) {
            *tag = 1;
            for (int v = 1; v <= nn; ++v)
                if (g.stamp(v) < maxint) g.stamp(v) = 0;
            mtag = *tag + mdeg0;
        }
        const int mark = static_cast<int>(mtag);

        int q2head = 0, qxhead = 0, deg0 = 0;
        queueBoundary(g, elmnt, mark, q2head, qxhead, deg0);

        for (int pass = 0; pass < 2; ++pass) {
            const bool two = pass == 0;
            TwoEntryAhead ahead(chain_, two ? q2head : 0);
            for (int enode = two ? q2head : qxhead; enode > 0; enode = g.chain(enode)) {
                if (two) ahead.step(chain_, adjptr_, adjind_, degprev_, degnext_, elmnt);
                if (g.degprev(enode) != 0) continue;
                const int t = ++*tag;
                int deg;
                if (two)
                    deg = twoEntryDegree(g, enode, elmnt, t, deg0, maxint);
                else if (L.K > 0 && L.lng[enode - 1] != 0)
                    deg = longDegree(g, L, enode, t, deg0);
                else
                    deg = listDegree(g, L, adjptr_, adjind_, stamp_, grpsize_, enode, elmnt, t,
                                     deg0);
                insertDegree(g, enode, deg, mdeg);
            }
        }
        *tag = mark;
    }
}
