// mmdnum: final numbering of the multiple minimum degree ordering.
#include "base1.h"
#include "ordering.h"

void mmdnum(const int* n, int* perm_, int* invperm_, const int* grpsize_) {
    using ldlord::Base1;
    const int nn = *n;
    Base1<int> perm(perm_, nn), invperm(invperm_, nn);
    Base1<const int> grpsize(grpsize_, nn);
    // perm(v) > 0: number of representative v (later: last number its group
    // has used); perm(v) < 0: -(the node v was merged into).
    for (int v = 1; v <= nn; ++v) perm(v) = grpsize(v) > 0 ? -invperm(v) : invperm(v);
    // Merged nodes, in increasing order, take the next number of their
    // group's root; the path to the root is compressed to point at it.
    for (int v = 1; v <= nn; ++v) {
        if (perm(v) > 0) continue;
        int root = v;
        while (perm(root) <= 0) root = -perm(root);
        const int num = perm(root) + 1;
        invperm(v) = -num;
        perm(root) = num;
        int f = v;
        while (perm(f) < 0) {
            const int next = -perm(f);
            perm(f) = -root;
            f = next;
        }
    }
    // invperm(v) = position of v; perm = its inverse.
    for (int v = 1; v <= nn; ++v) {
        const int pos = -invperm(v);
        invperm(v) = pos;
        perm(pos) = v;
    }
}
