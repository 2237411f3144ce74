// chordr: child reordering.  Postorders the elimination tree again with the
// sons of every node arranged by column count (btree2), and carries the
// ordering, the column counts and the parent vector over to it.  The
// ordering stays equivalent: any postorder of the elimination tree has the
// same fill.
#include "symbolic.h"

void chordr(const int* n, int* perm, int* invperm, int* colcount, int* parent, int* fstson,
            int* nxtsib, int* postnum) {
    if (*n <= 0) return;
    btree2(n, parent, colcount, fstson, nxtsib, postnum);
    epost2(n, fstson, nxtsib, postnum, parent, colcount, perm);
    invinv(n, invperm, postnum, perm);
}
