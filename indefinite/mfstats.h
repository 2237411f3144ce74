// mfstats.h: what a stored indefinite factorization holds, decoded from its
// two factor arrays (layout in mfsolve.h) and, optionally, the analysis
// record keep.  One plain routine, no allocation; the ldlstats module and the
// command-line program's factor summary both call it.
#ifndef LDLBOX_INDEFINITE_MFSTATS_H
#define LDLBOX_INDEFINITE_MFSTATS_H

#include "mfcore.h"

// Positions in info (1-based as everywhere in the core; info[k-1] in C++).
enum : mfint {
    MFST_BLOCKS = 1,        // factor blocks stored
    MFST_PIV1 = 2,          // 1x1 pivots
    MFST_PIV2 = 3,          // full 2x2 pivots
    MFST_TILE = 4,          // tile pivots (2x2 with one zero diagonal entry)
    MFST_OXO = 5,           // oxo pivots (2x2 with two zero diagonal entries)
    MFST_ELIMINATED = 6,    // variables eliminated (a 2x2 pivot counts 2)
    MFST_UNELIMINATED = 7,  // n - eliminated: left out (zero pivot columns)
    MFST_POSITIVE = 8,      // inertia: positive eigenvalues of D
    MFST_NEGATIVE = 9,      //          negative eigenvalues of D
    MFST_FRONT = 10,        // most variables listed by one block (largest front)
    MFST_DELAYED = 11,      // pivots eliminated at a later node than keep planned
                            // (a lower bound; 0 without keep)
    MFST_REALS = 12,        // reals holding the factors, iw(2) (iw(1)-1 when no full 2x2)
    MFST_INTEGERS = 13,     // integers holding the factor records
    MFST_LEN = 13
};

// Status values of mfstats.
enum : mfint {
    MFST_OK = 0,
    MFST_BAD = -1  // the records are not a consistent factorization of order n
                   // for arrays of these lengths; info holds what was read
};

// Decodes the factor arrays.
//   n      order of the factored matrix
//   a      [la]  real factor array, read only
//   la     length of a
//   iw     [liw] integer factor array, read only
//   liw    length of iw
//   keep   [lkeep] analysis record of the same matrix, read only; only its
//          node segment keep(2n+1..3n) is read, and only when lkeep >= 3n
//          (pass lkeep = 0 to do without: no delayed count)
//   info   [MFST_LEN] the counts above
//   pivot  [n] per variable (original numbering) the eigenvalue of D it
//          carries: 1/D^-1 entry for a 1x1 pivot; for a 2x2 pivot (full,
//          tile or oxo) its two eigenvalues, the one of larger magnitude on
//          the first variable listed; 0 for a variable left uneliminated
//   where  [n] or null: per variable the position in a of its diagonal
//          entry of D^-1 (the 1x1 inverse, or its diagonal entry of a 2x2
//          inverse block), 0 for a variable left uneliminated
//   pair   [n] or null: for the first variable of a 2x2 pivot the position
//          in a of the inverse block's off-diagonal entry, for the second
//          the same position negated, 0 for every other variable.  Setting
//          a 1x1 entry to 0, or removing an eigenvalue from a 2x2 inverse
//          block, makes the solve treat that pivot as skipped.
//   status MFST_OK or MFST_BAD
// Never reads a, iw or keep past their lengths, never writes outside info,
// pivot, where and pair.
void mfstats(const mfint* n, const double* a, const mfint* la, const mfint* iw, const mfint* liw, const mfint* keep,
             const mfint* lkeep, mfint* info, double* pivot, mfint* where, mfint* pair, mfint* status);

#endif
