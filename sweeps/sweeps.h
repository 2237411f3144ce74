// sweeps.h: block triangular solves with a unit lower supernodal factor L.
//
// Factor storage (compressed columns, 0-based, 32-bit):
//   ljc [n+1]     column starts; column j occupies ljc[j] .. ljc[j+1]-1
//   lir [ljc[n]]  row indices; every column lists its diagonal first, then
//                 its other rows in ascending order
//   lpr [ljc[n]]  values; the diagonal values are never read (every
//                 diagonal entry counts as 1)
//   xsuper [nsuper+1]  first column of each supernode, xsuper[0] = 0,
//                 xsuper[nsuper] = n
//   colsuper [n]  supernode of each column (selective sweeps only)
// Supernode s has columns f = xsuper[s] .. e-1, e = xsuper[s+1].  Column t
// of it holds the rows t, t+1, .., e-1 (the dense lower triangle of the
// diagonal block) followed by the rows below the supernode, which are the
// same for every column of s: a dense trapezoid stored column by column.
// The sweeps rely on this layout and index with it without checking.
#ifndef LDLBOX_SWEEPS_SWEEPS_H
#define LDLBOX_SWEEPS_SWEEPS_H

// Forward solve L z = b in place.
//   z [n]      on entry b (permuted order), on return L^-1 b
//   fwork [n]  gather buffer; undefined on entry and on return
void fwsolve(double* z, const int* ljc, const int* lir, const double* lpr,
             const int* xsuper, int nsuper, double* fwork);

// Forward solve for a vector whose nonzeros lie in the listed rows.
//   z [n]        on entry b at the listed rows (other entries are read
//                only where a listed column reaches them); on return the
//                solution at the listed rows; unlisted rows that the
//                listed columns reach are overwritten with partial sums
//   yir [ylen]   ascending rows; with any column c of a supernode all
//                later columns of that supernode follow c consecutively
// Only the listed columns are eliminated.
void selfwsolve(double* z, const int* ljc, const int* lir, const double* lpr,
                const int* xsuper, const int* colsuper, const int* yir, int ylen);

// Backward solve L' w = b in place.
//   w [n]      on entry b (permuted order), on return L'^-1 b
//   fwork [n]  gather buffer; undefined on entry and on return
void bwsolve(double* w, const int* ljc, const int* lir, const double* lpr,
             const int* xsuper, int nsuper, double* fwork);

// Backward solve for the listed columns only.
//   w [n]        on entry b, whose nonzeros all lie in listed rows, and
//                0.0 at every row that a listed column reads but that is
//                not listed; on return the solution at the listed rows
//                (unlisted rows are left unchanged)
//   yir [ylen]   ascending rows; with the highest listed column j of a
//                supernode, all columns of that supernode from its first
//                column up to j are listed, consecutively just before j
void selbwsolve(double* w, const int* ljc, const int* lir, const double* lpr,
                const int* xsuper, const int* colsuper, const int* yir, int ylen);

#endif
