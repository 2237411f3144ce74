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

// Visits the records of an integer element stack iw(lo..top) from the
// bottom up: body(k) for at most `count` records, k the record's first word
// (its length), stepping over holes (framed by minus their length) and
// stopping at a word too short to frame a record.  The length is read before
// body runs, so body may free the record.  iw is a 1-based view.
template <class View, class Body>
void mfStackRecords(const View& iw, mfint lo, mfint top, mfint count, Body&& body) {
    mfint k = lo, seen = 0;
    while (seen < count && k <= top) {
        const mfint len = iw(k);
        if (len < 0) {
            k += -len;
            continue;
        }
        if (len < 4) break;
        ++seen;
        body(k);
        k += len;
    }
}

#endif
