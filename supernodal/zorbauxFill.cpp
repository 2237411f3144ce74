// zorbauxFill.cpp: fromto (integer ranges) and fzeros (zero fill) of
// contiguous vectors.
#include "zorbaux.h"

void fromto(int* x, int i, int n) {
    // x[0 .. n-i-1] = i .. n-1.  Tested before n - i is formed, which
    // could overflow for n <= i (say n = INT_MIN, i = 1).
    if (n <= i) return;
    int k = 0;
    int cnt = n - i;
    for (; k + 8 <= cnt; k += 8) {
        x[k] = i + k;
        x[k + 1] = i + k + 1;
        x[k + 2] = i + k + 2;
        x[k + 3] = i + k + 3;
        x[k + 4] = i + k + 4;
        x[k + 5] = i + k + 5;
        x[k + 6] = i + k + 6;
        x[k + 7] = i + k + 7;
    }
    if (k + 4 <= cnt) {
        x[k] = i + k;
        x[k + 1] = i + k + 1;
        x[k + 2] = i + k + 2;
        x[k + 3] = i + k + 3;
        k += 4;
    }
    if (k + 2 <= cnt) {
        x[k] = i + k;
        x[k + 1] = i + k + 1;
        k += 2;
    }
    if (k < cnt) x[k] = i + k;
}

void fzeros(double* x, int n) {
    int k = 0;
    for (; k + 4 <= n; k += 4) {
        x[k] = 0.0;
        x[k + 1] = 0.0;
        x[k + 2] = 0.0;
        x[k + 3] = 0.0;
    }
    if (k + 2 <= n) {
        x[k] = 0.0;
        x[k + 1] = 0.0;
        k += 2;
    }
    if (k < n) x[k] = 0.0;
}
