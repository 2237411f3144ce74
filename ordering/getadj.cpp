// getadj: adjacency structure (1-based, diagonal left out) of a square
// 0-based compressed-column pattern.
#include "ordering.h"

void getadj(int* adjptr, int* adjind, const int* jc, const int* ir, int n) {
    // c = neighbours written so far; adjind[0..c-1] hold the lists of the
    // columns before j, adjptr[0..j-1] their starts.
    int c = 0;
    for (int j = 0; j < n; ++j) {
        adjptr[j] = c + 1;
        for (int k = jc[j]; k < jc[j + 1]; ++k) {
            int r = ir[k];
            if (r != j) adjind[c++] = r + 1;
        }
    }
    adjptr[n] = c + 1;
}
