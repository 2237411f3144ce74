// mfcore.h: the shared core of the symmetric indefinite solver.
//
// Every routine of the indefinite solver takes all its arguments by address,
// holds 1-based indices in its index arrays and uses one signed 64-bit
// integer type, `mfint`, for every integer scalar and array it exchanges
// (orders, entry lists, workspaces, keep, ICNTL, istats).  Reals are doubles.
//
// Arrays shared by the three phases:
//   CNTL   [2]  real controls   (threshold, null-pivot tolerance)
//   ICNTL  [7]  integer controls (see mfid)
//   istats [24] integer information, istats(1) the status
//   rstats [4]  real information (operation counts)
//   keep   [5n+ne+2] analysis record: perm, lrow, node, mark, father (n each),
//               then the ignored-entry count and the node count, then map (ne)
//
// Phase declarations live beside their code: mfanalyse.h (analysis),
// mffactor.h (factorization), mfsolve.h (solve).
#ifndef LDLBOX_INDEFINITE_MFCORE_H
#define LDLBOX_INDEFINITE_MFCORE_H

#include <cstdint>

using mfint = std::int64_t;

// Default controls: CNTL = (0.001, 0), ICNTL = (6, 6, 1, 0, 5, 5, 4).
void mfid(double* CNTL, mfint* ICNTL);

// Compacts the integer element stack of iw upward over its holes and over
// the consumed input space below ptrirn; istk, iinput updated, ncmp += 1.
// Used by the analysis forecast and by the factorization.
void mfpd(mfint* iw, mfint* istk, mfint* ptrirn, mfint* iinput, mfint* ncmp);

#endif
