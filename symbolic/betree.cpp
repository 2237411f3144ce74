// betree.cpp: first-son / next-brother lists of an elimination tree: betree
// (each node's sons in increasing order) and btree2 (sons arranged by column
// count, the smallest last).  Both share one walk over the nodes.
#include "symbolic.h"
#include "symview.h"

using ldlsym::one;

namespace {

using View = ldlbox::IndexView<int, int, 1>;
using ConstView = ldlbox::IndexView<const int, int, 1>;

// Clears fstson and nxtsib, chains the roots from node n downwards through
// nxtsib, and hands every other node, taken from n-1 down to 1, to
// addSon(node, parent).
template <class AddSon>
void sonLists(int n, ConstView parent, View fstson, View nxtsib, AddSon addSon) {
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
            addSon(node, p);
        }
    }
    nxtsib(lroot) = 0;
}

}  // namespace

void betree(const int* n_, const int* parent_, int* fstson_, int* nxtsib_) {
    const int n = *n_;
    if (n <= 0) return;
    auto fstson = one(fstson_, n);
    auto nxtsib = one(nxtsib_, n);
    // Taking nodes downwards and inserting at the front keeps every son list
    // increasing.
    sonLists(n, one(parent_, n), fstson, nxtsib, [&](int node, int p) {
        nxtsib(node) = fstson(p);
        fstson(p) = node;
    });
}

// The last son of every node is one with the smallest column count (the
// highest-numbered among equals); lstson(p) tracks it.
void btree2(const int* n_, const int* parent_, const int* colcount_, int* fstson_,
            int* nxtsib_, int* lstson_) {
    const int n = *n_;
    if (n <= 0) return;
    auto colcount = one(colcount_, n);
    auto fstson = one(fstson_, n);
    auto nxtsib = one(nxtsib_, n);
    auto lstson = one(lstson_, n);
    for (int k = 1; k <= n; ++k) lstson(k) = 0;
    sonLists(n, one(parent_, n), fstson, nxtsib, [&](int node, int p) {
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
    });
}
