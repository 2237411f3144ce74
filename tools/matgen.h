// matgen.h: generated test and benchmark matrices, both triangles stored,
// in the reader's compressed-column form.  All generators are deterministic.
#ifndef LDLBOX_TOOLS_MATGEN_H
#define LDLBOX_TOOLS_MATGEN_H

#include <string>

#include "matrixmarket.h"

namespace ldlmm {

// 5-point Laplacian on a k-by-k grid (order k*k): 4 on the diagonal, -1 to
// each grid neighbour.  Symmetric positive definite.
CscMatrix laplacian2d(int k);

// 7-point Laplacian on a k-by-k-by-k grid (order k^3).  Positive definite.
CscMatrix laplacian3d(int k);

// Saddle-point matrix [H A'; A 0] with H the 2-D Laplacian of a k-by-k grid
// (nh = k*k) and A an (nh/2)-by-nh constraint matrix of full row rank: row i
// holds 2 at column 2i, -1 at column 2i+1 and 0.5 at column (2i+k) mod nh
// when that is another column.  Nonsingular and indefinite (nh/2 negative
// eigenvalues); order nh + nh/2.
CscMatrix kkt2d(int k);

// Interior-point normal matrix A*D*A' of order m: A is a staircase of
// stages of 20 rows, each row touching its own column, two columns shared
// within its stage and two shared with the next stage (A has full row
// rank), plus `dense` rows that touch every 7th column; D is diagonal with
// values spread log-uniformly over 1e-6 .. 1e6 (fixed pseudo-random
// sequence).  Positive definite, badly scaled, block tridiagonal with a few
// dense rows and columns.
CscMatrix normalEquations(int m, int dense = 4);

// Dense symmetric positive definite matrix of order n stored as sparse:
// entry (i, j) = 1/(1+|i-j|), diagonal 4 + 2*log(n) (diagonally dominant).
CscMatrix denseSchur(int n);

// Interior-point KKT matrix [-inv(D) A'; A 0] at a late iterate, order
// 3m: A is m-by-2m, row i holding 1 at column i, a value in [0.5, 1.5) at
// column m+i and two values in [-1, 1) at columns within 8 and 16 places of
// those (a banded staircase); every 25th row (i >= 2) is the sum of the two
// rows before it, so A has dependent rows and the matrix is singular.  D is
// diagonal, log-uniform over 1e-10 .. 1e10 (fixed pseudo-random sequence).
// The x block comes first (columns 0 .. 2m-1), the multipliers after it.
CscMatrix ipmKkt(int m);
// The same with `dense` more rows in A (order 3m + dense), row q coupled to
// every third x variable from q mod 3 on: dense constraints, whose
// variables take part in most elements of the analysis.
CscMatrix ipmKkt(int m, int dense);

// Phase-field-like matrix of order 3k^2 whose oxo pairs are coupled only by
// a tiny entry: the 5-point Laplacian on a k-by-k grid of variables w, and
// for every grid point p a pair (u, v) with zero diagonals, u-v = `coupling`
// (default 1e-8), u-w(p) = 1 and v-w(right neighbour of p, or p itself on the
// last column) = 1.  The analysis pairs u with v; the threshold test then
// rejects every such pivot and the pairs are delayed up the tree.
CscMatrix oxoCoupled(int k, double coupling = 1e-8);

// One-line description of a matrix for reports ("n = ..., nnz = ...").
std::string describe(const CscMatrix& a);

}  // namespace ldlmm

#endif
