// ldlrecord.h: ldlnumeric's checks of the analysis record (Lsymb.keep,
// Lsymb.Jcn) against A, and the scratch they work in.
//
// validMatchingRecord is the check every call runs: one pass over the record
// and A's pattern.  validRecord, the entry count test and matchesRecord are
// the same conditions one by one; a caller runs them in that order when
// validMatchingRecord refuses, so that the first failing one names the fault.
#ifndef LDLBOX_ENTRY_LDLRECORD_H
#define LDLBOX_ENTRY_LDLRECORD_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

#include "mex.h"
#include "mexutil.h"
#include "mfcore.h"
#include "mffactor.h"

namespace ldlentry {

// Work arrays of the record checks, carved from the factor arrays (a, and
// iw when given) while those hold nothing yet (each a fresh zero-filled
// block; the factorization needs them later anyway), so that the checks cost
// no memory of their own and their pages are the factor's; what does not
// fit comes from mxCalloc.  Every array handed out is zero-filled; done() zeroes the
// carved words again, so that a and iw are as mxCalloc left them.
struct Scratch {
    static_assert(sizeof(double) == sizeof(mfint), "a's words hold the checks' integers");
    mfint* region[2];
    std::size_t room[2];
    std::size_t used[2] = {0, 0};
    mfint* extra[8] = {};
    int extras = 0;
    Scratch(mfint* iw, std::size_t liw, double* a, std::size_t la)
        : region{iw, static_cast<mfint*>(static_cast<void*>(a))}, room{liw, la} {}
    mfint* take(std::size_t words) {
        for (int k = 0; k < 2; ++k)
            if (room[k] - used[k] >= words) {
                mfint* p = region[k] + used[k];
                used[k] += words;
                return p;
            }
        mfint* p = allocInt64(words);
        if (extras < 8) extra[extras++] = p;  // else released with the call
        return p;
    }
    // Everything handed out is given back (zeroed, or freed).
    void done() {
        for (int k = 0; k < 2; ++k) {
            if (used[k] > 0) std::memset(static_cast<void*>(region[k]), 0, used[k] * sizeof(mfint));
            used[k] = 0;
        }
        for (int i = 0; i < extras; ++i) mxFree(extra[i]);
        extras = 0;
    }
};

// The parts of keep (5n+ne+2 entries): perm, lrow, node, (mark,) father,
// each of n entries; the count of ignored entries, the node count; map.
struct KeepParts {
    MfInts perm, lrow, node, father, map;
    mfint ignored, nodes;
    KeepParts(MfInts keep, mfint n)
        : perm(keep),
          lrow(keep + n),
          node(keep + 2 * n),
          father(keep + 4 * n),
          map(keep + (5 * n + 2)),
          ignored(keep[5 * n]),
          nodes(keep[5 * n + 1]) {}
};

// True when father(d) is in d+1..nodes+1 for every node d = 1..nodes and
// every subtree is numbered contiguously (postorder); first[d] is then the
// first node of d's subtree and size[d] its number of nodes (both nodes+2
// words, zero-filled).
inline bool postorderTree(mfint nodes, MfInts father, mfint* first, mfint* size) {
    for (mfint d = 1; d <= nodes; ++d) {
        first[d] = d;
        size[d] = 1;
    }
    for (mfint d = 1; d <= nodes; ++d) {
        const mfint f = father[d - 1];
        if (f <= d || f > nodes + 1 || first[d] != d - size[d] + 1) return false;
        if (f <= nodes) {
            if (first[d] < first[f]) first[f] = first[d];
            size[f] += size[d];
        }
    }
    return true;
}

// True when keep (5n+ne+2 entries) is a record the factorization can run
// on without reading or writing outside its arrays, and jcn fits it:
//   perm a permutation of 1..n; node values in +-(1..nodes) and
//   nondecreasing in magnitude along perm; father(d) in d+1..nodes+1 with
//   every subtree numbered contiguously (postorder); keep(5n+1) in 0..ne
//   and sum(lrow) = ne - keep(5n+1), lrow >= 0; map a permutation of 1..ne;
//   jcn(k) in 0..n, and for a kept entry (map(k) > keep(5n+1)) jcn(k) a
//   variable of the node of the entry's earlier variable or of an ancestor.
inline bool validRecord(mfint n, mfint ne, MfInts keep, MfInts jcn, Scratch& work) {
    const auto [perm, lrow, node, father, map, ignored, nodes] = KeepParts(keep, n);
    if (nodes < 1 || nodes > n || ignored < 0 || ignored > ne) return false;
    const std::size_t big = static_cast<std::size_t>(n > ne ? n : ne) + 1;
    mfint* seen = work.take(big);
    mfint* first = work.take(static_cast<std::size_t>(nodes) + 2);
    mfint* size = work.take(static_cast<std::size_t>(nodes) + 2);
    mfint* start = work.take(static_cast<std::size_t>(n) + 1);
    bool ok = true;
    for (mfint k = 0; k < n && ok; ++k) {
        const mfint v = perm[k];
        if (v < 1 || v > n || seen[v] != 0) ok = false;
        else seen[v] = 1;
    }
    mfint last = 0, total = 0;
    for (mfint k = 0; k < n && ok; ++k) {
        const mfint d = node[perm[k] - 1];
        if (d == std::numeric_limits<mfint>::min()) { ok = false; break; }
        const mfint ad = d < 0 ? -d : d;
        if (ad < 1 || ad > nodes || ad < last) ok = false;
        last = ad;
        if (lrow[k] < 0 || lrow[k] > ne) ok = false;
        else total += lrow[k];
        start[k + 1] = total;
    }
    if (ok && total != ne - ignored) ok = false;
    if (ok) ok = postorderTree(nodes, father, first, size);
    for (std::size_t i = 0; i < big; ++i) seen[i] = 0;
    for (mfint k = 0; k < ne && ok; ++k) {
        const mfint p = map[k];
        if (p < 1 || p > ne || seen[p] != 0) ok = false;
        else seen[p] = 1;
    }
    // seen[s], s = 1..ne-ignored: the node of the variable at the pivot
    // position pos of the kept place s, start[pos-1] < s <= start[pos] (the
    // permutation and node checks are done), so each entry looks it up once.
    for (mfint pos = 1; pos <= n && ok; ++pos) {
        const mfint d = node[perm[pos - 1] - 1];
        for (mfint s = start[pos - 1] + 1; s <= start[pos]; ++s) seen[s] = d < 0 ? -d : d;
    }
    for (mfint k = 0; k < ne && ok; ++k) {
        const mfint j = jcn[k];
        if (j < 0 || j > n) { ok = false; break; }
        const mfint s = map[k] - ignored;  // place among the kept entries
        if (s < 1) continue;
        if (j == 0) { ok = false; break; }
        // Node of the entry's earlier variable, and of its later one.
        const mfint de = seen[s];
        mfint dj = node[j - 1];
        dj = dj < 0 ? -dj : dj;
        if (!(first[dj] <= de && de <= dj)) ok = false;
    }
    work.done();
    return ok;
}

// True when the entries of A on or below the diagonal, in the order they
// are read (pat: A's pattern; `lower` of them), are the entries the valid
// record keep/jcn was made for: input entry k < lower is the pair
// {perm(p), jcn(k)} of the pivot position p that map(k) files it under (the
// analysis rewrites each pair so that jcn holds the later variable), and
// the ne - lower entries after them are the ones the analysis ignored.
inline bool matchesRecord(const Pattern& pat, mfint n, mfint ne, mfint lower, MfInts keep, MfInts jcn, Scratch& work) {
    [[maybe_unused]] const auto [perm, lrow, node, father, map, ignored, nodes] = KeepParts(keep, n);
    if (ignored != ne - lower) return false;
    // owner[s] = variable whose pivot position holds kept slot s (1-based).
    mfint* owner = work.take(static_cast<std::size_t>(ne - ignored) + 1);
    mfint s = 0;
    for (mfint p = 0; p < n; ++p)
        for (mfint t = 0; t < lrow[p]; ++t) owner[++s] = perm[p];
    bool ok = true;
    mfint k = 0;
    for (int j = 0; j < pat.n && ok; ++j)
        for (int q = pat.jc[j]; q < pat.jc[j + 1]; ++q) {
            const mfint r = pat.ir[q];
            if (r < j) continue;
            const mfint slot = map[k] - ignored;
            if (slot < 1) { ok = false; break; }
            const mfint u = owner[slot], v = jcn[k];
            if (!((u == r + 1 && v == j + 1) || (u == j + 1 && v == r + 1))) { ok = false; break; }
            ++k;
        }
    for (; k < ne && ok; ++k)
        if (map[k] > ignored || jcn[k] != 0) ok = false;
    work.done();
    return ok;
}

// validRecord, the count test (keep(5n+1) = ne - lower) and matchesRecord
// at once, in one pass over map and jcn (each read once, in input order) and
// one walk of A's pattern: true exactly when all three hold.  readRecord
// runs the three only when this one refuses, for the message of the first
// that fails.  The tree part is validRecord's, merged into one loop over the
// pivot positions (perm(pos) is checked before node(perm(pos)) is read);
// it leaves, per variable v, the magnitude of its node, the first node of
// that node's subtree and the map values of its pivot position's kept slots
// (lo, hi] (ignored added), so that an entry needs no slot-indexed table:
// input entry k < lower, A's entry in row r and column j (variables,
// r >= j), must have jcn(k) = j (then the slot's variable u = r) or
// jcn(k) = r (u = j), map(k) in u's range (that is owner(map(k) - ignored)
// = u, the ranges being disjoint and perm one-to-one), and node(u) in the
// subtree of node(jcn(k)): first(node(jcn(k))) <= node(u) <= node(jcn(k));
// the entries k >= lower are the ignored ones, map(k) in 1..ignored and
// jcn(k) = 0.  Every map value is then in 1..ne, so ne distinct ones (a bit
// each) are a permutation.
inline bool validMatchingRecord(const Pattern& pat, mfint n, mfint ne, mfint lower, MfInts keep, MfInts jcn,
                                Scratch& work) {
    const auto [perm, lrow, node, father, map, ignored, nodes] = KeepParts(keep, n);
    if (nodes < 1 || nodes > n || ignored < 0 || ignored > ne || ignored != ne - lower) return false;
    // var[4v..4v+3]: node magnitude (0 while v is not yet met in perm), first
    // node of its subtree, lo, hi; 32-byte aligned, so that the four words a
    // look-up reads share one cache line.
    mfint* var = work.take(4 * static_cast<std::size_t>(n) + 8);
    var += (4 - reinterpret_cast<std::uintptr_t>(var) / sizeof(mfint) % 4) % 4;
    mfint* first = work.take(static_cast<std::size_t>(nodes) + 2);
    mfint* size = work.take(static_cast<std::size_t>(nodes) + 2);
    mfint* bits = work.take(static_cast<std::size_t>(ne) / 64 + 1);
    bool ok = true;
    mfint last = 0, total = ignored;
    for (mfint pos = 0; pos < n && ok; ++pos) {
        const mfint v = perm[pos];
        if (v < 1 || v > n || var[4 * v] != 0) { ok = false; break; }
        const mfint d = node[v - 1];
        if (d == std::numeric_limits<mfint>::min()) { ok = false; break; }
        const mfint ad = d < 0 ? -d : d;
        const mfint l = lrow[pos];
        if (ad < 1 || ad > nodes || ad < last || l < 0 || l > ne) { ok = false; break; }
        last = ad;
        var[4 * v] = ad;
        var[4 * v + 2] = total;
        total += l;
        var[4 * v + 3] = total;
    }
    if (ok && total != ne) ok = false;  // sum(lrow) = ne - ignored
    if (ok) ok = postorderTree(nodes, father, first, size);
    for (mfint v = 1; v <= n && ok; ++v) var[4 * v + 1] = first[var[4 * v]];
    // Marks map value p as met; false when it was met before.
    auto fresh = [bits](mfint p) {
        const std::uint64_t bit = std::uint64_t{1} << (p & 63);
        std::uint64_t w = static_cast<std::uint64_t>(bits[p >> 6]);
        if (w & bit) return false;
        bits[p >> 6] = static_cast<mfint>(w | bit);
        return true;
    };
    mfint k = 0;
    for (int j = 0; j < pat.n && ok; ++j)
        for (int q = pat.jc[j]; q < pat.jc[j + 1]; ++q) {
            const mfint r = pat.ir[q];
            if (r < j) continue;
            const mfint c = jcn[k], p = map[k];
            const mfint u = c == j + 1 ? r + 1 : (c == r + 1 ? j + 1 : 0);
            if (u == 0) { ok = false; break; }
            const mfint* vu = var + 4 * u;
            const mfint* vc = var + 4 * c;
            if (!(vu[2] < p && p <= vu[3] && vc[1] <= vu[0] && vu[0] <= vc[0]) || !fresh(p)) { ok = false; break; }
            ++k;
        }
    for (; k < ne && ok; ++k) {
        const mfint p = map[k];
        if (p < 1 || p > ignored || jcn[k] != 0 || !fresh(p)) ok = false;
    }
    work.done();
    return ok;
}

}  // namespace ldlentry

#endif
