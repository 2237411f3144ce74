// mfforward.cpp: the forward pass of the indefinite solve (mfqd),
// rhs := L^-1 rhs.
//
// Blocks are taken in storage order.  For a full block with pivots P and
// other variables O (list order) the pass solves L_PP y_P = rhs_P with the
// unit lower packed triangle and adds the rectangle times y_P to rhs_O
// (the rectangle holds -L_OP).  For a structured block with first half F,
// partners S and others O it solves U' y_F = rhs_F, adds T y_F to rhs_S
// (tile only), solves L y_S = rhs_S, and adds R1 y_F to the last k-num1 and
// R2 y_S to the first k-num3 others.  A block with more than ICNTL(7)
// pivots (pairs) is gathered into w and handled by Level-2 BLAS; a smaller
// one is updated in rhs directly.  Positions below are 0-based offsets into
// a and iw; iw1 receives the 1-based position of each record.
#include "blas.h"
#include "mfgather.h"
#include "mfsolve.h"

namespace {

using mfgather::gather;
using mfgather::gemvAdd;
using mfgather::kOne;
using mfgather::scatter;
using mfgather::var;

// Full block: p pivots, k others, triangle at t, rectangle at r.
void fullLarge(mfint p, mfint k, const double* t, const double* r, const mfint* list,
               double* w, double* rhs) {
    gather(list, 0, p + k, rhs, w);
    blas_int bp = static_cast<blas_int>(p);
    dtpsv_("L", "N", "U", &bp, t, w, &kOne, 1, 1, 1);
    if (k > 0) gemvAdd("N", k, p, r, w, w + p);
    scatter(list, 0, p + k, w, rhs);
}

void fullSmall(mfint p, mfint k, const double* t, const double* r, const mfint* list,
               double* rhs) {
    // Column c of the triangle starts at t: diagonal, then rows c+1..p-1.
    for (mfint c = 0; c < p; ++c) {
        const double w1 = rhs[var(list, c)];
        for (mfint q = c + 1; q < p; ++q) rhs[var(list, q)] -= t[q - c] * w1;
        t += p - c;
    }
    for (mfint c = 0; c < p; ++c) {
        const double w1 = rhs[var(list, c)];
        const double* col = r + c * k;
        for (mfint j = 0; j < k; ++j) {
            const mfint v = var(list, p + j);
            rhs[v] = w1 * col[j] + rhs[v];
        }
    }
}

// Structured block: h pairs, k others, num1/num3 as stored; sq the h x h
// square, tri the coupling triangle (tile) or nullptr (oxo), r1 and r2 the
// rectangles.
void structLarge(mfint h, mfint k, mfint num1, mfint num3, const double* sq, const double* tri,
                 const double* r1, const double* r2, const mfint* list, double* w, double* rhs) {
    const mfint ns = 2 * h, m = ns + k;
    blas_int bh = static_cast<blas_int>(h);
    gather(list, 0, m, rhs, w);
    dtrsv_("U", "T", "U", &bh, sq, &bh, w, &kOne, 1, 1, 1);
    if (k > num1) gemvAdd("N", k - num1, h, r1, w, w + ns + num1);
    if (tri) {
        scatter(list, 0, h, w, rhs);
        if (h > 1) {
            blas_int bh1 = static_cast<blas_int>(h - 1);
            // w(0..h-2) := M w(0..h-2), M(r, c) = T(r+1, c): the coupling
            // triangle read as a packed lower triangle of order h-1, so
            // entry r is the update of partner r+1.  w(0..h-1) is already
            // scattered.
            dtpmv_("L", "N", "N", &bh1, tri, w, &kOne, 1, 1, 1);
            for (mfint j = 0; j < h - 1; ++j) w[h + 1 + j] += w[j];
        }
    }
    dtrsv_("L", "N", "U", &bh, sq, &bh, w + h, &kOne, 1, 1, 1);
    if (k > num3) gemvAdd("N", k - num3, h, r2, w + h, w + ns);
    scatter(list, tri ? h : 0, m, w, rhs);
}

void structSmall(mfint h, mfint k, mfint num1, mfint num3, const double* sq, const double* tri,
                 const double* r1, const double* r2, const mfint* list, double* rhs) {
    const mfint ns = 2 * h;
    // U(p, r) = sq[r*h + p] (p < r);  L(r, p) = sq[p*h + r] (r > p).
    for (mfint p = 0; p + 1 < h; ++p) {
        const double w1 = rhs[var(list, p)];
        for (mfint r = p + 1; r < h; ++r) rhs[var(list, r)] -= w1 * sq[r * h + p];
    }
    if (tri) {
        // T column c holds rows c+1..h-1.
        const double* t = tri;
        for (mfint c = 0; c + 1 < h; ++c) {
            const double w1 = rhs[var(list, c)];
            for (mfint r = c + 1; r < h; ++r) {
                const mfint v = var(list, h + r);
                rhs[v] = w1 * t[r - c - 1] + rhs[v];
            }
            t += h - c - 1;
        }
    }
    for (mfint p = 0; p + 1 < h; ++p) {
        const double w1 = rhs[var(list, h + p)];
        for (mfint r = p + 1; r < h; ++r) rhs[var(list, h + r)] -= w1 * sq[p * h + r];
    }
    const mfint k1 = k - num1, k3 = k - num3;
    for (mfint q = 0; q < h; ++q) {
        const double w1 = rhs[var(list, q)];
        const double* col = r1 + q * k1;
        for (mfint j = 0; j < k1; ++j) {
            const mfint v = var(list, ns + num1 + j);
            rhs[v] = w1 * col[j] + rhs[v];
        }
    }
    for (mfint q = 0; q < h; ++q) {
        const double w1 = rhs[var(list, h + q)];
        const double* col = r2 + q * k3;
        for (mfint j = 0; j < k3; ++j) {
            const mfint v = var(list, ns + j);
            rhs[v] = w1 * col[j] + rhs[v];
        }
    }
}

}  // namespace

void mfqd(const mfint* /*n*/, const double* a, const mfint* /*la*/, const mfint* iw,
          const mfint* /*liw*/, double* w, double* rhs, mfint* iw1, const mfint* ICNTL) {
    const mfint nblk = iw[2], small = ICNTL[6];
    mfint apos = 0;   // first real of the current block
    mfint iwpos = 3;  // first word of the current record
    for (mfint b = 0; b < nblk; ++b) {
        iw1[b] = iwpos + 1;
        const mfint ncols = iw[iwpos];
        if (ncols > 0) {
            const mfint p = iw[iwpos + 1], k = ncols - p;
            const mfint* list = iw + iwpos + 2;
            const double* t = a + apos;
            const double* r = t + p * (p + 1) / 2;
            if (p > small)
                fullLarge(p, k, t, r, list, w, rhs);
            else
                fullSmall(p, k, t, r, list, rhs);
            apos += p * (p + 1) / 2 + k * p;
            iwpos += 2 + ncols;
        } else {
            const mfint m = -ncols, second = iw[iwpos + 1];
            const bool oxo = second < 0;
            const mfint ns = oxo ? -second : second, h = ns / 2, k = m - ns;
            const mfint num3 = iw[iwpos + 2], num1 = oxo ? iw[iwpos + 3] : 0;
            const mfint hdr = oxo ? 4 : 3;
            const mfint* list = iw + iwpos + hdr;
            const double* sq = a + apos;
            const double* tri = oxo ? nullptr : sq + h * h;
            const double* r1 = sq + h * h + (oxo ? 0 : h * (h - 1) / 2) + 2 * h;
            const double* r2 = r1 + (k - num1) * h;
            if (h > small)
                structLarge(h, k, num1, num3, sq, tri, r1, r2, list, w, rhs);
            else
                structSmall(h, k, num1, num3, sq, tri, r1, r2, list, rhs);
            apos = (r2 - a) + (k - num3) * h;
            iwpos += hdr + m;
        }
    }
}
