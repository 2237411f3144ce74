// fcnthn: column counts of the Cholesky factor without forming it.
//
// For a postordered elimination tree, the count of column j is the number
// of row subtrees that contain j.  Every position lownbr is examined once:
// it is a leaf of the row subtree of a higher neighbour hinbr exactly when
// none of lownbr's descendants was a neighbour of hinbr (firstdesc(lownbr) >
// prevnbr(hinbr)); each such leaf adds one to weight(lownbr) and, through the
// least common ancestor with hinbr's previous leaf, takes one off there.
// The ancestors are found with disjoint sets over setlink with path halving;
// chains of positions that will join one supernode share a set.  Summing the
// weights up the tree gives the counts (Gilbert, Ng and Peyton, "An
// efficient algorithm to compute row and column counts for sparse Cholesky
// factorization", SIAM J. Matrix Anal. Appl. 15, 1994).
//
//   weight(0..n)    net count contributed at each position (entry 0 absorbs
//                   the roots' terms)
//   firstdesc(0..n) lowest-numbered descendant of each position
//   nkids(0..n)     number of sons (nkids(0): number of roots)
//   prevleaf(1..n)  last leaf found in each row subtree, 0 for none
//   prevnbr(1..n)   last lower neighbour seen of each position
//   setlink(1..n)   disjoint-set links; a set's representative links to
//                   itself
#include <cstdint>

#include "symbolic.h"
#include "symutil.h"
#include "symview.h"

using ldlsym::one;
using ldlsym::wrapAdd;
using ldlsym::zero;

void fcnthn(const int* n_, const int* adjptr_, const int* adjind_, const int* perm_,
            const int* invperm_, const int* parent_, int* colcount_, int* nzcount, int* setlink_,
            int* prevleaf_, int* weight_, int* firstdesc_, int* nkids_, int* prevnbr_) {
    const int n = *n_;
    if (n <= 0) {
        *nzcount = 0;
        return;
    }
    auto adjptr = one(adjptr_, n + 1);
    auto adjind = one(adjind_, adjptr_[n] - 1);
    auto perm = one(perm_, n);
    auto invperm = one(invperm_, n);
    auto parent = one(parent_, n);
    auto colcount = one(colcount_, n);
    auto setlink = one(setlink_, n);
    auto prevleaf = one(prevleaf_, n);
    auto weight = zero(weight_, n);
    auto firstdesc = zero(firstdesc_, n);
    auto nkids = zero(nkids_, n);
    auto prevnbr = one(prevnbr_, n);

    for (int k = n; k >= 1; --k) {
        colcount(k) = 0;
        setlink(k) = k;
        prevleaf(k) = 0;
        weight(k) = 1;
        firstdesc(k) = k;
        nkids(k) = 0;
        prevnbr(k) = 0;
    }
    nkids(0) = 0;
    firstdesc(0) = 0;

    for (int k = 1; k <= n; ++k) {
        const int p = parent(k);
        weight(p) = 0;
        nkids(p) += 1;
        if (firstdesc(k) < firstdesc(p)) firstdesc(p) = firstdesc(k);
    }

    int xsup = 1;  // first position of the current chain sharing one set
    for (int lownbr = 1; lownbr <= n; ++lownbr) {
        bool lflag = false;
        const int ifdesc = firstdesc(lownbr);
        const int node = perm(lownbr);
        for (int k = adjptr(node); k < adjptr(node + 1); ++k) {
            const int hinbr = invperm(adjind(k));
            if (hinbr <= lownbr) continue;
            if (ifdesc > prevnbr(hinbr)) {
                // lownbr is a leaf of the row subtree of hinbr.
                weight(lownbr) += 1;
                const int pleaf = prevleaf(hinbr);
                if (pleaf != 0) {
                    // Representative of pleaf's set = lca(pleaf, lownbr).
                    int a = pleaf;
                    int lca;
                    for (;;) {
                        const int b = setlink(a);
                        const int c = setlink(b);
                        if (c == b) {
                            lca = c;
                            break;
                        }
                        setlink(a) = c;
                        a = c;
                    }
                    weight(lca) -= 1;
                }
                prevleaf(hinbr) = lownbr;
                lflag = true;
            }
            prevnbr(hinbr) = lownbr;
        }
        const int p = parent(lownbr);
        weight(p) -= 1;
        if (lflag || nkids(lownbr) >= 2) xsup = lownbr;
        setlink(xsup) = p;
    }

    // Every final count lies in 1..n; partial sums may not fit an int when
    // the factor is huge, so they are formed modulo 2^32 (exact at the end)
    // and the total in 64 bits.
    std::int64_t total = 0;
    for (int k = 1; k <= n; ++k) {
        colcount(k) = wrapAdd(colcount(k), weight(k));
        total += colcount(k);
        const int p = parent(k);
        if (p != 0) colcount(p) = wrapAdd(colcount(p), colcount(k));
    }
    *nzcount = ldlsym::countOrMinus1(total);
}
