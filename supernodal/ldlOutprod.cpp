// ldlOutprod.cpp: the rank-one update kernels of precorrect: subtract into a
// packed trapezoid (suboutprod), start the buffer with a negated update
// (isminoutprod), scatter a rank-one update (spsuboutprod) or the buffer
// (spadd) into the target columns through the reverse-position map.
//
// In each, the cnt leading source entries q[0..cnt-1] are replaced by
// q[i]/piv after their use: the deferred division of the entries below the
// updater's supernode.
#include <cstddef>
#include <cstring>

#include "blkldl.h"
#include "zorbaux.h"

void suboutprod(double* p, int a, int cnt, double* q, int n, double piv) {
    for (int i = 0; i < cnt; ++i) {
        const double v = q[i] / piv;
        subscalarmul(p, q + i, n - i, v);
        q[i] = v;
        p += a - i;
    }
}

void isminoutprod(double* buf, int cnt, double* q, int n, double piv) {
    for (int i = 0; i < cnt; ++i) {
        const double v = q[i] / piv;
        std::memcpy(buf, q + i, static_cast<std::size_t>(n - i) * sizeof(double));
        isscalarmul(buf, n - i, -v);
        q[i] = v;
        buf += n - i;
    }
}

void spsuboutprod(const int* cs, double* pr, int collen, int cnt, double* q, int n, double piv,
                  const int* relmap) {
    for (int i = 0; i < cnt; ++i) {
        // e: one past the end of target column rows[i]; the entry of reverse
        // position r lies at e - r.
        const int e = cs[1 + collen - relmap[i]];
        const double v = q[i] / piv;
        for (int k = i; k < n; ++k) pr[e - relmap[k]] -= v * q[k];
        q[i] = v;
    }
}

void spadd(const int* cs, double* pr, int collen, int cnt, const double* buf, int n,
           const int* relmap) {
    for (int i = 0; i < cnt; ++i) {
        const int e = cs[1 + collen - relmap[i]];
        // buf points at buffer column i, entry for row i.
        for (int k = i; k < n; ++k) pr[e - relmap[k]] += buf[k - i];
        buf += n - i;
    }
}
