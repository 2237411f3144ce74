// sfinit: ordering refinement, column counts and supernode partition for
// the supernodal symbolic factorization.
//
// Steps: postorder of the elimination tree (etordr), column counts
// (fcnthn), a second postorder with the sons of each node arranged by
// column count (chordr), then the fundamental supernodes (fsup1, fsup2).
// work(1..7n+3) is divided as documented in symbolic.h.
#include <cstdint>

#include "symbolic.h"
#include "symview.h"

using ldlsym::one;

void sfinit(const int* n_, const int* adjptr, const int* adjind, int* perm, int* invperm,
            int* colcount_, int* nzcount, int* subcount, int* nsuper, int* colsuper_,
            int* xsuper_, const int* worklen, int* work, int* flag) {
    const int n = *n_;
    *flag = 0;
    if (static_cast<std::int64_t>(*worklen) < 7 * static_cast<std::int64_t>(n) + 3) {
        *flag = -1;
        return;
    }
    if (n <= 0 || adjptr[n] == 1) {
        // No off-diagonal entry: the factor is diagonal, every column its
        // own supernode, and the ordering is kept as given.
        const int m = n > 0 ? n : 0;
        auto colcount = one(colcount_, m);
        auto colsuper = one(colsuper_, m);
        auto xsuper = one(xsuper_, m + 1);
        for (int i = 1; i <= m; ++i) {
            colcount(i) = 1;
            colsuper(i) = i;
            xsuper(i) = i;
        }
        xsuper(m + 1) = m + 1;
        *nzcount = *subcount = *nsuper = m;
        return;
    }
    const std::int64_t n64 = n;
    int* parent = work;                     // positions 1..n
    int* fstson = work + n64;               // n+1..2n   (setlink)
    int* nxtsib = work + 2 * n64;           // 2n+1..3n  (prevleaf)
    int* postnum = work + 3 * n64;          // 3n+1..4n  (weight(0..n))
    int* firstdesc = work + 4 * n64 + 1;    // 4n+2..5n+2, entries 0..n
    int* nkids = work + 5 * n64 + 2;        // 5n+3..6n+3, entries 0..n
    int* prevnbr = work + 6 * n64 + 3;      // 6n+4..7n+3

    etordr(n_, adjptr, adjind, perm, invperm, parent, fstson, nxtsib, postnum);
    fcnthn(n_, adjptr, adjind, perm, invperm, parent, colcount_, nzcount, fstson, nxtsib,
           postnum, firstdesc, nkids, prevnbr);
    chordr(n_, perm, invperm, colcount_, parent, fstson, nxtsib, postnum);
    fsup1(n_, parent, colcount_, subcount, nsuper, colsuper_);
    fsup2(n_, nsuper, colsuper_, xsuper_);
}
