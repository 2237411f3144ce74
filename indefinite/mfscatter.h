// mfscatter.h: adding one column of a stacked record into the new element
// (absorption, mfschur.cpp) by runs of consecutive element positions.
#ifndef LDLBOX_INDEFINITE_MFSCATTER_H
#define LDLBOX_INDEFINITE_MFSCATTER_H

#include <algorithm>
#include <cstdint>

#include "mfcore.h"

namespace mfkern {

// For w = w0 .. w1-1 with p2 = pr[w] > 0: adds x[w] to the element entry
// (max(p1, p2), min(p1, p2)), held in the rectangle S (leading dimension
// ld, element position off+1 in its first row) at
// S[(max - off - 1) + (min - 1)·ld].  The positions pr of a record mostly
// follow each other; a run of consecutive positions at or below p1's
// column is one contiguous stretch of column p1 and is added as such, the
// part of a run before p1 goes along row p1.  Each entry receives one
// addition, as in the entry-by-entry loop.  runEnd (recordRuns), when
// given, holds the runs of pr found once for all columns of the record;
// without it each column finds them itself.
inline void addRecordColumn(const mfint* pr, const std::int32_t* runEnd, mfint w0, mfint w1, mfint p1,
                            const double* x, double* S, mfint ld, mfint off) {
    const mfint colBase = (p1 - 1) * ld - off - 1;  // S[colBase + p2]: entry (p2, p1), p2 >= p1
    const mfint rowBase = p1 - off - 1 - ld;        // S[rowBase + p2·ld]: entry (p1, p2), p2 < p1
    mfint w = w0;
    while (w < w1) {
        const mfint p = pr[w];
        if (p <= 0) {
            ++w;
            continue;
        }
        mfint e;
        if (runEnd) {
            e = std::min<mfint>(runEnd[w], w1);
        } else {
            e = w + 1;
            while (e < w1 && pr[e] == p + (e - w)) ++e;
        }
        const mfint len = e - w;
        const mfint before = p < p1 ? std::min(len, p1 - p) : 0;
        for (mfint t = 0; t < before; ++t) S[rowBase + (p + t) * ld] += x[w + t];
        double* d = S + (colBase + p + before);
        const double* y = x + (w + before);
        for (mfint t = 0; t < len - before; ++t) d[t] += y[t];
        w = e;
    }
}

// Longest record (rows beyond its group 1) whose runs are found once for
// all its columns (runEnd on the caller's stack).
constexpr mfint kRunCap = 4096;

// runEnd[w], w = 0 .. n-1: the end (exclusive) of the run of consecutive
// positions pr[w], pr[w]+1, ... that starts at w (w+1 for a cancelled
// index, pr[w] <= 0).
inline void recordRuns(const mfint* pr, mfint n, std::int32_t* runEnd) {
    if (n < 1) return;
    runEnd[n - 1] = static_cast<std::int32_t>(n);
    for (mfint w = n - 2; w >= 0; --w)
        runEnd[w] = (pr[w] > 0 && pr[w + 1] == pr[w] + 1) ? runEnd[w + 1] : static_cast<std::int32_t>(w + 1);
}

}  // namespace mfkern

#endif
