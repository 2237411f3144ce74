// betree: first-son / next-brother lists of an elimination tree.
#include "symbolic.h"
#include "symview.h"

using ldlsym::one;

void betree(const int* n_, const int* parent_, int* fstson_, int* nxtsib_) {
    const int n = *n_;
    if (n <= 0) return;
    auto parent = one(parent_, n);
    auto fstson = one(fstson_, n);
    auto nxtsib = one(nxtsib_, n);

    for (int k = 1; k <= n; ++k) {
        fstson(k) = 0;
        nxtsib(k) = 0;
    }
    // lroot: the last root chained so far; the root list starts at n.
    int lroot = n;
    if (n == 1) return;
    for (int node = n - 1; node >= 1; --node) {
        const int p = parent(node);
        if (p <= 0 || p == node) {
            nxtsib(lroot) = node;
            lroot = node;
        } else {
            // Taking nodes downwards and inserting at the front keeps every
            // son list increasing.
            nxtsib(node) = fstson(p);
            fstson(p) = node;
        }
    }
    nxtsib(lroot) = 0;
}
