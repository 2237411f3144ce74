// mfrealstack.cpp: compaction of the real element stack of the
// factorization (mfsd).
#include "mffactor.h"

#include "mfview.h"

#include <cstddef>
#include <cstring>

// a [ ]      the real array; the stack occupies a(astk+1 .. ptra-ainput-1),
//            records and holes framed by their length (records, >= 0) or by
//            minus their length (holes), stored as reals, at both ends.
// astk       in: highest free real below the stack; out: raised by the space
//            reclaimed.
// ptra       first unconsumed input entry (unchanged).
// ainput     in: consumed input reals lying free just below ptra; out: 0.
// ncmpbr     compression counter, incremented.
// The walk goes down from the top of the stack; ainput doubles as the gap
// found so far above the current record, which is moved up by that amount
// (memmove: the ranges overlap when the gap is smaller than the record).
void mfsd(double* a, mfint* astk, mfint* ptra, mfint* ainput, mfint* ncmpbr) {
    mfview::One<double> A(a, *ptra - 1);  // the walk stays below ptra
    *ncmpbr += 1;
    mfint k = *ptra - *ainput - 1;
    for (mfint step = 0; step < *ptra && k > *astk; ++step) {
        mfint size = static_cast<mfint>(A(k));
        if (size < 0) {
            *ainput -= size;
            k += size;
        } else {
            if (size == 0) break;  // a record always holds its two length words
            if (*ainput > 0) {
                // a(k-size+1 .. k) up by ainput: one overlapping move.
                double* from = &A(k - size + 1);
                double* to = &A(k - size + 1 + *ainput);
                (void)A(k + *ainput);  // the top of the destination, checked in checked builds
                std::memmove(to, from, static_cast<std::size_t>(size) * sizeof(double));
            }
            k -= size;
        }
    }
    *astk += *ainput;
    *ainput = 0;
}
