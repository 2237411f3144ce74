// ldlOutblock.cpp: suboutprodBlk, the register-blocked form of a run of
// suboutprod calls (and of an isminoutprod followed by suboutprod calls) from
// up to four source columns at once.  Each target element still receives the
// updates of the source columns one after the other in their order, each a
// rounded product and a rounded subtraction, so the results are bit for bit
// those of the separate calls; the target is loaded and stored once per block
// instead of once per source column.
#include "blkldl.h"

namespace {

// NQ source columns; INIT: the first one sets the trapezoid to its negated
// update (isminoutprod) instead of subtracting from it.
template <int NQ, bool INIT>
void block(double* p, int a, int cnt, double* const* q, const double* piv, int n) {
    double* __restrict q0 = q[0];
    double* __restrict q1 = NQ > 1 ? q[1] : q[0];
    double* __restrict q2 = NQ > 2 ? q[2] : q[0];
    double* __restrict q3 = NQ > 3 ? q[3] : q[0];
    for (int i = 0; i < cnt; ++i) {
        // Multipliers from the still undivided leading entries.
        const double v0 = q0[i] / piv[0];
        const double v1 = NQ > 1 ? q1[i] / piv[1] : 0.0;
        const double v2 = NQ > 2 ? q2[i] / piv[2] : 0.0;
        const double v3 = NQ > 3 ? q3[i] / piv[3] : 0.0;
        const double m0 = -v0;
        double* __restrict t = p;
        const int len = n - i;
        const double* __restrict s0 = q0 + i;
        const double* __restrict s1 = q1 + i;
        const double* __restrict s2 = q2 + i;
        const double* __restrict s3 = q3 + i;
        for (int k = 0; k < len; ++k) {
            double x;
            if (INIT)
                x = s0[k] * m0;
            else
                x = t[k] - v0 * s0[k];
            if (NQ > 1) x = x - v1 * s1[k];
            if (NQ > 2) x = x - v2 * s2[k];
            if (NQ > 3) x = x - v3 * s3[k];
            t[k] = x;
        }
        q0[i] = v0;
        if (NQ > 1) q1[i] = v1;
        if (NQ > 2) q2[i] = v2;
        if (NQ > 3) q3[i] = v3;
        p += a - i;
    }
}

template <bool INIT>
void dispatch(double* p, int a, int cnt, double* const* q, const double* piv, int nq, int n) {
    switch (nq) {
        case 1: block<1, INIT>(p, a, cnt, q, piv, n); break;
        case 2: block<2, INIT>(p, a, cnt, q, piv, n); break;
        case 3: block<3, INIT>(p, a, cnt, q, piv, n); break;
        default: block<4, INIT>(p, a, cnt, q, piv, n); break;
    }
}

}  // namespace

void suboutprodBlk(double* p, int a, int cnt, double* const* q, const double* piv, int nq, int n,
                   bool init) {
    if (nq <= 0) return;
    if (init)
        dispatch<true>(p, a, cnt, q, piv, nq, n);
    else
        dispatch<false>(p, a, cnt, q, piv, nq, n);
}
