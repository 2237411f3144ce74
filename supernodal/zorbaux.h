// zorbaux.h: dense vector kernels shared by the numeric factorization and
// the block solves, in three units: zorbauxFill (fromto, fzeros),
// zorbauxScalarmul (scalarmul, addscalarmul, subscalarmul) and zorbauxRdot
// (realdot, realssqr).
//
// Vectors are contiguous, 0-based, of length n (n <= 0: empty; nothing is
// touched and sums return +0.0).  The destination comes first, then the
// source, the length and the scalar.  Products are rounded before they are
// added (no fused multiply-add); sums run in increasing index order with a
// single accumulator.
#ifndef LDLBOX_SUPERNODAL_ZORBAUX_H
#define LDLBOX_SUPERNODAL_ZORBAUX_H

// x[k] = i + k for k = 0 .. n-i-1.
void fromto(int* x, int i, int n);
// x[k] = 0.0.
void fzeros(double* x, int n);
// y[k] = alpha * x[k].
void scalarmul(double* y, const double* x, int n, double alpha);
// y[k] = alpha * x[k] + y[k].
void addscalarmul(double* y, const double* x, int n, double alpha);
// y[k] = y[k] - alpha * x[k].
void subscalarmul(double* y, const double* x, int n, double alpha);
// Sum of x[k] * y[k], sequentially.
double realdot(const double* x, const double* y, int n);
// Sum of x[k] * x[k], sequentially.
double realssqr(const double* x, int n);

#endif
