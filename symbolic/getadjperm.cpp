// getadjPermuted: the adjacency structure of a symmetrically reordered
// pattern, in positions of the ordering.
//
// Position i lists, in the host's storage order, the positions invperm(r+1)
// of the rows r of column perm(i) other than the diagonal.  The symbolic
// kernels run on it with the identity ordering read exactly the neighbours,
// in exactly the order, that they read from getadj's structure under
// perm/invperm (a neighbour w of perm(i) there is met as invperm(w) here),
// so every result is the same; their walks in position order then run
// through adjptr/adjind front to back instead of jumping through them.
#include "symbolic.h"

void getadjPermuted(int* adjptr, int* adjind, const int* jc, const int* ir, int n, const int* perm,
                    const int* invperm) {
    int c = 0;
    for (int i = 0; i < n; ++i) {
        const int node = perm[i] - 1;
        adjptr[i] = c + 1;
        for (int k = jc[node]; k < jc[node + 1]; ++k) {
            const int r = ir[k];
            if (r != node) adjind[c++] = invperm[r];
        }
    }
    adjptr[n] = c + 1;
}
