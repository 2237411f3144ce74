// mfbackward.cpp: the backward pass of the indefinite solve (mfrd),
// rhs := L'^-1 D^-1 rhs.
//
// Blocks are taken in reverse storage order, their records found through
// iw1 (filled by mfqd); the reals of a block end where those of the next
// block begin, the last block's at iw(1).  When a block is reached, its
// other variables already hold their final values (they belong to later
// blocks).  A full block applies D^-1 (1x1 inverses on the diagonal of its
// triangle; full 2x2 inverses with their off-diagonals taken from
// a(iw(2)) downward), adds the transposed rectangle times the others, and
// solves with L_PP'.  A structured block applies its inverse pair blocks,
// adds R1' and R2' times the others, then solves L' x_S = z_S, adds T' x_S
// to the first half (tile only) and solves U x_F = z_F.  Large blocks
// (more than ICNTL(7) pivots or pairs) go through Level-2 BLAS on a
// gathered copy in w, small ones through loops on rhs.
#include "blas.h"
#include "mfgather.h"
#include "mfsolve.h"

namespace {

using mfgather::gather;
using mfgather::gemvAdd;
using mfgather::kOne;
using mfgather::scatter;
using mfgather::var;

// Offset of the diagonal of column c in a packed lower triangle of order p.
inline mfint diag(mfint c, mfint p) { return c * p - c * (c - 1) / 2; }

// Full block: p pivots, k others, triangle t, rectangle r; *off is the
// 0-based position in a of the next full 2x2 off-diagonal to use, moving
// down.
void fullLarge(mfint p, mfint k, const double* t, const double* r, const double* a, mfint* off,
               const mfint* list, double* w, double* rhs) {
    gather(list, p, p + k, rhs, w);
    for (mfint c = p - 1; c >= 0; --c) w[c] = rhs[var(list, c)] * t[diag(c, p)];
    // Negated pivots come in pairs; scanning down, the second member first.
    bool second = true;
    for (mfint c = p - 1; c >= 0; --c) {
        if (list[c] >= 0) continue;
        const double e = a[*off];
        if (second) {
            w[c] += rhs[var(list, c - 1)] * e;
        } else {
            w[c] += rhs[var(list, c + 1)] * e;
            --*off;
        }
        second = !second;
    }
    if (k > 0) gemvAdd("T", k, p, r, w + p, w);
    blas_int bp = static_cast<blas_int>(p);
    dtpsv_("L", "T", "U", &bp, t, w, &kOne, 1, 1, 1);
    scatter(list, 0, p, w, rhs);
}

void fullSmall(mfint p, mfint k, const double* t, const double* r, const double* a, mfint* off,
               const mfint* list, double* rhs) {
    for (mfint c = p - 1; c >= 0; --c) {
        const mfint v = var(list, c);
        if (list[c] > 0) {
            rhs[v] = rhs[v] * t[diag(c, p)];
        } else {
            // c is the second member of the pair (c-1, c).
            const mfint u = var(list, c - 1);
            const double s = rhs[u], tt = rhs[v], e = a[*off];
            rhs[u] = s * t[diag(c - 1, p)] + tt * e;
            rhs[v] = s * e + tt * t[diag(c, p)];
            --*off;
            --c;
        }
    }
    for (mfint c = 0; c < p; ++c) {
        double w1 = rhs[var(list, c)];
        const double* col = r + c * k;
        for (mfint j = 0; j < k; ++j) w1 = col[j] * rhs[var(list, p + j)] + w1;
        rhs[var(list, c)] = w1;
    }
    for (mfint c = p - 1; c >= 0; --c) {
        const double* col = t + diag(c, p);
        double w1 = rhs[var(list, c)];
        for (mfint q = c + 1; q < p; ++q) w1 -= col[q - c] * rhs[var(list, q)];
        rhs[var(list, c)] = w1;
    }
}

// Structured block: h pairs; sq the square, tri the coupling triangle
// (tile) or nullptr (oxo), e and f the first and second diagonal entries of
// the inverse pair blocks, r1 and r2 the rectangles.
void structLarge(mfint h, mfint k, mfint num1, mfint num3, const double* sq, const double* tri,
                 const double* e, const double* f, const double* r1, const double* r2,
                 const mfint* list, double* w, double* rhs) {
    const mfint ns = 2 * h, m = ns + k;
    gather(list, ns, m, rhs, w);
    for (mfint q = 0; q < h; ++q) {
        const double s = rhs[var(list, q)], t = rhs[var(list, h + q)], d = sq[q * h + q];
        w[q] = s * e[q] + t * d;
        w[h + q] = s * d + t * f[q];
    }
    if (k > num1) gemvAdd("T", k - num1, h, r1, w + ns + num1, w);
    if (k > num3) gemvAdd("T", k - num3, h, r2, w + ns, w + h);
    blas_int bh = static_cast<blas_int>(h);
    dtrsv_("L", "T", "U", &bh, sq, &bh, w + h, &kOne, 1, 1, 1);
    if (tri) {
        scatter(list, h, ns, w, rhs);
        if (h > 1) {
            blas_int bh1 = static_cast<blas_int>(h - 1);
            // w(h+1..2h-1) := M' w(h+1..2h-1), M(r, c) = T(r+1, c): entry c
            // is the coupling of partners c+1.. into first-half variable c.
            dtpmv_("L", "T", "N", &bh1, tri, w + h + 1, &kOne, 1, 1, 1);
            for (mfint j = 0; j < h - 1; ++j) w[j] += w[h + 1 + j];
        }
        dtrsv_("U", "N", "U", &bh, sq, &bh, w, &kOne, 1, 1, 1);
        scatter(list, 0, h, w, rhs);
    } else {
        dtrsv_("U", "N", "U", &bh, sq, &bh, w, &kOne, 1, 1, 1);
        scatter(list, 0, ns, w, rhs);
    }
}

void structSmall(mfint h, mfint k, mfint num1, mfint num3, const double* sq, const double* tri,
                 const double* e, const double* f, const double* r1, const double* r2,
                 const mfint* list, double* rhs) {
    const mfint ns = 2 * h;
    for (mfint q = 0; q < h; ++q) {
        const mfint u = var(list, q), v = var(list, h + q);
        const double s = rhs[u], t = rhs[v], d = sq[q * h + q];
        rhs[u] = s * e[q] + t * d;
        rhs[v] = s * d + t * f[q];
    }
    const mfint k1 = k - num1, k3 = k - num3;
    for (mfint q = 0; q < h; ++q) {
        const mfint u = var(list, q);
        double w1 = rhs[u];
        const double* col = r1 + q * k1;
        for (mfint j = 0; j < k1; ++j) w1 = rhs[var(list, ns + num1 + j)] * col[j] + w1;
        rhs[u] = w1;
    }
    for (mfint q = 0; q < h; ++q) {
        const mfint u = var(list, h + q);
        double w1 = rhs[u];
        const double* col = r2 + q * k3;
        for (mfint j = 0; j < k3; ++j) w1 = rhs[var(list, ns + j)] * col[j] + w1;
        rhs[u] = w1;
    }
    // L(r, p) = sq[p*h + r] (r > p);  U(p, r) = sq[r*h + p] (p < r).
    for (mfint p = h - 2; p >= 0; --p) {
        const mfint u = var(list, h + p);
        double w1 = rhs[u];
        for (mfint r = p + 1; r < h; ++r) w1 -= rhs[var(list, h + r)] * sq[p * h + r];
        rhs[u] = w1;
    }
    if (tri) {
        const double* t = tri;  // column c of T: rows c+1..h-1
        for (mfint c = 0; c + 1 < h; ++c) {
            const mfint u = var(list, c);
            double w1 = rhs[u];
            for (mfint r = c + 1; r < h; ++r) w1 = rhs[var(list, h + r)] * t[r - c - 1] + w1;
            rhs[u] = w1;
            t += h - c - 1;
        }
    }
    for (mfint p = h - 2; p >= 0; --p) {
        const mfint u = var(list, p);
        double w1 = rhs[u];
        for (mfint r = p + 1; r < h; ++r) w1 -= rhs[var(list, r)] * sq[r * h + p];
        rhs[u] = w1;
    }
}

// Real length of a structured block.
inline mfint structLength(mfint h, mfint k, mfint num1, mfint num3, bool oxo) {
    return h * h + (oxo ? 0 : h * (h - 1) / 2) + 2 * h + (k - num1) * h + (k - num3) * h;
}

}  // namespace

void mfrd(const mfint* /*n*/, const double* a, const mfint* /*la*/, const mfint* iw,
          const mfint* /*liw*/, double* w, double* rhs, mfint* iw1, const mfint* ICNTL) {
    const mfint nblk = iw[2], small = ICNTL[6];
    mfint apos = iw[0] - 1;  // one past the reals of the block after the current one
    mfint off = iw[1] - 1;   // next full 2x2 off-diagonal, consumed downward
    for (mfint b = nblk - 1; b >= 0; --b) {
        const mfint iwpos = iw1[b] - 1;
        const mfint ncols = iw[iwpos];
        if (ncols > 0) {
            const mfint p = iw[iwpos + 1], k = ncols - p;
            const mfint* list = iw + iwpos + 2;
            apos -= p * (p + 1) / 2 + k * p;
            const double* t = a + apos;
            const double* r = t + p * (p + 1) / 2;
            if (p > small)
                fullLarge(p, k, t, r, a, &off, list, w, rhs);
            else
                fullSmall(p, k, t, r, a, &off, list, rhs);
        } else {
            const mfint m = -ncols, second = iw[iwpos + 1];
            const bool oxo = second < 0;
            const mfint ns = oxo ? -second : second, h = ns / 2, k = m - ns;
            const mfint num3 = iw[iwpos + 2], num1 = oxo ? iw[iwpos + 3] : 0;
            const mfint* list = iw + iwpos + (oxo ? 4 : 3);
            apos -= structLength(h, k, num1, num3, oxo);
            const double* sq = a + apos;
            const double* tri = oxo ? nullptr : sq + h * h;
            const double* e = sq + h * h + (oxo ? 0 : h * (h - 1) / 2);
            const double* f = e + h;
            const double* r1 = f + h;
            const double* r2 = r1 + (k - num1) * h;
            if (h > small)
                structLarge(h, k, num1, num3, sq, tri, e, f, r1, r2, list, w, rhs);
            else
                structSmall(h, k, num1, num3, sq, tri, e, f, r1, r2, list, rhs);
        }
    }
}
