// symfct, symfc2: compressed supernodal row structure of the Cholesky
// factor.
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
    auto adjptr = one(adjptr_, n + 1);
    auto adjind = one(adjind_, adjptr_[n] - 1);
    auto perm = one(perm_, n);
    auto invperm = one(invperm_, n);
    auto colcount = one(colcount_, n);
    auto xsuper = one(xsuper_, nsuper + 1);
    auto colsuper = one(colsuper_, n);
    auto xrowlist = one(xrowlist_, nsuper + 1);
    auto colstart = one(colstart_, n + 1);
    auto mergelink = one(mergelink_, nsuper);
    auto seenby = one(seenby_, n);

    int point = 1;
    for (int i = 1; i <= n; ++i) {
        seenby(i) = 0;
        colstart(i) = point;
        point = ldlsym::wrapAdd(point, colcount(i));  // callers keep the total in range
    }
    colstart(n + 1) = point;
    point = 1;
    for (int ksup = 1; ksup <= nsuper; ++ksup) {
        mergelink(ksup) = 0;
        xrowlist(ksup) = point;
        point += colcount(xsuper(ksup));
    }
    xrowlist(nsuper + 1) = point;
    // rowlist holds xrowlist(nsuper+1)-1 entries.
    auto rowlist = one(rowlist_, point - 1);

    // The list of the supernode being built is kept as an increasing array
    // in rowlink: rowlink(1..knz) are the rows taken from children and
    // neighbours, and rowlink(0) holds 0 (below every row) while they are
    // merged, then the first column if the list lacks it.  The rows are
    // distinct values in 1..n (the first child's list is strictly
    // increasing, and seenby guards every further insertion), so the list
    // never needs more than the n entries after rowlink(0).  Children and
    // neighbours are merged from the back in place, so a merge costs the
    // part of the list above its lowest new row; the merge steps are
    // written without branches on the data (the 0 at rowlink(0) ends every
    // merge).
    auto list = zero(rowlink_, n);
    int nzend = 0;
    for (int ksup = 1; ksup <= nsuper; ++ksup) {
        const int fstcol = xsuper(ksup);
        const int lstcol = xsuper(ksup + 1) - 1;
        const int width = lstcol - fstcol + 1;
        const int length = colcount(fstcol);
        int knz = 0;
        list(0) = 0;

        int jsup = mergelink(ksup);
        if (jsup > 0) {
            // First child: its rows below its columns make up the list as
            // they stand.
            const int jwidth = xsuper(jsup + 1) - xsuper(jsup);
            const int jnzbeg = xrowlist(jsup) + jwidth;
            const int jnzend = xrowlist(jsup + 1) - 1;
            for (int jptr = jnzbeg; jptr <= jnzend; ++jptr) {
                const int newi = rowlist(jptr);
                list(++knz) = newi;
                seenby(newi) = ksup;
            }
            // Further children: the rows not yet in the list are counted
            // (and marked), then the child is merged from the back: each
            // step moves the larger of the list's and the child's current
            // rows to the top, and a row that both hold is written once.
            jsup = mergelink(jsup);
            while (jsup != 0 && knz < length) {
                const int jw = xsuper(jsup + 1) - xsuper(jsup);
                const int jbeg = xrowlist(jsup) + jw;
                const int jend = xrowlist(jsup + 1) - 1;
                int add = 0;
                for (int jptr = jbeg; jptr <= jend; ++jptr) {
                    const int newi = rowlist(jptr);
                    const bool fresh = seenby(newi) != ksup;
                    seenby(newi) = ksup;
                    add += fresh;
                }
                int i = knz;          // highest list entry not yet moved
                int w = knz + add;    // slot to fill next, from the top
                int jptr = jend;
                while (w > i) {
                    const int newi = rowlist(jptr);
                    const int li = list(i);
                    const bool fromList = li > newi;
                    list(w) = fromList ? li : newi;
                    w -= li != newi;
                    i -= fromList;
                    jptr -= !fromList;
                }
                knz += add;
                jsup = mergelink(jsup);
            }
        }

        if (knz < length) {
            // Higher neighbours of the first column not yet in the list, in
            // chunks: each chunk is sorted and merged from the back.
            const int node = perm(fstcol);
            constexpr int kChunk = 64;
            int chunk[kChunk];
            int k = adjptr(node);
            const int kend = adjptr(node + 1);
            while (k < kend) {
                int m = 0;
                for (; k < kend && m < kChunk; ++k) {
                    const int newi = invperm(adjind(k));
                    if (newi <= fstcol || seenby(newi) == ksup) continue;
                    seenby(newi) = ksup;
                    chunk[m++] = newi;
                }
                if (m == 0) continue;
                std::sort(chunk, chunk + m);
                int i = knz;
                int w = knz + m;
                int c = m - 1;
                while (w > i) {
                    const int li = list(i);
                    const bool fromList = li > chunk[c];
                    list(w--) = fromList ? li : chunk[c];
                    i -= fromList;
                    c -= !fromList;
                }
                knz += m;
            }
        }

        // The list begins with fstcol; the first column's own row is put in
        // front when no child brought it.
        int from = 1;
        if (knz == 0 || list(1) != fstcol) {
            list(0) = fstcol;
            from = 0;
            ++knz;
        }

        nzend += knz;
        if (nzend + 1 != xrowlist(ksup + 1)) {
            *flag = -2;
            return;
        }
        for (int t = 0; t < knz; ++t) rowlist(nzend - knz + 1 + t) = list(from + t);

        if (length > width) {
            // File ksup under the supernode of its first row below its
            // columns.
            const int pcol = rowlist(xrowlist(ksup) + width);
            const int psup = colsuper(pcol);
            mergelink(ksup) = mergelink(psup);
            mergelink(psup) = ksup;
        }
    }
}
