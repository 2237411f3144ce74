// mmdelm, mmdelmw: eliminates one representative in the quotient graph of the
// multiple minimum degree ordering.
// LDLBOX_MMD_AVX2=0 on the compiler's command line keeps the plain loops.
#ifndef LDLBOX_MMD_AVX2
#if defined(__x86_64__) && defined(__GNUC__)
#define LDLBOX_MMD_AVX2 1
#else
#define LDLBOX_MMD_AVX2 0
#endif
#endif
#if LDLBOX_MMD_AVX2
#include "cpu.h"  // intrinsics, cpuHasAvx2
#endif

#include <cstdint>

#include "base1.h"
#include "mmdlong.h"
#include "ordering.h"

// Quotient-graph storage: node v owns adjind(adjptr(v) .. adjptr(v+1)-1).
// A list entry x > 0 is a node or element, 0 ends the list early, and -e
// (only in element lists) continues the list in the storage of element e.
// Marks: stamp(x) >= tag means "already met in this elimination";
// stamp(x) = maxint marks a node out for good.
namespace {
// Lists shorter than this are compacted branch-free (see below).
constexpr int kShortList = 64;
// Long lists: keep, in order, the entries before the first 0 whose mark
// is below tag; returns one past the last kept slot.  list is 1-based
// (list[i] = adjind(i)), mark = stamp as a 0-based array.
int compactLongPlain(int* list, int xstart, int xstop, const int* mark, int tag) {
    int xq = xstart;
    for (int i = xstart; i <= xstop; ++i) {
        const int y = list[i];
        if (y == 0) break;
        if (mark[y - 1] < tag) list[xq++] = y;
    }
    return xq;
}

#if LDLBOX_MMD_AVX2
// The same, eight entries at a time: a block without 0 whose entries are
// all kept moves as a whole (it stays in place until the first entry is
// dropped); any other block goes through the plain loop.  Writes land at
// slots below the next block, so nothing is overwritten before it is read.
__attribute__((target("avx2"))) int compactLongAvx2(int* list, int xstart, int xstop,
                                                     const int* mark, int tag) {
    const __m256i one = _mm256_set1_epi32(1);
    const __m256i zero = _mm256_setzero_si256();
    const __m256i tagv = _mm256_set1_epi32(tag);
    int xq = xstart;
    int i = xstart;
    for (; i + 7 <= xstop; i += 8) {
        const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(list + i));
        if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(y, zero)) != 0) break;
        const __m256i m = _mm256_i32gather_epi32(mark, _mm256_sub_epi32(y, one), 4);
        const int keep = _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpgt_epi32(tagv, m)));
        if (keep == 0xff) {
            if (xq != i) _mm256_storeu_si256(reinterpret_cast<__m256i*>(list + xq), y);
            xq += 8;
        } else {
            for (int t = i; t < i + 8; ++t) {
                const int v = list[t];
                if (mark[v - 1] < tag) list[xq++] = v;
            }
        }
    }
    for (; i <= xstop; ++i) {
        const int y = list[i];
        if (y == 0) break;
        if (mark[y - 1] < tag) list[xq++] = y;
    }
    return xq;
}
#endif

int compactLong(int* list, int xstart, int xstop, const int* mark, int tag) {
#if LDLBOX_MMD_AVX2
    if (ldlbox::cpuHasAvx2()) return compactLongAvx2(list, xstart, xstop, mark, tag);
#endif
    return compactLongPlain(list, xstart, xstop, mark, tag);
}

// The views of one mmdelm call, shared by its steps.
struct ElmViews {
    ldlord::Base1<const int> adjptr;
    ldlord::Base1<int> adjind, deghead, degnext, degprev, grpsize, chain, stamp;
};

// mdnode's own list: uneliminated neighbours are compacted to the front of
// its storage (returns rloc, the next free slot); element neighbours go on
// the absorption chain elmnt -> chain(elmnt) -> ... (reverse order of
// appearance).
inline int collectNeighbours(const ElmViews& g, int mdnode, int tag, int& elmnt) {
    const int istart = g.adjptr(mdnode);
    const int istop = g.adjptr(mdnode + 1) - 1;
    int rloc = istart;
    for (int i = istart; i <= istop; ++i) {
        const int x = g.adjind(i);
        if (x == 0) break;
        if (g.stamp(x) >= tag) continue;
        g.stamp(x) = tag;
        if (g.degnext(x) < 0) {
            g.chain(x) = elmnt;
            elmnt = x;
        } else {
            g.adjind(rloc++) = x;
        }
    }
    return rloc;
}

// Absorb each element of the chain from elmnt: its boundary nodes not yet
// met join the new list.  Writing goes on in the storage ending at rlmt,
// whose last slot is held back for the link to the next storage; an
// absorbed element's storage becomes available once the link to it is
// written, and writing in it never overtakes the reading of the lists.
inline void absorbElements(const ElmViews& g, int elmnt, int tag, int rloc, int rlmt) {
    const ldlord::Base1<const int>& adjptr = g.adjptr;
    const ldlord::Base1<int>& adjind = g.adjind;
    for (; elmnt > 0; elmnt = g.chain(elmnt)) {
        adjind(rlmt) = -elmnt;
        int link = elmnt;
        bool more = true;
        while (more) {
            more = false;
            const int jstop = adjptr(link + 1) - 1;
            for (int j = adjptr(link); j <= jstop; ++j) {
                const int x = adjind(j);
                if (x < 0) {
                    link = -x;
                    more = true;
                    break;
                }
                if (x == 0) break;
                if (g.stamp(x) >= tag || g.degnext(x) < 0) continue;
                g.stamp(x) = tag;
                while (rloc >= rlmt) {
                    const int e = -adjind(rlmt);
                    rloc = adjptr(e);
                    rlmt = adjptr(e + 1) - 1;
                }
                adjind(rloc++) = x;
            }
        }
    }
    if (rloc <= rlmt) adjind(rloc) = 0;
}

// Long lists in the new boundary are finished after the boundary's walk
// (their stale entries are found from the short side); they are chained
// through their headers from the returned head (-1: none).  The whole
// boundary joins the reach of each long node in it (the group sizes as
// they stand before the merges).
inline int chainLongBoundary(const ElmViews& g, const ldlord::LongView& L, int mdnode,
                             const int* adjptr_, const int* adjind_) {
    int longHead = -1;
    if (L.K == 0) return longHead;
    const ldlord::Base1<const int> ptr(adjptr_), ind(adjind_);
    ldlord::forEachInElement(mdnode, ptr, ind, [&](int x) {
        const int k = L.lng[x - 1] - 1;
        if (k >= 0) {
            L.h(k)[ldlord::kNext] = longHead;
            longHead = k;
        }
    });
    if (longHead < 0) return longHead;
    const int W = L.W;
    for (int w = 0; w < W; ++w) L.cur[w] = 0;
    for (int k = longHead; k >= 0; k = L.h(k)[ldlord::kNext])
        L.cur[k / 64] |= std::uint64_t{1} << (k % 64);
    ldlord::forEachInElement(mdnode, ptr, ind, [&](int x) {
        std::uint64_t* const rx = L.r(x);
        const int own = L.lng[x - 1] - 1;
        const int gs = g.grpsize(x);
        for (int w = 0; w < W; ++w) {
            std::uint64_t fresh = L.cur[w] & ~rx[w];
            if (own >= 0 && own / 64 == w) fresh &= ~(std::uint64_t{1} << (own % 64));
            rx[w] |= L.cur[w];
            while (fresh) {
                const int k = 64 * w + __builtin_ctzll(fresh);
                fresh &= fresh - 1;
                L.h(k)[ldlord::kDeg] += gs;
            }
        }
    });
    return longHead;
}

// One entry y of rnode's list in a compaction that may meet long nodes
// (list and mark 1-based): written at the next free slot xq, which advances
// when y is kept (unmarked); a dropped long node drops rnode from its list.
inline void compactEntry(const ldlord::LongView& L, int rnode, int y, int* list, const int* mark, int tag,
                         int& xq) {
    const int* const lng = L.lng - 1;
    const bool keep = mark[y] < tag;
    list[xq] = y;
    xq += keep;
    if (!keep & (lng[y] != 0)) ldlord::longDrop(L, lng[y] - 1, rnode, list);
}

// rnode's list with a run of long nodes (mmdlong.h), list and mark 1-based:
// the entries before and after the run as the short lists below (a dropped
// long entry drops rnode from its list); the run moves as a whole unless a
// long node can have been met (longMet: one is in the boundary or mdnode
// was one), when it goes entry by entry.  Updates the run; returns one past
// the last kept slot.
inline int compactWithRun(const ldlord::LongView& L, bool longMet, int rnode, int xstart,
                          int xstop, int* list, const int* mark, int tag) {
    const int rs = xstart + L.runOff(rnode);
    const int re = rs + L.runSize(rnode);
    const int first = list[xstart];
    int xq = xstart;
    auto entry = [&](int y) { compactEntry(L, rnode, y, list, mark, tag, xq); };
    for (int i = xstart; i < rs; ++i) entry(list[i]);
    const int runAt = xq;
    if (longMet) {
        for (int i = rs; i < re; ++i) entry(list[i]);
    } else {
        // (xq <= rs: the copy runs forward over slots already read.)
        if (xq != rs)
            for (int i = rs; i < re; ++i) list[xq++] = list[i];
        else
            xq = re;
    }
    const int kept = xq - runAt;
    for (int i = re; i <= xstop; ++i) {
        const int y = list[i];
        if (y == 0) break;
        entry(y);
    }
    if (xq == xstart) list[xstart] = first;
    L.runOff(rnode) = kept > 0 ? runAt - xstart : -1;
    L.runLen(rnode) = L.runApart(rnode) ? -kept : kept;
    return xq;
}

// rnode's (not long) list drops everything met in this elimination (marks
// tag or above); returns one past the last kept slot.
inline int compactBoundaryList(const ldlord::LongView& L, bool anyLong, bool longMet, int rnode,
                               int xstart, int xstop, int* adjind_, const int* stamp_, int tag) {
    int xq = xstart;
    if (L.K > 0 && L.runOff(rnode) >= 0) {
        xq = compactWithRun(L, longMet, rnode, xstart, xstop, adjind_ - 1, stamp_ - 1, tag);
    } else if (anyLong) {
        // Some boundary nodes have long lists: a dropped entry that owns
        // one (it lies in the boundary too) drops rnode from it.
        // Branch-free as below, the rare long entry aside.
        int* const list = adjind_ - 1;
        const int* const mark = stamp_ - 1;
        const int first = xstart <= xstop ? list[xstart] : 0;
        for (int i = xstart; i <= xstop; ++i) {
            const int y = list[i];
            if (y == 0) break;
            compactEntry(L, rnode, y, list, mark, tag, xq);
        }
        if (xq == xstart && xstart <= xstop) list[xstart] = first;
    } else if (xstop - xstart < kShortList) {
        // Short lists (where keeping or dropping is least predictable) are
        // compacted without a data-dependent branch: each entry is written
        // at the next free slot xq, which advances past the entries kept
        // only.  The slots before xq thus hold the kept entries in order and
        // no slot beyond xq is written; slot xq itself receives mdnode
        // afterwards, or, when nothing is kept, gets its entry back.
        int* const list = adjind_ - 1;
        const int* const mark = stamp_ - 1;
        const int first = xstart <= xstop ? list[xstart] : 0;
        for (int i = xstart; i <= xstop; ++i) {
            const int y = list[i];
            if (y == 0) break;
            list[xq] = y;
            xq += mark[y] < tag;
        }
        if (xq == xstart && xstart <= xstop) list[xstart] = first;
    } else {
        xq = compactLong(adjind_ - 1, xstart, xstop, stamp_, tag);
    }
    return xq;
}

// rnode, left with no entry but the new element, merges into mdnode.
inline void mergeInto(const ElmViews& g, int rnode, int mdnode, int maxint) {
    g.grpsize(mdnode) += g.grpsize(rnode);
    g.grpsize(rnode) = 0;
    g.stamp(rnode) = maxint;
    g.degnext(rnode) = -mdnode;
    g.degprev(rnode) = -maxint;
}

// Each boundary node rnode leaves its degree list, drops from its own list
// everything met in this elimination (mdnode, the absorbed elements, the
// other boundary nodes, merged nodes) and gets mdnode appended; one left
// with no other entry is reached only through the new element and merges
// into mdnode.  Long lists are skipped (finishLongBoundary).
inline void updateBoundary(const ElmViews& g, const ldlord::LongView& L, int mdnode, int longHead,
                           bool longMet, int* adjind_, const int* stamp_, int tag, int maxint) {
    const ldlord::Base1<const int>& adjptr = g.adjptr;
    const ldlord::Base1<int>& adjind = g.adjind;
    const int* const adj = adjind_ - 1;
    int link = mdnode;
    bool more = true;
    while (more) {
        more = false;
        const int jstop = adjptr(link + 1) - 1;
        for (int j = adjptr(link); j <= jstop; ++j) {
            const int rnode = adjind(j);
            if (rnode < 0) {
                link = -rnode;
                more = true;
                break;
            }
            if (rnode == 0) break;
            // The boundary nodes' lists and fields are scattered: the list
            // start of the node two entries on and the list pointer and
            // degree link of the one four entries on are asked for early.
            if (j + 2 <= jstop && adj[j + 2] > 0) ldlord::prefetch(adj + adjptr(adj[j + 2]));
            if (j + 4 <= jstop && adj[j + 4] > 0) {
                ldlord::prefetch(&adjptr(adj[j + 4]));
                ldlord::prefetch(&g.degprev(adj[j + 4]));
            }

            const int p = g.degprev(rnode);
            if (p != 0 && p != -maxint) {
                const int s = g.degnext(rnode);
                if (s > 0) g.degprev(s) = p;
                if (p > 0) g.degnext(p) = s;
                if (p < 0) g.deghead(-p) = s;
            }

            if (longHead >= 0 && L.lng[rnode - 1] != 0) continue;
            const int xstart = adjptr(rnode);
            const int xstop = adjptr(rnode + 1) - 1;
            int xq = compactBoundaryList(L, longHead >= 0, longMet, rnode, xstart, xstop, adjind_,
                                         stamp_, tag);
            const int nqnbrs = xq - xstart;
            if (nqnbrs > 0) {
                g.degnext(rnode) = nqnbrs + 1;
                g.degprev(rnode) = 0;
                adjind(xq++) = mdnode;
                if (xq <= xstop) adjind(xq) = 0;
            } else {
                mergeInto(g, rnode, mdnode, maxint);
            }
        }
    }
}

// Long lists of the boundary: drop mdnode, the absorbed elements and the
// long neighbours met in this elimination, then finish each as the short
// ones; the eliminated group (with everything merged into it) leaves the
// reach of the long nodes that stay.
inline void finishLongBoundary(const ElmViews& g, const ldlord::LongView& L, int mdnode,
                               int longHead, int absorbed, int* adjind_, int tag, int maxint) {
    int* const list = adjind_ - 1;
    for (int k = longHead; k >= 0; k = L.h(k)[ldlord::kNext]) {
        ldlord::longDrop(L, k, mdnode, list);
        for (int e = absorbed; e > 0; e = g.chain(e)) ldlord::longDrop(L, k, e, list);
        int* const hk = L.h(k);
        int* const pr = L.pair + hk[ldlord::kPairBegin];
        int np = hk[ldlord::kPairCount];
        for (int q = 0; q < np;) {
            const int y = pr[q];
            if (L.lng[y - 1] == 0 || g.stamp(y) >= tag) {
                if (L.lng[y - 1] != 0) ldlord::longDrop(L, k, y, list);
                pr[q] = pr[--np];
            } else {
                ++q;
            }
        }
        hk[ldlord::kPairCount] = np;
    }
    for (int k = longHead; k >= 0; k = L.h(k)[ldlord::kNext]) {
        int* const hk = L.h(k);
        const int rnode = hk[ldlord::kOwner];
        const int xstart = g.adjptr(rnode);
        const int xstop = g.adjptr(rnode + 1) - 1;
        const int nqnbrs = hk[ldlord::kLive];
        if (nqnbrs > 0) {
            g.degnext(rnode) = nqnbrs + 1;
            g.degprev(rnode) = 0;
            // mdnode goes after every entry kept: at the end of the log.
            ldlord::longAppend(L, k, mdnode);
            if (nqnbrs + 1 < ldlord::kLongKeep) {
                ldlord::longPlain(L, k, xstart, xstop, list);
                // rnode is no longer long: the runs it may lie in (those of
                // its node entries) are given up, a run kept apart merged
                // back into its list.
                for (int i = xstart; i <= xstop && list[i] != 0; ++i) {
                    const int x = list[i];
                    if (L.runApart(x) && g.degnext(x) >= 0)
                        ldlord::runToPlain(L, x, g.adjptr(x), list);
                    else
                        L.runOff(x) = -1;
                }
            }
        } else {
            L.lng[rnode - 1] = 0;
            mergeInto(g, rnode, mdnode, maxint);
        }
    }
    for (int k = longHead; k >= 0; k = L.h(k)[ldlord::kNext])
        if (L.lng[L.h(k)[ldlord::kOwner] - 1] != 0) L.h(k)[ldlord::kDeg] -= g.grpsize(mdnode);
}

}  // namespace

void mmdelm(const int* mdnode_, const int* adjptr_, int* adjind_, int* deghead_, int* degnext_,
            int* degprev_, int* grpsize_, int* chain_, int* stamp_, const int* maxint_,
            int* tag_) {
    mmdelmw(mdnode_, adjptr_, adjind_, deghead_, degnext_, degprev_, grpsize_, chain_, stamp_,
            maxint_, tag_, 0, nullptr);
}

void mmdelmw(const int* mdnode_, const int* adjptr_, int* adjind_, int* deghead_, int* degnext_,
             int* degprev_, int* grpsize_, int* chain_, int* stamp_, const int* maxint_,
             int* tag_, int n, int* lwork) {
    using ldlord::Base1;
    const ldlord::LongView L = ldlord::longView(n, lwork);
    const ElmViews g{Base1<const int>(adjptr_), Base1<int>(adjind_),  Base1<int>(deghead_),
                     Base1<int>(degnext_),      Base1<int>(degprev_), Base1<int>(grpsize_),
                     Base1<int>(chain_),        Base1<int>(stamp_)};
    const int mdnode = *mdnode_;
    const int maxint = *maxint_;
    const int tag = *tag_;

    // A long list becomes plain before it turns into an element list; the
    // runs that hold mdnode then go entry by entry (longMet).
    bool longMet = false;
    if (L.K > 0 && L.lng[mdnode - 1] != 0) {
        const int k = L.lng[mdnode - 1] - 1;
        ldlord::longPlain(L, k, g.adjptr(mdnode), g.adjptr(mdnode + 1) - 1, adjind_ - 1);
        longMet = true;
    }

    // The plain order of mdnode's list decides the order of the new
    // boundary.
    if (L.K > 0 && L.runApart(mdnode)) ldlord::runToPlain(L, mdnode, g.adjptr(mdnode), adjind_ - 1);

    g.stamp(mdnode) = tag;
    int elmnt = 0;
    const int rloc = collectNeighbours(g, mdnode, tag, elmnt);
    const int absorbed = elmnt;
    absorbElements(g, elmnt, tag, rloc, g.adjptr(mdnode + 1) - 1);
    const int longHead = chainLongBoundary(g, L, mdnode, adjptr_, adjind_);
    updateBoundary(g, L, mdnode, longHead, longMet || longHead >= 0, adjind_, stamp_, tag, maxint);
    finishLongBoundary(g, L, mdnode, longHead, absorbed, adjind_, tag, maxint);
}
