// mmdlong.h: long node lists of the minimum degree ordering, kept with
// slot positions so that an elimination drops their stale entries without
// scanning them.
//
// A node whose list is far longer than the average (a dense row) lies in the
// boundary of most new elements; each such elimination removes a handful of
// entries from its list and appends the new element.  Instead of compacting
// the whole list each time, a long list keeps its first entries (nodes) in
// place in its storage, a dropped one becoming the gap value kGap, and the
// elements appended since in a log of their own, in order (a dropped one
// becoming 0).  pos(x) records where every entry x is, so the entries to
// drop (the eliminated node, the absorbed elements, the other boundary
// nodes) are found from the short side.  The compacted list of the plain
// method is always the storage's entries followed by the log's: each
// compaction keeps the order, and an appended element goes after every
// entry kept.
//
// A full log is compacted (it has room for twice the storage, so that
// happens at most once per storage length of appends).  A long list leaves
// long mode (written back in order into its storage, plain from then on)
// when its node is eliminated or when few entries remain; nodes enter long
// mode only at the start.
//
// The external degree of a long node is kept up to date as well: reach
// holds, for every node x, one bit per long list telling whether x is
// reached from the list's owner (directly or through one element), and
// hdr's deg field the total group size of the owner's reach.  An
// elimination adds its boundary to the reach of each long node in it and
// takes away the eliminated group; merging indistinguishable nodes moves
// group size inside every reach.  The degree update then reads deg instead
// of walking the long list and its elements.
//
// Workspace lwork [lworklen] (0-based ints), set up by mmdlongInit:
//   lwork[0], lwork[1]    K, the number of long lists; W = ceil(K / 64)
//   reach = lwork + 8     [n * W] 64-bit words: bit k of word
//                               reach[(x - 1) * W + k / 64] for list k
//   cur   = reach + n * W [W] words: the long lists met in one elimination
//   lng   = cur + W       [n]   k + 1 for the owner of long list k, else 0
//   hdr   = lng + n       [K * kHdr] per list: owner, log count (used log
//                               entries), live (entries), pair begin, pair
//                               count, next (link of the lists met in one
//                               elimination), deg, log begin, log capacity
//   pos   = hdr + K * kHdr [n * K] pos[(x - 1) * K + k] = slot of x in list
//                               k's storage, -(i + 1) for log entry i, 0
//                               when x is not in the list (the places of one
//                               node side by side: an elimination drops a
//                               node from several lists at once)
//   pair  = pos + K * n   [K * K] for each list, the long nodes that are
//                               node entries of it (pairs of long
//                               neighbours: the one kind of entry neither
//                               side scans)
//   run   = pair + K * K  [2n] per node x: run[2(x-1)] = offset from the
//                               start of x's storage of its run (below),
//                               -1 when it has none; run[2(x-1)+1] = its
//                               length, negated for a run kept apart
//   log   = run + 2n      for each list, 2 * (storage length) + 16 ints
//
// A run is the longest stretch of consecutive long nodes in an ordinary
// node's list at the start (when at least kRunMin long).  When the long
// nodes of a list (kRunApartMin or more) are spread over it (dense rows
// numbered anywhere) and its node entries increase (the host's sorted
// columns), they are gathered instead into one run kept apart: the list is
// stored as its other node entries, then the run, then the elements, each
// part in the order of the plain list, which is the node entries of the
// first two parts merged by number, then the elements.  A node entry is
// never added, so both parts stay increasing and the run stays between the
// nodes and the elements; the plain order is merged back (mergeRunApart)
// when the node is eliminated and when its run is given up.  A node list only
// ever loses entries (the kept ones close up, elements go after them), so a
// run stays one stretch, moved as a whole by the list's compaction when no
// long node can have been met and counted by the degree update without
// being read.  Every entry of a run is a long node of group size 1: a long
// node gains group size only as a two-entry node or by its elimination,
// and it leaves long mode before either (kLongKeep > 2); its elimination or
// merge drops it from the runs (the lists holding it are in that boundary),
// and when its list leaves long mode the runs of its node entries are
// given up (their entries stay, as plain entries).
#ifndef LDLBOX_ORDERING_MMDLONG_H
#define LDLBOX_ORDERING_MMDLONG_H

#include <algorithm>
#include <cstdint>

namespace ldlord {

constexpr int kGap = -1;
constexpr int kHdr = 9;
enum {
    kOwner = 0,
    kLogCount = 1,
    kLive = 2,
    kPairBegin = 3,
    kPairCount = 4,
    kNext = 5,
    kDeg = 6,
    kLogBegin = 7,
    kLogCap = 8
};
// A list leaves long mode when fewer entries than this remain.
constexpr int kLongKeep = 16;
// Shortest run of long nodes an ordinary list keeps as one.
constexpr int kRunMin = 4;
// Fewest long nodes spread over an ordinary list that it gathers into a run
// kept apart (fewer save less than merging the list back costs).
constexpr int kRunApartMin = 16;

struct LongView {
    int n = 0, K = 0, W = 0;
    std::uint64_t* reach = nullptr;
    std::uint64_t* cur = nullptr;
    int* lng = nullptr;
    int* hdr = nullptr;
    int* pos = nullptr;
    int* pair = nullptr;
    int* run = nullptr;
    int* log = nullptr;
    // Header of long list k (kHdr ints: kOwner .. kLogCap).
    int* h(int k) const { return hdr + static_cast<std::int64_t>(k) * kHdr; }
    // Slot of node x (1-based) in long list k.
    int& at(int k, int x) const { return pos[static_cast<std::int64_t>(x - 1) * K + k]; }
    // Reach bits of node x (1-based, W words): bit k set when long list k's
    // owner reaches x.
    std::uint64_t* r(int x) const { return reach + static_cast<std::int64_t>(x - 1) * W; }
    // Run of node x (1-based): offset (-1: none) and length.
    int& runOff(int x) const { return run[2 * static_cast<std::int64_t>(x - 1)]; }
    int& runLen(int x) const { return run[2 * static_cast<std::int64_t>(x - 1) + 1]; }
    // Entries of x's run (0: none) and whether it is kept apart.
    int runSize(int x) const { return runLen(x) < 0 ? -runLen(x) : runLen(x); }
    bool runApart(int x) const { return runLen(x) < 0; }
};

// Ints of the workspace for k long lists of n nodes whose storages hold
// `slots` entries in all.
inline std::int64_t longLength(std::int64_t n, std::int64_t k, std::int64_t slots) {
    const std::int64_t w = (k + 63) / 64;
    return 8 + 2 * (n + 1) * w + n + k * kHdr + k * n + k * k + 2 * n + 2 * slots + 16 * k;
}

// View of a workspace set up by mmdlongInit; K = 0 when lwork is null.
inline LongView longView(int n, int* lwork) {
    LongView v;
    if (!lwork || lwork[0] <= 0) return v;
    v.n = n;
    v.K = lwork[0];
    v.W = lwork[1];
    v.reach = reinterpret_cast<std::uint64_t*>(lwork + 8);
    v.cur = v.reach + static_cast<std::int64_t>(n) * v.W;
    v.lng = reinterpret_cast<int*>(v.cur + v.W);
    v.hdr = v.lng + n;
    v.pos = v.hdr + static_cast<std::int64_t>(v.K) * kHdr;
    v.pair = v.pos + static_cast<std::int64_t>(v.K) * n;
    v.run = v.pair + static_cast<std::int64_t>(v.K) * v.K;
    v.log = v.run + 2 * static_cast<std::int64_t>(n);
    return v;
}

// adj = adjind as a 1-based array (adj[i] = adjind(i)).
// Drops entry x from long list k if it is there.
inline void longDrop(const LongView& L, int k, int x, int* adj) {
    int& s = L.at(k, x);
    if (s == 0) return;
    if (s > 0)
        adj[s] = kGap;
    else
        L.log[L.h(k)[kLogBegin] - s - 1] = 0;
    s = 0;
    --L.h(k)[kLive];
}

// Appends element e to long list k.
inline void longAppend(const LongView& L, int k, int e) {
    int* const hk = L.h(k);
    int* const log = L.log + hk[kLogBegin];
    if (hk[kLogCount] == hk[kLogCap]) {
        int w = 0;
        for (int i = 0; i < hk[kLogCount]; ++i) {
            const int y = log[i];
            if (y != 0) {
                log[w] = y;
                L.at(k, y) = -(w + 1);
                ++w;
            }
        }
        hk[kLogCount] = w;
    }
    const int i = hk[kLogCount]++;
    log[i] = e;
    L.at(k, e) = -(i + 1);
    ++hk[kLive];
}

// Writes long list k back into its storage start..stop as a plain list
// (storage entries, then log entries, a 0 after them if a slot is left);
// the list leaves long mode.
inline void longPlain(const LongView& L, int k, int start, int stop, int* adj) {
    int* const hk = L.h(k);
    int w = start;
    for (int i = start; i <= stop; ++i) {
        const int y = adj[i];
        if (y == 0) break;
        if (y > 0) adj[w++] = y;
    }
    const int* const log = L.log + hk[kLogBegin];
    for (int i = 0; i < hk[kLogCount]; ++i)
        if (log[i] != 0) adj[w++] = log[i];
    if (w <= stop) adj[w] = 0;
    L.lng[hk[kOwner] - 1] = 0;
}

// Entries held at a time by the stable partition and the merge below.
constexpr int kRunPiece = 256;

// Moves the long nodes (lng 0-based, nonzero for a long node) of
// list[s..e) after the other entries, each kind keeping its order (a stable
// partition, kRunPiece long entries at a time); returns the number of the
// others.
inline int partitionRunApart(int* list, int s, int e, const int* lng) {
    int buf[kRunPiece];
    int others = s;  // list[s..others) others, list[others..i) long nodes
    for (int i = s; i < e;) {
        const int piece = i;
        int w = i, c = 0;
        for (; i < e && c < kRunPiece; ++i) {
            const int y = list[i];
            if (lng[y - 1] != 0)
                buf[c++] = y;
            else
                list[w++] = y;
        }
        const int pieceOthers = w - piece;
        for (int t = 0; t < c; ++t) list[w++] = buf[t];
        std::rotate(list + others, list + piece, list + piece + pieceOthers);
        others += pieceOthers;
    }
    return others - s;
}

// Merges the increasing list[s..m) and list[m..e) into one increasing
// stretch list[s..e), in place (kRunPiece entries of the second at a time).
inline void mergeRunApart(int* list, int s, int m, int e) {
    int buf[kRunPiece];
    while (m < e) {
        const int c = e - m < kRunPiece ? e - m : kRunPiece;
        for (int t = 0; t < c; ++t) buf[t] = list[m + t];
        // Backward: the slot written is never below the next one read.
        int i = m, j = c, w = m + c;
        while (j > 0) {
            if (i > s && list[i - 1] > buf[j - 1])
                list[--w] = list[--i];
            else
                list[--w] = buf[--j];
        }
        m += c;
    }
}

// x's list (storage from start, list 1-based) back in plain order when its
// run is kept apart; the run is given up.
inline void runToPlain(const LongView& L, int x, int start, int* list) {
    if (L.runOff(x) >= 0 && L.runApart(x)) {
        const int m = start + L.runOff(x);
        mergeRunApart(list, start, m, m + L.runSize(x));
    }
    L.runOff(x) = -1;
    L.runLen(x) = 0;
}

// Asks for the cache line of *p ahead of its use; nothing else changes.
// (On x86-64 the instruction is written out: GCC takes a routine whose only
// effect is __builtin_prefetch for one without effect and drops the calls
// to it.)
inline void prefetch(const void* p) {
#if defined(__GNUC__) && defined(__x86_64__)
    asm volatile("prefetcht0 %0" : : "m"(*static_cast<const char*>(p)));
#elif defined(__GNUC__)
    __builtin_prefetch(p);
#else
    (void)p;
#endif
}

// The link to the next storage of an element list, when there is one, is
// the last slot of the storage (mmdelm writes it there), so it can be read
// as soon as the walk enters the storage: the first and last slots of the
// next storage (adj 1-based: adj[i] = adjind(i)) are asked for while this
// one is walked, and a walk of many short storages does not wait on each
// list start in turn.  A stale link past the list's end only costs a load.
inline void prefetchNextStorage(const int* adjptr, const int* adj, int start, int stop) {
    if (start > stop) return;
    const int l = adj[stop];
    if (l >= 0) return;
    const int b = adjptr[-l];
    const int s = adjptr[-l + 1];
    prefetch(adj + b);
    prefetch(adj + (s > b ? s - 1 : b));
}

// Calls visit(x) for every entry x > 0 of element e's list, following the
// links -e' into continuation storages; the list ends at a 0 or at the end
// of a storage without link.  adjptr and adjind are 1-based views.  With
// Ahead > 0, ahead(z) is called first for the entry z > 0 Ahead slots
// further on in the same storage, if any (to ask for its data early).
template <int Ahead, class Ptr, class Ind, class Visit, class Early>
inline void forEachInElementAhead(int e, const Ptr& adjptr, const Ind& adjind, Visit visit,
                                  Early ahead) {
    const int* const ptr = adjptr.data() - 1;
    const int* const adj = adjind.data() - 1;
    int link = e;
    for (;;) {
        const int jstart = adjptr(link);
        const int jstop = adjptr(link + 1) - 1;
        prefetchNextStorage(ptr, adj, jstart, jstop);
        int next = 0;
        for (int j = jstart; j <= jstop; ++j) {
            const int x = adjind(j);
            if (x < 0) {
                next = -x;
                break;
            }
            if (x == 0) break;
            if constexpr (Ahead > 0) {
                if (j + Ahead <= jstop && adj[j + Ahead] > 0) ahead(adj[j + Ahead]);
            }
            visit(x);
        }
        if (next == 0) return;
        link = next;
    }
}

template <class Ptr, class Ind, class Visit>
inline void forEachInElement(int e, const Ptr& adjptr, const Ind& adjind, Visit visit) {
    forEachInElementAhead<0>(e, adjptr, adjind, visit, [](int) {});
}

}  // namespace ldlord

// Sets up the long lists of the graph (adjptr, adjind) of n nodes in lwork
// [lworklen]: nodes whose list is much longer than the average, as many as
// the workspace holds (none when it is too short).
// mmdupd with the long lists of lwork (null: none).
void mmdupdw(const int* ehead, const int* n, const int* adjptr, int* adjind, const int* delta,
             int* mdeg, int* deghead, int* degnext, int* degprev, int* grpsize, int* chain,
             int* stamp, const int* maxint, int* tag, int* lwork);

// mmdelm with the long lists of lwork (set up by mmdlongInit for the n
// nodes; null: none).
void mmdelmw(const int* mdnode, const int* adjptr, int* adjind, int* deghead, int* degnext,
             int* degprev, int* grpsize, int* chain, int* stamp, const int* maxint, int* tag,
             int n, int* lwork);

// Length of the workspace mmdlongInit fills for the graph, at most budget;
// 0 when no list qualifies or none fits.
int mmdlongLength(const int* n, const int* adjptr, std::int64_t budget);

// Chooses the long lists of the graph and fills lwork (lworklen ints) with
// their headers, bit sets, slots and the runs of the other lists (runs kept
// apart reorder those lists in adjind); lwork[0] = 0 when none is kept.
void mmdlongInit(const int* n, const int* adjptr, int* adjind, int lworklen, int* lwork);

#endif
