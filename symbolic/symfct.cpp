// symfct, symfc2: compressed supernodal row structure of the Cholesky
// factor.
//
// Supernodes are built in increasing order.  The row list of supernode ksup
// (the rows of its first column) is the union of the rows its child
// supernodes have below their own columns and of the higher neighbours of
// its first column; it is kept sorted in a linked list threaded through
// rowlink, so an insertion shifts nothing.  A child is filed, once built,
// under the supernode holding its first row below its own columns (its
// parent supernode).  Since the column counts are exact, the merging stops
// as soon as colcount(fstcol) rows are known.
//
// Invariants while ksup is built: the list rowlink(0), rowlink(rowlink(0)),
// ... is strictly increasing and ends with n+1; seenby(i) = ksup exactly for
// the rows i > fstcol taken from children or neighbours; every child list
// already in rowlist is strictly increasing and begins with its first
// column, so a child's rows below its columns are all >= fstcol.
#include <cstdint>

#include "symbolic.h"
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
    auto rowlink = zero(rowlink_, n);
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

    const int head = 0;
    const int tail = n + 1;  // end marker, above every row
    int nzend = 0;
    for (int ksup = 1; ksup <= nsuper; ++ksup) {
        const int fstcol = xsuper(ksup);
        const int lstcol = xsuper(ksup + 1) - 1;
        const int width = lstcol - fstcol + 1;
        const int length = colcount(fstcol);
        int knz = 0;
        rowlink(head) = tail;

        int jsup = mergelink(ksup);
        if (jsup > 0) {
            // First child: its rows below its columns, pushed from the last
            // to the first at the front, make up the list as it is.
            const int jwidth = xsuper(jsup + 1) - xsuper(jsup);
            const int jnzbeg = xrowlist(jsup) + jwidth;
            const int jnzend = xrowlist(jsup + 1) - 1;
            for (int jptr = jnzend; jptr >= jnzbeg; --jptr) {
                const int newi = rowlist(jptr);
                ++knz;
                seenby(newi) = ksup;
                rowlink(newi) = rowlink(head);
                rowlink(head) = newi;
            }
            // Further children: one forward merge each, resuming every
            // search where the previous one stopped.
            jsup = mergelink(jsup);
            while (jsup != 0 && knz < length) {
                const int jw = xsuper(jsup + 1) - xsuper(jsup);
                const int jbeg = xrowlist(jsup) + jw;
                const int jend = xrowlist(jsup + 1) - 1;
                int nexti = head;
                for (int jptr = jbeg; jptr <= jend; ++jptr) {
                    const int newi = rowlist(jptr);
                    int i;
                    do {
                        i = nexti;
                        nexti = rowlink(i);
                    } while (newi > nexti);
                    if (newi < nexti) {
                        ++knz;
                        rowlink(i) = newi;
                        rowlink(newi) = nexti;
                        seenby(newi) = ksup;
                        nexti = newi;
                    }
                }
                jsup = mergelink(jsup);
            }
        }

        if (knz < length) {
            // Higher neighbours of the first column not yet in the list.
            const int node = perm(fstcol);
            for (int k = adjptr(node); k < adjptr(node + 1); ++k) {
                const int newi = invperm(adjind(k));
                if (newi <= fstcol || seenby(newi) == ksup) continue;
                int i;
                int nexti = head;
                do {
                    i = nexti;
                    nexti = rowlink(i);
                } while (newi > nexti);
                ++knz;
                rowlink(i) = newi;
                rowlink(newi) = nexti;
                seenby(newi) = ksup;
            }
        }

        if (rowlink(head) != fstcol) {
            rowlink(fstcol) = rowlink(head);
            rowlink(head) = fstcol;
            ++knz;
        }

        nzend += knz;
        if (nzend + 1 != xrowlist(ksup + 1)) {
            *flag = -2;
            return;
        }
        int i = head;
        for (int kptr = nzend - knz + 1; kptr <= nzend; ++kptr) {
            i = rowlink(i);
            rowlist(kptr) = i;
        }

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
