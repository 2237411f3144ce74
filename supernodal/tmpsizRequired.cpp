// tmpsizRequired.cpp: tmpsizRequired, the exact length of the update buffer the
// block LDL' factorization needs for a supernodal factor pattern, found by
// replaying the updates symbolically.
//
// Every supernode u with rows below its columns updates, in turn, the
// supernodes that hold its remaining rows: the first remaining row names
// the target t, the cnt rows among t's columns are used up, and the rest
// moves on.  Only updates from two or more columns whose rows are not
// consecutive in R(t) go through the buffer, needing len*cnt - cnt*(cnt-1)/2
// entries.  The order of the updates does not change this maximum, so the
// replay walks the updaters one by one instead of keeping the lists.
#include <algorithm>
#include <climits>
#include <cstdint>

#include "blkldl.h"

int tmpsizRequired(int n, int nsuper, const int* xsuper0, const int* jc, const int* ir) {
    (void)n;
    std::int64_t best = 0;
    for (int u = 0; u < nsuper; ++u) {
        const int fu = xsuper0[u];
        const int wu = xsuper0[u + 1] - fu;
        if (wu < 2) continue;
        const int* R = ir + jc[fu];
        const int m = jc[fu + 1] - jc[fu];
        for (int i = wu; i < m;) {
            // Target: the supernode t with xsuper0[t] <= R[i] < xsuper0[t+1].
            const int t = static_cast<int>(std::upper_bound(xsuper0, xsuper0 + nsuper + 1, R[i]) - xsuper0) - 1;
            const int bound = xsuper0[t + 1];
            const int len = m - i;
            int cnt = 1;
            while (cnt < len && R[i + cnt] < bound) ++cnt;
            // Positions of the first and last remaining rows in R(t).
            const int* Rt = ir + jc[xsuper0[t]];
            const int* Rend = ir + jc[xsuper0[t] + 1];
            const std::int64_t p0 = std::lower_bound(Rt, Rend, R[i]) - Rt;
            const std::int64_t p1 = std::lower_bound(Rt, Rend, R[m - 1]) - Rt;
            if (p1 - p0 >= len) {
                const std::int64_t need = static_cast<std::int64_t>(len) * cnt -
                                          static_cast<std::int64_t>(cnt) * (cnt - 1) / 2;
                best = std::max(best, need);
            }
            i += cnt;
        }
    }
    return best > INT_MAX ? -1 : static_cast<int>(best);
}
