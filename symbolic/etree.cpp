// etree: elimination tree of a symmetrically reordered pattern.
//
// Position i's parent is the smallest position j > i with L(j,i) != 0.  The
// tree is grown one position at a time: for every lower neighbour j < i of
// position i, the path from j to its current root is climbed through the
// ancestor links, each visited link is compressed to point at i, and the
// root reached (ancestor 0) gets i as its parent.  Near-linear in the number
// of stored entries (Liu, "The role of elimination trees in sparse
// factorization", SIAM J. Matrix Anal. Appl. 11, 1990).
#include "symbolic.h"
#include "symview.h"

using ldlsym::one;

void etree(const int* n_, const int* adjptr_, const int* adjind_, const int* perm_,
           const int* invperm_, int* parent_, int* ancest_) {
    const int n = *n_;
    if (n <= 0) return;
    auto adjptr = one(adjptr_, n + 1);
    auto adjind = one(adjind_, adjptr_[n] - 1);
    auto perm = one(perm_, n);
    auto invperm = one(invperm_, n);
    auto parent = one(parent_, n);
    auto ancest = one(ancest_, n);

    for (int i = 1; i <= n; ++i) {
        // Invariant: positions 1..i-1 form a forest; ancest links lead
        // from each of them towards the root of its tree (0 at a root).
        parent(i) = 0;
        ancest(i) = 0;
        const int node = perm(i);
        for (int k = adjptr(node); k < adjptr(node + 1); ++k) {
            int j = invperm(adjind(k));
            if (j >= i) continue;
            for (;;) {
                const int a = ancest(j);
                if (a == i) break;
                if (a > 0) {
                    ancest(j) = i;
                    j = a;
                } else {
                    parent(j) = i;
                    ancest(j) = i;
                    break;
                }
            }
        }
    }
}
