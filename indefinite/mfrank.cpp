// mfrank.cpp: the element columns no dgemm panel covers (lowRankColumns):
// the products of the pivot columns' multipliers and their unscaled values,
// summed per entry in pivot order, four columns at a time so that each
// value of A is loaded once for all of them and each entry of S is read and
// written once; AVX2 paths chosen by the caller.
#include "mfrank.h"

#include <algorithm>

#include "cpu.h"  // intrinsics (x86), LDLBOX_CPU_X86

namespace mfkern {
namespace {

// Rows i0 .. i1-1 (0-based) of the column j: the plain sum.
inline void columnRows(mfint j, mfint i0, mfint i1, mfint m, const double* A, mfint lda, const double* W,
                       mfint ldw, double* S, mfint lds, bool add) {
    // S, A and W are stored by columns: entry (i, j) of S is t[i], entry (i, k) of A is A[k * lda
    // + i], and the multiplier for column j in term k is W[k * ldw + j], so row j of W is read
    // with stride ldw.
    double* t = S + j * lds;
    for (mfint i = i0; i < i1; ++i) {
        // The k = 0 term starts the sum, so m must be at least 1. Without add the old t[i] is
        // never read, and S may hold anything on entry.
        double x = add ? t[i] + A[i] * W[j] : A[i] * W[j];
        // Terms are added strictly in ascending k. The AVX2 paths keep the same order, because
        // another order could change the rounding of the result.
        for (mfint k = 1; k < m; ++k) x += A[k * lda + i] * W[k * ldw + j];
        t[i] = x;
    }
}

#if LDLBOX_CPU_X86
// Rows i0 .. i1-1 of the four columns j .. j+3, eight and then four rows
// per step (each entry: rounded product, then rounded sum, k in order).
__attribute__((target("avx2"))) void fourColumnsAvx2(mfint j, mfint i0, mfint i1, mfint m, const double* A,
                                                     mfint lda, const double* W, mfint ldw, double* S,
                                                     mfint lds, bool add) {
    double* t0 = S + j * lds;
    double* t1 = t0 + lds;
    double* t2 = t1 + lds;
    double* t3 = t2 + lds;
    // w[k * ldw + q] is the multiplier of column j + q in term k, so the four broadcasts of one
    // term come from adjacent memory.
    const double* w = W + j;
    mfint i = i0;
    // A step is taken only when all its rows lie below i1. With i0 = 3 and i1 = 17, rows 3 to 10
    // go here, rows 11 to 14 in the four-row loop, and rows 15 and 16 in columnRows.
    for (; i + 8 <= i1; i += 8) {
        __m256d x = _mm256_loadu_pd(A + i), y = _mm256_loadu_pd(A + i + 4);
        __m256d w0 = _mm256_broadcast_sd(w), w1 = _mm256_broadcast_sd(w + 1);
        __m256d w2 = _mm256_broadcast_sd(w + 2), w3 = _mm256_broadcast_sd(w + 3);
        __m256d a0 = _mm256_mul_pd(x, w0), b0 = _mm256_mul_pd(y, w0);
        __m256d a1 = _mm256_mul_pd(x, w1), b1 = _mm256_mul_pd(y, w1);
        __m256d a2 = _mm256_mul_pd(x, w2), b2 = _mm256_mul_pd(y, w2);
        __m256d a3 = _mm256_mul_pd(x, w3), b3 = _mm256_mul_pd(y, w3);
        // The old entries of S join before the terms k >= 1, as in columnRows: (S + first product)
        // + second product and so on.
        if (add) {
            a0 = _mm256_add_pd(_mm256_loadu_pd(t0 + i), a0);
            b0 = _mm256_add_pd(_mm256_loadu_pd(t0 + i + 4), b0);
            a1 = _mm256_add_pd(_mm256_loadu_pd(t1 + i), a1);
            b1 = _mm256_add_pd(_mm256_loadu_pd(t1 + i + 4), b1);
            a2 = _mm256_add_pd(_mm256_loadu_pd(t2 + i), a2);
            b2 = _mm256_add_pd(_mm256_loadu_pd(t2 + i + 4), b2);
            a3 = _mm256_add_pd(_mm256_loadu_pd(t3 + i), a3);
            b3 = _mm256_add_pd(_mm256_loadu_pd(t3 + i + 4), b3);
        }
        // x and y are loaded once per term and serve all four columns. The eight sums, two values
        // of A and four multipliers take 14 vector registers, which fits the 16 that AVX2 offers,
        // so the sums can stay in registers over the whole k loop.
        for (mfint k = 1; k < m; ++k) {
            const double* ak = A + k * lda + i;
            const double* wk = w + k * ldw;
            x = _mm256_loadu_pd(ak);
            y = _mm256_loadu_pd(ak + 4);
            w0 = _mm256_broadcast_sd(wk);
            w1 = _mm256_broadcast_sd(wk + 1);
            // Product and sum stay separate operations. A fused multiply-add would round once
            // instead of twice and could differ in the last bits from the plain sum.
            a0 = _mm256_add_pd(a0, _mm256_mul_pd(x, w0));
            b0 = _mm256_add_pd(b0, _mm256_mul_pd(y, w0));
            a1 = _mm256_add_pd(a1, _mm256_mul_pd(x, w1));
            b1 = _mm256_add_pd(b1, _mm256_mul_pd(y, w1));
            w2 = _mm256_broadcast_sd(wk + 2);
            w3 = _mm256_broadcast_sd(wk + 3);
            a2 = _mm256_add_pd(a2, _mm256_mul_pd(x, w2));
            b2 = _mm256_add_pd(b2, _mm256_mul_pd(y, w2));
            a3 = _mm256_add_pd(a3, _mm256_mul_pd(x, w3));
            b3 = _mm256_add_pd(b3, _mm256_mul_pd(y, w3));
        }
        _mm256_storeu_pd(t0 + i, a0);
        _mm256_storeu_pd(t0 + i + 4, b0);
        _mm256_storeu_pd(t1 + i, a1);
        _mm256_storeu_pd(t1 + i + 4, b1);
        _mm256_storeu_pd(t2 + i, a2);
        _mm256_storeu_pd(t2 + i + 4, b2);
        _mm256_storeu_pd(t3 + i, a3);
        _mm256_storeu_pd(t3 + i + 4, b3);
    }
    for (; i + 4 <= i1; i += 4) {
        __m256d x = _mm256_loadu_pd(A + i);
        __m256d a0 = _mm256_mul_pd(x, _mm256_broadcast_sd(w));
        __m256d a1 = _mm256_mul_pd(x, _mm256_broadcast_sd(w + 1));
        __m256d a2 = _mm256_mul_pd(x, _mm256_broadcast_sd(w + 2));
        __m256d a3 = _mm256_mul_pd(x, _mm256_broadcast_sd(w + 3));
        if (add) {
            a0 = _mm256_add_pd(_mm256_loadu_pd(t0 + i), a0);
            a1 = _mm256_add_pd(_mm256_loadu_pd(t1 + i), a1);
            a2 = _mm256_add_pd(_mm256_loadu_pd(t2 + i), a2);
            a3 = _mm256_add_pd(_mm256_loadu_pd(t3 + i), a3);
        }
        for (mfint k = 1; k < m; ++k) {
            const double* wk = w + k * ldw;
            x = _mm256_loadu_pd(A + k * lda + i);
            a0 = _mm256_add_pd(a0, _mm256_mul_pd(x, _mm256_broadcast_sd(wk)));
            a1 = _mm256_add_pd(a1, _mm256_mul_pd(x, _mm256_broadcast_sd(wk + 1)));
            a2 = _mm256_add_pd(a2, _mm256_mul_pd(x, _mm256_broadcast_sd(wk + 2)));
            a3 = _mm256_add_pd(a3, _mm256_mul_pd(x, _mm256_broadcast_sd(wk + 3)));
        }
        _mm256_storeu_pd(t0 + i, a0);
        _mm256_storeu_pd(t1 + i, a1);
        _mm256_storeu_pd(t2 + i, a2);
        _mm256_storeu_pd(t3 + i, a3);
    }
    // At most three rows are left. i already stands at the first of them, and the call does
    // nothing when i equals i1.
    for (mfint q = 0; q < 4; ++q) columnRows(j + q, i, i1, m, A, lda, W, ldw, S, lds, add);
}

// Rows i0 .. i1-1 of the column j, sixteen and then four rows per step.
__attribute__((target("avx2"))) void oneColumnAvx2(mfint j, mfint i0, mfint i1, mfint m, const double* A,
                                                   mfint lda, const double* W, mfint ldw, double* S, mfint lds,
                                                   bool add) {
    double* t = S + j * lds;
    const double* w = W + j;
    mfint i = i0;
    // With a single column, the four sums cover sixteen different rows instead of four columns.
    // They do not depend on each other, so their additions can overlap in the processor.
    for (; i + 16 <= i1; i += 16) {
        const __m256d w0 = _mm256_broadcast_sd(w);
        __m256d a0 = _mm256_mul_pd(_mm256_loadu_pd(A + i), w0);
        __m256d a1 = _mm256_mul_pd(_mm256_loadu_pd(A + i + 4), w0);
        __m256d a2 = _mm256_mul_pd(_mm256_loadu_pd(A + i + 8), w0);
        __m256d a3 = _mm256_mul_pd(_mm256_loadu_pd(A + i + 12), w0);
        if (add) {
            a0 = _mm256_add_pd(_mm256_loadu_pd(t + i), a0);
            a1 = _mm256_add_pd(_mm256_loadu_pd(t + i + 4), a1);
            a2 = _mm256_add_pd(_mm256_loadu_pd(t + i + 8), a2);
            a3 = _mm256_add_pd(_mm256_loadu_pd(t + i + 12), a3);
        }
        for (mfint k = 1; k < m; ++k) {
            const __m256d wk = _mm256_broadcast_sd(w + k * ldw);
            const double* ak = A + k * lda + i;
            a0 = _mm256_add_pd(a0, _mm256_mul_pd(_mm256_loadu_pd(ak), wk));
            a1 = _mm256_add_pd(a1, _mm256_mul_pd(_mm256_loadu_pd(ak + 4), wk));
            a2 = _mm256_add_pd(a2, _mm256_mul_pd(_mm256_loadu_pd(ak + 8), wk));
            a3 = _mm256_add_pd(a3, _mm256_mul_pd(_mm256_loadu_pd(ak + 12), wk));
        }
        _mm256_storeu_pd(t + i, a0);
        _mm256_storeu_pd(t + i + 4, a1);
        _mm256_storeu_pd(t + i + 8, a2);
        _mm256_storeu_pd(t + i + 12, a3);
    }
    for (; i + 4 <= i1; i += 4) {
        __m256d a0 = _mm256_mul_pd(_mm256_loadu_pd(A + i), _mm256_broadcast_sd(w));
        if (add) a0 = _mm256_add_pd(_mm256_loadu_pd(t + i), a0);
        for (mfint k = 1; k < m; ++k)
            a0 = _mm256_add_pd(a0, _mm256_mul_pd(_mm256_loadu_pd(A + k * lda + i), _mm256_broadcast_sd(w + k * ldw)));
        _mm256_storeu_pd(t + i, a0);
    }
    // Finishes the last zero to three rows, or the whole range when it is shorter than four.
    columnRows(j, i, i1, m, A, lda, W, ldw, S, lds, add);
}
#endif

}  // namespace

// Updates the lower triangle, diagonal included, of columns c0..c1 (1-based, inclusive) of S with
// the product of A and the transpose of W over m terms. Rows run from the diagonal to L - 1
// (0-based), and entries above the diagonal are not touched. c1 must not exceed L, since the
// triangle step writes rows up to j + 2 without looking at L. S must not overlap A or W, which are
// read again after parts of S are written.
void lowRankColumns(mfint L, mfint c0, mfint c1, mfint m, const double* A, mfint lda, const double* W, mfint ldw,
                    double* S, mfint lds, bool add, bool avx2) {
    // The kernels read term 0 unconditionally. With no terms S stays as it is, even when add is
    // false.
    if (m < 1) return;
#if !LDLBOX_CPU_X86
    avx2 = false;
#endif
    // c0 becomes 0-based, while the inclusive 1-based c1 already equals the exclusive 0-based end.
    // For c0 = 2 and c1 = 7, columns 1 to 4 form one group, and 5 and 6 are done singly.
    mfint j = c0 - 1;
    const mfint jend = c1;  // columns j .. jend-1, 0-based
    // Four columns j .. j+3: their triangle above row j+3 entry by entry,
    // then rows j+3 .. L-1 together.
    for (; j + 4 <= jend; j += 4) {
        // Column j gets rows j to j + 2, column j + 1 gets two rows and column j + 2 one. Row j +
        // 3 is the diagonal of the last column and so the first row that all four share.
        for (mfint q = 0; q < 3; ++q) columnRows(j + q, j + q, j + 3, m, A, lda, W, ldw, S, lds, add);
#if LDLBOX_CPU_X86
        if (avx2) {
            // The caller may set avx2 only on a processor that has these instructions; nothing
            // here checks it.
            fourColumnsAvx2(j, j + 3, L, m, A, lda, W, ldw, S, lds, add);
            continue;
        }
#endif
        for (mfint q = 0; q < 4; ++q) columnRows(j + q, j + 3, L, m, A, lda, W, ldw, S, lds, add);
    }
    // At most three columns remain, each taken from its own diagonal down, so no separate triangle
    // step is needed.
    for (; j < jend; ++j) {
#if LDLBOX_CPU_X86
        if (avx2) {
            oneColumnAvx2(j, j, L, m, A, lda, W, ldw, S, lds, add);
            continue;
        }
#endif
        columnRows(j, j, L, m, A, lda, W, ldw, S, lds, add);
    }
}

}  // namespace mfkern
