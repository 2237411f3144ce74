// expandsub: the compressed supernodal row lists expanded, in place, into
// the compressed-column pattern of the whole factor.
//
// Supernodes are expanded from the last to the first: the compressed lists
// lie at the front of ir and each expanded column starts at or after the
// list it is built from, so nothing is overwritten before it is read.  Every
// bound is checked before it is used, so lists and column starts that
// disagree are refused without reading or writing out of range.
#include <cstdint>

#include "symbolic.h"

namespace {

template <class Index>
bool expand(int n, int nsuper, const int* xsuper, const int* xrowlist, Index* jc, Index* ir) {
    auto at = [](Index v) { return static_cast<std::int64_t>(v); };
    for (int j = 0; j <= n; ++j) jc[j] = static_cast<Index>(at(jc[j]) - 1);
    for (int s = nsuper; s >= 1; --s) {
        const int f = xsuper[s - 1];
        const int next = xsuper[s];
        if (f < 1 || next <= f || next > n + 1) return false;
        const std::int64_t beg = at(jc[f - 1]);
        const std::int64_t end = at(jc[f]);
        const std::int64_t lbeg = static_cast<std::int64_t>(xrowlist[s - 1]) - 1;
        const std::int64_t len = static_cast<std::int64_t>(xrowlist[s]) - 1 - lbeg;
        // The copy, from the list's end backward, must end exactly at the
        // start of column f, and may not overtake its source.
        if (len < 1 || end - len != beg || lbeg < 0 || beg < lbeg) return false;
        for (std::int64_t t = len - 1; t >= 0; --t) ir[beg + t] = static_cast<Index>(at(ir[lbeg + t]) - 1);
        // Further columns: the last (length of c) rows of column f.
        for (int c = f + 1; c < next; ++c) {
            const std::int64_t cbeg = at(jc[c - 1]);
            const std::int64_t cend = at(jc[c]);
            if (cend - cbeg > len || cbeg < end) return false;
            for (std::int64_t t = 1; t <= cend - cbeg; ++t) ir[cend - t] = ir[end - t];
        }
    }
    return true;
}

}  // namespace

bool expandsub(int n, int nsuper, const int* xsuper, const int* xrowlist, std::int32_t* jc,
               std::int32_t* ir) {
    return expand(n, nsuper, xsuper, xrowlist, jc, ir);
}

bool expandsub(int n, int nsuper, const int* xsuper, const int* xrowlist, std::int64_t* jc,
               std::int64_t* ir) {
    return expand(n, nsuper, xsuper, xrowlist, jc, ir);
}
