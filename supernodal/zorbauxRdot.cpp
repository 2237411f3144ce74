// zorbauxRdot.cpp: realdot and realssqr, sequential dot product and sum of
// squares.  One accumulator,
// terms added in increasing index order, each product rounded first; the
// unrolling by 8, 4, 2, 1 keeps that order.
#include "zorbaux.h"

// Starts from 0.0 and adds into s one statement at a time, so the unrolled form rounds like a
// plain loop. bwsolve mixes this with dotColumns and needs identical bits from both; splitting s
// into partial sums would break that.
double realdot(const double* x, const double* y, int n) {
    double s = 0.0;
    int k = 0;
    for (; k + 8 <= n; k += 8) {
        s += x[k] * y[k];
        s += x[k + 1] * y[k + 1];
        s += x[k + 2] * y[k + 2];
        s += x[k + 3] * y[k + 3];
        s += x[k + 4] * y[k + 4];
        s += x[k + 5] * y[k + 5];
        s += x[k + 6] * y[k + 6];
        s += x[k + 7] * y[k + 7];
    }
    // Fewer than 8 terms remain, so each tail step runs at most once: n = 15 leaves k = 8, then
    // 12, then 14 for the last term.
    if (k + 4 <= n) {
        s += x[k] * y[k];
        s += x[k + 1] * y[k + 1];
        s += x[k + 2] * y[k + 2];
        s += x[k + 3] * y[k + 3];
        k += 4;
    }
    if (k + 2 <= n) {
        s += x[k] * y[k];
        s += x[k + 1] * y[k + 1];
        k += 2;
    }
    if (k < n) s += x[k] * y[k];
    return s;
}

// Returns the sum itself, with no square root taken; a NaN entry makes the result NaN.
double realssqr(const double* x, int n) {
    double s = 0.0;
    int k = 0;
    for (; k + 8 <= n; k += 8) {
        s += x[k] * x[k];
        s += x[k + 1] * x[k + 1];
        s += x[k + 2] * x[k + 2];
        s += x[k + 3] * x[k + 3];
        s += x[k + 4] * x[k + 4];
        s += x[k + 5] * x[k + 5];
        s += x[k + 6] * x[k + 6];
        s += x[k + 7] * x[k + 7];
    }
    if (k + 4 <= n) {
        s += x[k] * x[k];
        s += x[k + 1] * x[k + 1];
        s += x[k + 2] * x[k + 2];
        s += x[k + 3] * x[k + 3];
        k += 4;
    }
    if (k + 2 <= n) {
        s += x[k] * x[k];
        s += x[k + 1] * x[k + 1];
        k += 2;
    }
    // At most one term is left: for n = 7, k went 0, 4, 6.
    if (k < n) s += x[k] * x[k];
    return s;
}
