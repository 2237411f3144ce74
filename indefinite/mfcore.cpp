// mfcore.cpp: the indefinite solver's own unit: default controls (mfid) and
// the compaction of the integer element stack (mfpd), which the analysis
// forecast and the factorization share.
#include "mfcore.h"

#include "mfview.h"

// CNTL [2]  out: (0.001, 0) -- pivot threshold, null-pivot tolerance.
// ICNTL [7] out: (6, 6, 1, 0, 5, 5, 4) -- two diagnostic units and a level
//           (no effect), given-order switch / 2x2 search limit, block size,
//           amalgamation threshold nemin, solve kernel switch.
void mfid(double* CNTL, mfint* ICNTL) {
    CNTL[0] = 0.001;
    CNTL[1] = 0.0;
    ICNTL[0] = 6;
    ICNTL[1] = 6;
    ICNTL[2] = 1;
    ICNTL[3] = 0;
    ICNTL[4] = 5;
    ICNTL[5] = 5;
    ICNTL[6] = 4;
}

// iw [ ]     the integer array; the stack occupies iw(istk+1 .. ptrirn-iinput-1),
//            records and holes, each framed by its length (records, >= 0)
//            or by minus its length (holes) in its first and last word.
// istk       in: highest free word below the stack; out: the same after
//            the stack has been moved up against the input entries.
// ptrirn     first unconsumed input entry (unchanged).
// iinput     in: consumed input words lying free just below ptrirn; out: 0.
// ncmp       compression counter, incremented.
// The walk goes down from the top word of the stack; `gap` (kept in iinput)
// is the free space found so far above the current record, which is moved
// up by that amount, top word first, so no word is overwritten unread.
void mfpd(mfint* iw, mfint* istk, mfint* ptrirn, mfint* iinput, mfint* ncmp) {
    mfview::One<mfint> IW(iw, *ptrirn - 1);  // the walk stays below ptrirn
    *ncmp += 1;
    mfint gap = *iinput;
    mfint k = *ptrirn - gap - 1;
    for (mfint step = 0; step < *ptrirn && k > *istk; ++step) {
        mfint size = IW(k);
        if (size < 0) {
            gap -= size;
            k += size;
        } else {
            if (size == 0) break;  // a record always holds its two length words
            if (gap > 0)
                for (mfint j = 0; j < size; ++j) IW(k + gap - j) = IW(k - j);
            k -= size;
        }
    }
    *istk += gap;
    *iinput = 0;
}
