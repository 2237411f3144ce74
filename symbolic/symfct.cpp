// symfct, symfc2: compressed supernodal row structure of the Cholesky
// factor (symfc2's steps: setStarts, takeFirstChild, mergeChild,
// mergeNeighbours, storeList, fileUnderParent).
//
// Supernodes are built in increasing order.  The row list of supernode ksup
// (the rows of its first column) is the union of the rows its child
// supernodes have below their own columns and of the higher neighbours of
// its first column.  A child is filed, once built, under the supernode
// holding its first row below its own columns (its parent supernode);
// children are merged highest-numbered first, the first one copied as it
// stands.  Since the column counts are exact, the merging stops as soon as
// colcount(fstcol) rows are known.
//
// The list being built is an increasing array in rowlink (see symfc2).
// The result is the set of rows found, in increasing order, so it does not
// depend on how the list is stored; what the early stops see (the number of
// rows found after each child) is the same as for any sorted-set
// representation.
//
// Invariants while ksup is built: list(1..knz) is strictly increasing;
// seenby(i) = ksup exactly for the rows i taken from children or
// neighbours, which are the rows in the list; every child list already in
// rowlist is strictly increasing and begins with its first column, so a
// child's rows below its columns are all >= fstcol.
#include <algorithm>
#include <cstdint>

#include "symbolic.h"
#include "symutil.h"
#include "symview.h"

using ldlsym::one;
using ldlsym::zero;

namespace {

using ReadView = ldlbox::IndexView<const int, int, 1>;
using WriteView = ldlbox::IndexView<int, int, 1>;

// The arrays symfc2 reads and writes, as views.  The list of the supernode
// being built is kept as an increasing array in rowlink (`list`):
// list(1..knz) are the rows taken from children and neighbours, and list(0)
// holds 0 (below every row) while they are merged, then the first column if
// the list lacks it.  The rows are distinct values in 1..n (the first
// child's list is strictly increasing, and seenby guards every further
// insertion), so the list never needs more than the n entries after
// list(0).  Children and neighbours are merged from the back in place, so a
// merge costs the part of the list above its lowest new row; the merge
// steps are written without branches on the data (the 0 at list(0) ends
// every merge).
struct RowLists {
    ReadView adjptr, adjind, perm, invperm, colcount, xsuper, colsuper;
    WriteView xrowlist, colstart, mergelink, seenby;
    WriteView rowlist;                       // set once xrowlist gives its length
    ldlbox::IndexView<int, int, 0> list;     // rowlink(0..n)
};

// Column starts of the uncompressed factor and row-list starts of the
// supernodes; clears seenby and mergelink.  Returns xrowlist(nsuper+1).
inline int setStarts(RowLists& r, int n, int nsuper) {
    int point = 1;
    for (int i = 1; i <= n; ++i) {
        r.seenby(i) = 0;
        r.colstart(i) = point;
        point = ldlsym::wrapAdd(point, r.colcount(i));  // callers keep the total in range
    }
    r.colstart(n + 1) = point;
    point = 1;
    for (int ksup = 1; ksup <= nsuper; ++ksup) {
        r.mergelink(ksup) = 0;
        r.xrowlist(ksup) = point;
        point += r.colcount(r.xsuper(ksup));
    }
    r.xrowlist(nsuper + 1) = point;
    return point;
}

// First child jsup of ksup: its rows below its columns make up the list as
// they stand.  Returns the rows in the list.
inline int takeFirstChild(RowLists& r, int ksup, int jsup) {
    const int jwidth = r.xsuper(jsup + 1) - r.xsuper(jsup);
    const int jnzbeg = r.xrowlist(jsup) + jwidth;
    const int jnzend = r.xrowlist(jsup + 1) - 1;
    int knz = 0;
    for (int jptr = jnzbeg; jptr <= jnzend; ++jptr) {
        const int newi = r.rowlist(jptr);
        r.list(++knz) = newi;
        r.seenby(newi) = ksup;
    }
    return knz;
}

// A further child jsup: the rows not yet in the list are counted (and
// marked), then the child is merged from the back: each step moves the
// larger of the list's and the child's current rows to the top, and a row
// that both hold is written once.  Returns the rows in the list.
inline int mergeChild(RowLists& r, int ksup, int jsup, int knz) {
    const int jw = r.xsuper(jsup + 1) - r.xsuper(jsup);
    const int jbeg = r.xrowlist(jsup) + jw;
    const int jend = r.xrowlist(jsup + 1) - 1;
    int add = 0;
    for (int jptr = jbeg; jptr <= jend; ++jptr) {
        const int newi = r.rowlist(jptr);
        const bool fresh = r.seenby(newi) != ksup;
        r.seenby(newi) = ksup;
        add += fresh;
    }
    int i = knz;          // highest list entry not yet moved
    int w = knz + add;    // slot to fill next, from the top
    int jptr = jend;
    while (w > i) {
        const int newi = r.rowlist(jptr);
        const int li = r.list(i);
        const bool fromList = li > newi;
        r.list(w) = fromList ? li : newi;
        w -= li != newi;
        i -= fromList;
        jptr -= !fromList;
    }
    return knz + add;
}

// Higher neighbours of the first column not yet in the list, in chunks:
// each chunk is sorted and merged from the back.  Returns the rows in the
// list.
inline int mergeNeighbours(RowLists& r, int ksup, int fstcol, int knz) {
    const int node = r.perm(fstcol);
    constexpr int kChunk = 64;
    int chunk[kChunk];
    int k = r.adjptr(node);
    const int kend = r.adjptr(node + 1);
    while (k < kend) {
        int m = 0;
        for (; k < kend && m < kChunk; ++k) {
            const int newi = r.invperm(r.adjind(k));
            if (newi <= fstcol || r.seenby(newi) == ksup) continue;
            r.seenby(newi) = ksup;
            chunk[m++] = newi;
        }
        if (m == 0) continue;
        std::sort(chunk, chunk + m);
        int i = knz;
        int w = knz + m;
        int c = m - 1;
        while (w > i) {
            const int li = r.list(i);
            const bool fromList = li > chunk[c];
            r.list(w--) = fromList ? li : chunk[c];
            i -= fromList;
            c -= !fromList;
        }
        knz += m;
    }
    return knz;
}

// Copies the finished list of ksup into rowlist, fstcol first (put in
// front when no child brought it); nzend counts the rows stored so far.
// False when the list does not end where xrowlist says (an inconsistent
// structure).
inline bool storeList(RowLists& r, int ksup, int fstcol, int knz, int& nzend) {
    int from = 1;
    if (knz == 0 || r.list(1) != fstcol) {
        r.list(0) = fstcol;
        from = 0;
        ++knz;
    }
    nzend += knz;
    if (nzend + 1 != r.xrowlist(ksup + 1)) return false;
    for (int t = 0; t < knz; ++t) r.rowlist(nzend - knz + 1 + t) = r.list(from + t);
    return true;
}

// Files ksup under the supernode of its first row below its columns.
inline void fileUnderParent(RowLists& r, int ksup, int width) {
    const int pcol = r.rowlist(r.xrowlist(ksup) + width);
    const int psup = r.colsuper(pcol);
    r.mergelink(ksup) = r.mergelink(psup);
    r.mergelink(psup) = ksup;
}

}  // namespace

void symfct(const int* n, const int* adjptr, const int* adjind, const int* perm,
            const int* invperm, const int* colcount, const int* nsuper, const int* xsuper,
            const int* colsuper, int* xrowlist, int* rowlist, int* colstart, const int* worklen,
            int* work, int* flag) {
    *flag = 0;
    const std::int64_t need = static_cast<std::int64_t>(*nsuper) + 2 * static_cast<std::int64_t>(*n) + 1;
    if (static_cast<std::int64_t>(*worklen) < need) {
        *flag = -1;
        return;
    }
    const std::int64_t ns = *nsuper > 0 ? *nsuper : 0;
    const std::int64_t nn = *n > 0 ? *n : 0;
    int* mergelink = work;              // positions 1..nsuper
    int* rowlink = work + ns;           // nsuper+1..nsuper+n+1, entries 0..n
    int* seenby = work + ns + nn + 1;   // nsuper+n+2..nsuper+2n+1
    symfc2(n, adjptr, adjind, perm, invperm, colcount, nsuper, xsuper, colsuper, xrowlist,
           rowlist, colstart, mergelink, rowlink, seenby, flag);
}

void symfc2(const int* n_, const int* adjptr_, const int* adjind_, const int* perm_,
            const int* invperm_, const int* colcount_, const int* nsuper_, const int* xsuper_,
            const int* colsuper_, int* xrowlist_, int* rowlist_, int* colstart_,
            int* mergelink_, int* rowlink_, int* seenby_, int* flag) {
    const int n = *n_;
    const int nsuper = *nsuper_;
    *flag = 0;
    if (n <= 0) return;
    RowLists r{one(adjptr_, n + 1),    one(adjind_, adjptr_[n] - 1), one(perm_, n),
               one(invperm_, n),       one(colcount_, n),            one(xsuper_, nsuper + 1),
               one(colsuper_, n),      one(xrowlist_, nsuper + 1),   one(colstart_, n + 1),
               one(mergelink_, nsuper), one(seenby_, n),             one(rowlist_, 0),
               zero(rowlink_, n)};
    const int point = setStarts(r, n, nsuper);
    // rowlist holds xrowlist(nsuper+1)-1 entries.
    r.rowlist = one(rowlist_, point - 1);

    int nzend = 0;
    for (int ksup = 1; ksup <= nsuper; ++ksup) {
        const int fstcol = r.xsuper(ksup);
        const int width = r.xsuper(ksup + 1) - fstcol;
        const int length = r.colcount(fstcol);
        int knz = 0;
        r.list(0) = 0;
        int jsup = r.mergelink(ksup);
        if (jsup > 0) {
            knz = takeFirstChild(r, ksup, jsup);
            for (jsup = r.mergelink(jsup); jsup != 0 && knz < length; jsup = r.mergelink(jsup))
                knz = mergeChild(r, ksup, jsup, knz);
        }
        if (knz < length) knz = mergeNeighbours(r, ksup, fstcol, knz);
        if (!storeList(r, ksup, fstcol, knz, nzend)) {
            *flag = -2;
            return;
        }
        if (length > width) fileUnderParent(r, ksup, width);
    }
}
