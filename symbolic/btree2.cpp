// btree2: first-son / next-brother lists with each node's sons arranged by
// column count: the last son is one with the smallest count (the
// highest-numbered among equals).  Roots are chained as in betree.
#include "symbolic.h"
#include "symview.h"

using ldlsym::one;

void btree2(const int* n_, const int* parent_, const int* colcount_, int* fstson_,
            int* nxtsib_, int* lstson_) {
    const int n = *n_;
    if (n <= 0) return;
    auto parent = one(parent_, n);
    auto colcount = one(colcount_, n);
    auto fstson = one(fstson_, n);
    auto nxtsib = one(nxtsib_, n);
    auto lstson = one(lstson_, n);

    for (int k = 1; k <= n; ++k) {
        fstson(k) = 0;
        nxtsib(k) = 0;
        lstson(k) = 0;
    }
    int lroot = n;
    if (n == 1) return;
    for (int node = n - 1; node >= 1; --node) {
        const int p = parent(node);
        if (p <= 0 || p == node) {
            nxtsib(lroot) = node;
            lroot = node;
            continue;
        }
        const int last = lstson(p);
        if (last == 0) {
            fstson(p) = node;
            lstson(p) = node;
        } else if (colcount(node) >= colcount(last)) {
            nxtsib(node) = fstson(p);
            fstson(p) = node;
        } else {
            nxtsib(last) = node;
            lstson(p) = node;
        }
    }
    nxtsib(lroot) = 0;
}
