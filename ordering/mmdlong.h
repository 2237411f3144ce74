// mmdlong.h: long node lists of the minimum degree ordering, kept with
// slot positions so that an elimination drops their stale entries without
// scanning them.
//
// A node whose list is far longer than the average (a dense row) lies in the
// boundary of most new elements; each such elimination removes a handful of
// entries from its list and appends the new element.  Instead of compacting
// the whole list each time, a long list keeps its entries in place: a
// dropped entry becomes the gap value kGap, the new element is appended
// after the last used slot, and pos(x) records the slot of every entry x, so
// the entries to drop (the eliminated node, the absorbed elements, the other
// boundary nodes) are found from the short side.  The sequence of entries
// (gaps skipped) is exactly the compacted list of the plain method.
//
// Readers of a long list skip gaps.  A long list is squeezed (gaps removed,
// order kept) when it runs out of slots or the gaps outnumber its entries,
// and it leaves long mode (squeezed, plain from then on) when its node is
// eliminated or when few entries remain; nodes enter long mode only at the
// start.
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
//   hdr   = lng + n       [K * kHdr] per list: owner, end (first unused
//                               slot), live (entries), pair begin, pair
//                               count, next (link of the lists met in one
//                               elimination), deg
//   pos   = hdr + K * kHdr [n * K] pos[(x - 1) * K + k] = slot of x in list
//                               k, 0 when x is not in it (the slots of one
//                               node side by side: an elimination drops a
//                               node from several lists at once)
//   pair  = pos + K * n   for each list, the long nodes that are node
//                               entries of it (pairs of long neighbours: the
//                               one kind of entry neither side scans)
#ifndef LDLBOX_ORDERING_MMDLONG_H
#define LDLBOX_ORDERING_MMDLONG_H

#include <cstdint>

namespace ldlord {

constexpr int kGap = -1;
constexpr int kHdr = 7;
enum { kOwner = 0, kEnd = 1, kLive = 2, kPairBegin = 3, kPairCount = 4, kNext = 5, kDeg = 6 };
// A list leaves long mode when fewer entries than this remain.
constexpr int kLongKeep = 16;

struct LongView {
    int n = 0, K = 0, W = 0;
    std::uint64_t* reach = nullptr;
    std::uint64_t* cur = nullptr;
    int* lng = nullptr;
    int* hdr = nullptr;
    int* pos = nullptr;
    int* pair = nullptr;
    int* h(int k) const { return hdr + static_cast<std::int64_t>(k) * kHdr; }
    // Slot of node x (1-based) in long list k.
    int& at(int k, int x) const { return pos[static_cast<std::int64_t>(x - 1) * K + k]; }
    std::uint64_t* r(int x) const { return reach + static_cast<std::int64_t>(x - 1) * W; }
};

// Ints of the workspace for k long lists of n nodes.
inline std::int64_t longLength(std::int64_t n, std::int64_t k) {
    const std::int64_t w = (k + 63) / 64;
    return 8 + 2 * (n + 1) * w + n + k * kHdr + k * n + k * k;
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
    return v;
}

// adj = adjind as a 1-based array (adj[i] = adjind(i)).
// Drops entry x from long list k if it is there.
inline void longDrop(const LongView& L, int k, int x, int* adj) {
    int& s = L.at(k, x);
    if (s == 0) return;
    adj[s] = kGap;
    s = 0;
    --L.h(k)[kLive];
}

// Moves the entries of long list k (storage start..stop) to its first slots,
// in order, and ends the list with a 0 if a slot is left.
inline void longSqueeze(const LongView& L, int k, int start, int stop, int* adj) {
    int* const hk = L.h(k);
    int w = start;
    for (int i = start; i < hk[kEnd]; ++i) {
        const int y = adj[i];
        if (y > 0) {
            adj[w] = y;
            L.at(k, y) = w;
            ++w;
        }
    }
    hk[kEnd] = w;
    if (w <= stop) adj[w] = 0;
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

void mmdlongInit(const int* n, const int* adjptr, const int* adjind, int lworklen, int* lwork);

#endif
