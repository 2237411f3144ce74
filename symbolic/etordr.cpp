// etordr: elimination tree and its postorder, applied to the ordering.
//
// A postorder of the elimination tree is an equivalent ordering: it has the
// same fill, and every subtree occupies consecutive positions ending with
// its root.
#include "symbolic.h"

void etordr(const int* n, const int* adjptr, const int* adjind, int* perm, int* invperm,
            int* parent, int* fstson, int* nxtsib, int* postnum) {
    if (*n <= 0) return;
    etree(n, adjptr, adjind, perm, invperm, parent, postnum);
    betree(n, parent, fstson, nxtsib);
    // Every root is a brother of n, so the walk from n reaches all nodes;
    // perm serves as the stack and is rebuilt by invinv.
    etpost(n, fstson, nxtsib, postnum, parent, perm);
    invinv(n, invperm, postnum, perm);
}
