// mfgather.h: the gather/scatter helpers of the two solve passes.  A
// block's variable list holds 1-based indices, negated for pivots; w(j)
// is the gathered copy of rhs at the list's j-th variable.
#ifndef LDLBOX_INDEFINITE_MFGATHER_H
#define LDLBOX_INDEFINITE_MFGATHER_H

#include "blas.h"
#include "mfcore.h"

namespace mfgather {

constexpr blas_int kOne = 1;
constexpr double kUnit = 1.0;

// 0-based variable of list entry j.
inline mfint var(const mfint* list, mfint j) {
    mfint v = list[j];
    return (v < 0 ? -v : v) - 1;
}

// w[from..to-1] = rhs at the list's variables from..to-1.
inline void gather(const mfint* list, mfint from, mfint to, const double* rhs, double* w) {
    for (mfint j = from; j < to; ++j) w[j] = rhs[var(list, j)];
}

// rhs at the list's variables from..to-1 = w[from..to-1].
inline void scatter(const mfint* list, mfint from, mfint to, const double* w, double* rhs) {
    for (mfint j = from; j < to; ++j) rhs[var(list, j)] = w[j];
}

// y += op(A) x with op "N" (A) or "T" (A'), A m x n with leading
// dimension m, m and n > 0.
inline void gemvAdd(const char* op, mfint m, mfint n, const double* A, const double* x, double* y) {
    blas_int bm = static_cast<blas_int>(m), bn = static_cast<blas_int>(n);
    dgemv_(op, &bm, &bn, &kUnit, A, &bm, x, &kOne, &kUnit, y, &kOne, 1);
}

}  // namespace mfgather

#endif
