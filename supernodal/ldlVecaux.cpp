// ldlVecaux.cpp: small helpers of the block LDL' factorization: getbwIrInv
// (the reverse position map of a row list), maxabs (the largest magnitude
// of a vector) and isscalarmul (an in-place scaling).
#include <cmath>

#include "blkldl.h"

void getbwIrInv(int* revpos, const int* rows, int m) {
    for (int j = 0; j < m; ++j) revpos[rows[j]] = m - j;
}

double maxabs(const double* x, int n) {
    double r = 0.0;
    for (int k = 0; k < n; ++k) {
        const double a = std::fabs(x[k]);
        if (a > r) r = a;
    }
    return r;
}

void isscalarmul(double* x, int n, double alpha) {
    int k = 0;
    for (; k + 8 <= n; k += 8) {
        x[k] *= alpha; x[k + 1] *= alpha; x[k + 2] *= alpha; x[k + 3] *= alpha;
        x[k + 4] *= alpha; x[k + 5] *= alpha; x[k + 6] *= alpha; x[k + 7] *= alpha;
    }
    if (k + 4 <= n) {
        x[k] *= alpha; x[k + 1] *= alpha; x[k + 2] *= alpha; x[k + 3] *= alpha;
        k += 4;
    }
    if (k + 2 <= n) {
        x[k] *= alpha; x[k + 1] *= alpha;
        k += 2;
    }
    if (k < n) x[k] *= alpha;
}
