// mfsolve.h: solve phase of the symmetric indefinite solver.
//
// The factorization leaves P A P' = L D L' in two arrays (layout written by
// the factorization's storage pass, read here):
//
//   iw(1)  position in a just after the data of the last block
//   iw(2)  position of the last inverse off-diagonal of a full 2x2 pivot;
//          these follow the block data, one per full 2x2 pivot, so
//          iw(2) = iw(1) - 1 + (full 2x2 pivots); iw(2) = 0: no factors
//   iw(3)  number of blocks nblk
//   iw(4..) one record per block:
//     full block        ncols > 0,  npiv > 0,          ncols indices
//     tile block       -ncols,      nstruc > 0, num3,  ncols indices
//     oxo block        -ncols,     -nstruc,     num3, num1, ncols indices
//   The first npiv (nstruc) indices are the pivots, the other k = ncols -
//   npiv (ncols - nstruc) are later variables of the block's rows.  In a
//   full block both indices of a full 2x2 pivot are negated; in a structured
//   block every pivot index is negated (first halves, then the partners:
//   pair q is (q, h+q), h = nstruc/2).  Other indices are read by |.|.
//
//   Reals of a block, contiguous from a(1) on in block order:
//     full:  packed lower triangle of order npiv by columns (diagonal holds
//            D^-1 entries, below it the multipliers of L), then the k x npiv
//            rectangle (column p: pivot p against the others, opposite sign
//            to a multiplier).  Length npiv(npiv+1)/2 + k*npiv.
//     tile/oxo: h x h square (strict upper: unit upper U of the first half,
//            strict lower: unit lower L of the second half, diagonal: the
//            inverse pair blocks' off-diagonals); tile only: the coupling
//            triangle T (strict lower of h x h, packed by columns); h first
//            and h second diagonal entries of the inverse pair blocks; R1
//            ((k-num1) x h, first half against the last k-num1 others) and
//            R2 ((k-num3) x h, second half against the first k-num3 others).
//            Length h^2 + [tile: h(h-1)/2] + 2h + (k-num1)h + (k-num3)h.
//
// Every argument is passed by address; integers are mfint, indices 1-based.
// Arguments of mfcd, mfqd, mfrd:
//   n     order of the factored matrix
//   a     [la]   the factors, read only
//   la    length of a
//   iw    [liw]  the factor records, read only
//   liw   length of iw
//   w     [n]    real work, undefined on entry and on return (the longest
//                block variable list suffices)
//   rhs   [n]    right-hand side on entry, solution on return
//   iw1   [n]    integer work (one entry per block suffices): the forward
//                pass stores there the position in iw of each block record,
//                the backward pass reads it
//   ICNTL [7]    only ICNTL(7) is read: a block with more than ICNTL(7)
//                pivots (pairs for a structured block) goes through Level-2
//                BLAS on a gathered copy, a smaller one through loops on rhs
//
// The three solve routines trust their input.  mfchk is the separate checker
// that the solve entry point runs first: after it accepts a, iw and n, no
// pass reads or writes outside a, iw, w, rhs or iw1.
#ifndef LDLBOX_INDEFINITE_MFSOLVE_H
#define LDLBOX_INDEFINITE_MFSOLVE_H

#include "mfcore.h"

// Solves A x = b in place in rhs: mfqd then mfrd when iw(2) != 0,
// otherwise leaves rhs unchanged.
void mfcd(const mfint* n, const double* a, const mfint* la, const mfint* iw, const mfint* liw,
          double* w, double* rhs, mfint* iw1, const mfint* ICNTL);

// Forward pass, rhs := L^-1 rhs, block by block in storage order; fills
// iw1(1..nblk).
void mfqd(const mfint* n, const double* a, const mfint* la, const mfint* iw, const mfint* liw,
          double* w, double* rhs, mfint* iw1, const mfint* ICNTL);

// Backward pass, rhs := L'^-1 D^-1 rhs, block by block in reverse order;
// needs iw1 as left by mfqd.
void mfrd(const mfint* n, const double* a, const mfint* la, const mfint* iw, const mfint* liw,
          double* w, double* rhs, mfint* iw1, const mfint* ICNTL);

// Status values of mfchk.
enum : mfint {
    MFCHK_OK = 0,
    MFCHK_SHORT = -1,       // liw < 3: no room for the header
    MFCHK_HEADER = -2,      // iw(1) < 1, iw(1)-1 > la, iw(2) < 0, iw(2) > la or iw(3) < 0
    MFCHK_BLOCKS = -3,      // iw(3) > n: more blocks than iw1 has room for
    MFCHK_TRUNCATED = -4,   // a block record runs past iw(liw)
    MFCHK_DESCRIPTOR = -5,  // descriptor words of no valid form
    MFCHK_WIDTH = -6,       // a block lists more than n variables (w too short)
    MFCHK_INDEX = -7,       // a variable index 0 or of magnitude above n
    MFCHK_SIGN = -8,        // pivot signs: a structured pivot not negated, or
                            // negated full-block pivots not in adjacent pairs
    MFCHK_REPEAT = -9,      // a variable twice in one block, pivoted twice, or
                            // listed as a later variable after its elimination
    MFCHK_LENGTH = -10,     // block real lengths do not add up to iw(1)-1
    MFCHK_PAIRS = -11       // iw(2) != iw(1)-1 + number of full 2x2 pivots
};

// Checks the factor records against la, liw and n in one pass over iw,
// assuming w and iw1 of n entries each (as the solve entry point allocates
// them).
//   n      order, the length of rhs
//   la     length of a (a itself is not read)
//   iw     [liw] the factor records, read only
//   liw    length of iw
//   mark   [n] integer work, undefined on entry and return (iw1 may serve)
//   status MFCHK_OK or the first fault found (values above)
//   where  on a fault: position in iw of the offending word (0 when the
//          fault concerns the whole array); on success 0
// Never reads iw past iw(liw), never writes outside mark.
void mfchk(const mfint* n, const mfint* la, const mfint* iw, const mfint* liw, mfint* mark,
           mfint* status, mfint* where);

#endif
