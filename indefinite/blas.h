// blas.h: the BLAS routines the indefinite solver calls, declared here (no
// vendor header) against the Fortran symbols.  `blas_int` is 32-bit for the
// usual LP64 libraries and 64-bit when built for an ILP64 BLAS
// (LDLBOX_BLAS_ILP64, as with MATLAB's libmwblas).
#ifndef LDLBOX_INDEFINITE_BLAS_H
#define LDLBOX_INDEFINITE_BLAS_H

#include <cstddef>
#include <cstdint>

#ifdef LDLBOX_BLAS_ILP64
using blas_int = std::int64_t;
#else
using blas_int = std::int32_t;
#endif

extern "C" {
// C = alpha op(A) op(B) + beta C (the Schur-complement update).
void dgemm_(const char* transa, const char* transb, const blas_int* m, const blas_int* n,
            const blas_int* k, const double* alpha, const double* a, const blas_int* lda,
            const double* b, const blas_int* ldb, const double* beta, double* c,
            const blas_int* ldc, std::size_t, std::size_t);
// Index (1-based) of the first entry of largest absolute value.
blas_int idamax_(const blas_int* n, const double* x, const blas_int* incx);
// y = alpha op(A) x + beta y.
void dgemv_(const char* trans, const blas_int* m, const blas_int* n, const double* alpha,
            const double* a, const blas_int* lda, const double* x, const blas_int* incx,
            const double* beta, double* y, const blas_int* incy, std::size_t);
// x = op(A) x with A triangular in packed storage.
void dtpmv_(const char* uplo, const char* trans, const char* diag, const blas_int* n,
            const double* ap, double* x, const blas_int* incx, std::size_t, std::size_t,
            std::size_t);
// Solves op(A) x = b in place, A triangular in packed storage.
void dtpsv_(const char* uplo, const char* trans, const char* diag, const blas_int* n,
            const double* ap, double* x, const blas_int* incx, std::size_t, std::size_t,
            std::size_t);
// Solves op(A) x = b in place, A triangular in full storage.
void dtrsv_(const char* uplo, const char* trans, const char* diag, const blas_int* n,
            const double* a, const blas_int* lda, double* x, const blas_int* incx, std::size_t,
            std::size_t, std::size_t);
}

#endif
