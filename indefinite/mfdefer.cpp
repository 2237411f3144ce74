// mfdefer.cpp: deferred 1x1 eliminations of the full phase, with AVX2 and
// AVX-512F paths chosen at run time (deferredColumns, flushDeferred,
// deferPivot, haveAvx2, haveAvx512).
#include "mfkernel.h"

#include <algorithm>

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include "cpu.h"  // intrinsics, cpuHasAvx2
#define LDLBOX_MFOD_AVX2 1
#else
#define LDLBOX_MFOD_AVX2 0
#endif

namespace mfkern {

// Deferred 1x1 eliminations of the full phase.
//
// While the full phase accepts 1x1 pivots at the first candidate position
// npiv+1, the column updates of eliminate1x1 are deferred: for the pending
// pivots p (positions pfirst .. npiv) the inverse is already on the
// diagonal, but the entries of column p in rows npiv+1 .. nass still hold
// their values before scaling, and the columns beyond npiv have not yet
// received the pivots' updates (column npiv+1 may have: pready).  Bringing
// column r up to date applies the pending pivots in pivot order, and with
// each pivot p computes m = -c_p(r) * inv_p from the unscaled entry, updates
// x(i, r) += m * c_p(i) for i = r .. pncol, and then stores m in c_p(r).
// Every element therefore receives exactly the operations, in the same
// order, that eager elimination applies; the pivot searches only look at
// column npiv+1 (brought up to date first), and everything else in the
// phase runs after all pending updates have been applied.

// Rows i0 .. i1-1 (0-based) of the nc target columns T[j]: for each pending
// pivot k in order, T[j][i] += M[4k + j] * P[k][i].
static inline void deferredRows(mfint nc, double* const* T, mfint np, double* const* P, const double* M,
                         mfint i0, mfint i1) {
    for (mfint j = 0; j < nc; ++j) {
        double* t = T[j];
        for (mfint i = i0; i < i1; ++i) {
            double x = t[i];
            for (mfint k = 0; k < np; ++k) x += M[4 * k + j] * P[k][i];
            t[i] = x;
        }
    }
}

#if LDLBOX_MFOD_AVX2
// Rows i .. i+3 of four target columns held in a0 .. a3: pivot by pivot in
// order, each element gets the rounded product, then the rounded sum.
__attribute__((target("avx2"))) static inline void addPivots4(__m256d& a0, __m256d& a1, __m256d& a2, __m256d& a3,
                                                      mfint np, double* const* P, const double* M, mfint i) {
    for (mfint k = 0; k < np; ++k) {
        const __m256d x = _mm256_loadu_pd(P[k] + i);
        const double* m = M + 4 * k;
        a0 = _mm256_add_pd(a0, _mm256_mul_pd(_mm256_broadcast_sd(m), x));
        a1 = _mm256_add_pd(a1, _mm256_mul_pd(_mm256_broadcast_sd(m + 1), x));
        a2 = _mm256_add_pd(a2, _mm256_mul_pd(_mm256_broadcast_sd(m + 2), x));
        a3 = _mm256_add_pd(a3, _mm256_mul_pd(_mm256_broadcast_sd(m + 3), x));
    }
}

// deferredRows for four target columns, four rows per vector (no FMA: each
// element gets the rounded product, then the rounded sum).
__attribute__((target("avx2"))) static void deferredRows4Avx2(double* const* T, mfint np, double* const* P,
                                                      const double* M, mfint i0, mfint i1) {
    double* t0 = T[0];
    double* t1 = T[1];
    double* t2 = T[2];
    double* t3 = T[3];
    mfint i = i0;
    for (; i + 8 <= i1; i += 8) {
        __m256d a0 = _mm256_loadu_pd(t0 + i), a1 = _mm256_loadu_pd(t1 + i);
        __m256d a2 = _mm256_loadu_pd(t2 + i), a3 = _mm256_loadu_pd(t3 + i);
        __m256d b0 = _mm256_loadu_pd(t0 + i + 4), b1 = _mm256_loadu_pd(t1 + i + 4);
        __m256d b2 = _mm256_loadu_pd(t2 + i + 4), b3 = _mm256_loadu_pd(t3 + i + 4);
        for (mfint k = 0; k < np; ++k) {
            const __m256d x = _mm256_loadu_pd(P[k] + i);
            const __m256d y = _mm256_loadu_pd(P[k] + i + 4);
            const double* m = M + 4 * k;
            const __m256d m0 = _mm256_broadcast_sd(m), m1 = _mm256_broadcast_sd(m + 1);
            a0 = _mm256_add_pd(a0, _mm256_mul_pd(m0, x));
            b0 = _mm256_add_pd(b0, _mm256_mul_pd(m0, y));
            a1 = _mm256_add_pd(a1, _mm256_mul_pd(m1, x));
            b1 = _mm256_add_pd(b1, _mm256_mul_pd(m1, y));
            const __m256d m2 = _mm256_broadcast_sd(m + 2), m3 = _mm256_broadcast_sd(m + 3);
            a2 = _mm256_add_pd(a2, _mm256_mul_pd(m2, x));
            b2 = _mm256_add_pd(b2, _mm256_mul_pd(m2, y));
            a3 = _mm256_add_pd(a3, _mm256_mul_pd(m3, x));
            b3 = _mm256_add_pd(b3, _mm256_mul_pd(m3, y));
        }
        _mm256_storeu_pd(t0 + i, a0);
        _mm256_storeu_pd(t1 + i, a1);
        _mm256_storeu_pd(t2 + i, a2);
        _mm256_storeu_pd(t3 + i, a3);
        _mm256_storeu_pd(t0 + i + 4, b0);
        _mm256_storeu_pd(t1 + i + 4, b1);
        _mm256_storeu_pd(t2 + i + 4, b2);
        _mm256_storeu_pd(t3 + i + 4, b3);
    }
    for (; i + 4 <= i1; i += 4) {
        __m256d a0 = _mm256_loadu_pd(t0 + i), a1 = _mm256_loadu_pd(t1 + i);
        __m256d a2 = _mm256_loadu_pd(t2 + i), a3 = _mm256_loadu_pd(t3 + i);
        addPivots4(a0, a1, a2, a3, np, P, M, i);
        _mm256_storeu_pd(t0 + i, a0);
        _mm256_storeu_pd(t1 + i, a1);
        _mm256_storeu_pd(t2 + i, a2);
        _mm256_storeu_pd(t3 + i, a3);
    }
    deferredRows(4, T, np, P, M, i, i1);
}

// One target column, sixteen rows per pass.
__attribute__((target("avx2"))) static void deferredRows1Avx2(double* t, mfint np, double* const* P,
                                                      const double* M, mfint i0, mfint i1) {
    mfint i = i0;
    for (; i + 16 <= i1; i += 16) {
        __m256d a0 = _mm256_loadu_pd(t + i), a1 = _mm256_loadu_pd(t + i + 4);
        __m256d a2 = _mm256_loadu_pd(t + i + 8), a3 = _mm256_loadu_pd(t + i + 12);
        for (mfint k = 0; k < np; ++k) {
            const __m256d m = _mm256_broadcast_sd(M + 4 * k);
            const double* pk = P[k] + i;
            a0 = _mm256_add_pd(a0, _mm256_mul_pd(m, _mm256_loadu_pd(pk)));
            a1 = _mm256_add_pd(a1, _mm256_mul_pd(m, _mm256_loadu_pd(pk + 4)));
            a2 = _mm256_add_pd(a2, _mm256_mul_pd(m, _mm256_loadu_pd(pk + 8)));
            a3 = _mm256_add_pd(a3, _mm256_mul_pd(m, _mm256_loadu_pd(pk + 12)));
        }
        _mm256_storeu_pd(t + i, a0);
        _mm256_storeu_pd(t + i + 4, a1);
        _mm256_storeu_pd(t + i + 8, a2);
        _mm256_storeu_pd(t + i + 12, a3);
    }
    for (; i + 4 <= i1; i += 4) {
        __m256d a0 = _mm256_loadu_pd(t + i);
        for (mfint k = 0; k < np; ++k)
            a0 = _mm256_add_pd(a0, _mm256_mul_pd(_mm256_broadcast_sd(M + 4 * k), _mm256_loadu_pd(P[k] + i)));
        _mm256_storeu_pd(t + i, a0);
    }
    deferredRows(1, &t, np, P, M, i, i1);
}

// The same for four target columns with AVX-512F, sixteen rows per pass in
// eight registers (the same products and sums per element, no FMA), then
// eight rows, then the last rows under a mask.
__attribute__((target("avx512f"))) static void deferredRows4Avx512(double* const* T, mfint np, double* const* P,
                                                           const double* M, mfint i0, mfint i1) {
    double* t0 = T[0];
    double* t1 = T[1];
    double* t2 = T[2];
    double* t3 = T[3];
    mfint i = i0;
    for (; i + 16 <= i1; i += 16) {
        __m512d a0 = _mm512_loadu_pd(t0 + i), a1 = _mm512_loadu_pd(t1 + i);
        __m512d a2 = _mm512_loadu_pd(t2 + i), a3 = _mm512_loadu_pd(t3 + i);
        __m512d b0 = _mm512_loadu_pd(t0 + i + 8), b1 = _mm512_loadu_pd(t1 + i + 8);
        __m512d b2 = _mm512_loadu_pd(t2 + i + 8), b3 = _mm512_loadu_pd(t3 + i + 8);
        for (mfint k = 0; k < np; ++k) {
            const __m512d x = _mm512_loadu_pd(P[k] + i);
            const __m512d y = _mm512_loadu_pd(P[k] + i + 8);
            const double* m = M + 4 * k;
            const __m512d m0 = _mm512_set1_pd(m[0]), m1 = _mm512_set1_pd(m[1]);
            a0 = _mm512_add_pd(a0, _mm512_mul_pd(m0, x));
            b0 = _mm512_add_pd(b0, _mm512_mul_pd(m0, y));
            a1 = _mm512_add_pd(a1, _mm512_mul_pd(m1, x));
            b1 = _mm512_add_pd(b1, _mm512_mul_pd(m1, y));
            const __m512d m2 = _mm512_set1_pd(m[2]), m3 = _mm512_set1_pd(m[3]);
            a2 = _mm512_add_pd(a2, _mm512_mul_pd(m2, x));
            b2 = _mm512_add_pd(b2, _mm512_mul_pd(m2, y));
            a3 = _mm512_add_pd(a3, _mm512_mul_pd(m3, x));
            b3 = _mm512_add_pd(b3, _mm512_mul_pd(m3, y));
        }
        _mm512_storeu_pd(t0 + i, a0);
        _mm512_storeu_pd(t1 + i, a1);
        _mm512_storeu_pd(t2 + i, a2);
        _mm512_storeu_pd(t3 + i, a3);
        _mm512_storeu_pd(t0 + i + 8, b0);
        _mm512_storeu_pd(t1 + i + 8, b1);
        _mm512_storeu_pd(t2 + i + 8, b2);
        _mm512_storeu_pd(t3 + i + 8, b3);
    }
    if (i + 8 <= i1) {
        __m512d a0 = _mm512_loadu_pd(t0 + i), a1 = _mm512_loadu_pd(t1 + i);
        __m512d a2 = _mm512_loadu_pd(t2 + i), a3 = _mm512_loadu_pd(t3 + i);
        for (mfint k = 0; k < np; ++k) {
            const __m512d x = _mm512_loadu_pd(P[k] + i);
            const double* m = M + 4 * k;
            a0 = _mm512_add_pd(a0, _mm512_mul_pd(_mm512_set1_pd(m[0]), x));
            a1 = _mm512_add_pd(a1, _mm512_mul_pd(_mm512_set1_pd(m[1]), x));
            a2 = _mm512_add_pd(a2, _mm512_mul_pd(_mm512_set1_pd(m[2]), x));
            a3 = _mm512_add_pd(a3, _mm512_mul_pd(_mm512_set1_pd(m[3]), x));
        }
        _mm512_storeu_pd(t0 + i, a0);
        _mm512_storeu_pd(t1 + i, a1);
        _mm512_storeu_pd(t2 + i, a2);
        _mm512_storeu_pd(t3 + i, a3);
        i += 8;
    }
    if (i < i1) {
        // The last rows under a mask: the other lanes are neither read nor
        // written.
        const __mmask8 q = static_cast<__mmask8>((1u << (i1 - i)) - 1u);
        __m512d a0 = _mm512_maskz_loadu_pd(q, t0 + i), a1 = _mm512_maskz_loadu_pd(q, t1 + i);
        __m512d a2 = _mm512_maskz_loadu_pd(q, t2 + i), a3 = _mm512_maskz_loadu_pd(q, t3 + i);
        for (mfint k = 0; k < np; ++k) {
            const __m512d x = _mm512_maskz_loadu_pd(q, P[k] + i);
            const double* m = M + 4 * k;
            a0 = _mm512_add_pd(a0, _mm512_mul_pd(_mm512_set1_pd(m[0]), x));
            a1 = _mm512_add_pd(a1, _mm512_mul_pd(_mm512_set1_pd(m[1]), x));
            a2 = _mm512_add_pd(a2, _mm512_mul_pd(_mm512_set1_pd(m[2]), x));
            a3 = _mm512_add_pd(a3, _mm512_mul_pd(_mm512_set1_pd(m[3]), x));
        }
        _mm512_mask_storeu_pd(t0 + i, q, a0);
        _mm512_mask_storeu_pd(t1 + i, q, a1);
        _mm512_mask_storeu_pd(t2 + i, q, a2);
        _mm512_mask_storeu_pd(t3 + i, q, a3);
    }
}

// Two groups of four target columns (T[0..3] with multipliers M, U[0..3]
// with N) with AVX-512F, sixteen rows per pass in sixteen registers: each
// pivot's two row vectors are loaded once for eight columns.  Every element
// gets the same rounded product, then rounded sum, pivot by pivot in order
// (no FMA); the last rows (fewer than sixteen) go through the four-column
// kernel, group by group.
__attribute__((target("avx512f"))) static void deferredRows8Avx512(double* const* T, double* const* U, mfint np,
                                                           double* const* P, const double* M, const double* N,
                                                           mfint i0, mfint i1) {
    mfint i = i0;
    for (; i + 16 <= i1; i += 16) {
        __m512d a[8], b[8];
        for (int j = 0; j < 4; ++j) {
            a[j] = _mm512_loadu_pd(T[j] + i);
            b[j] = _mm512_loadu_pd(T[j] + i + 8);
            a[4 + j] = _mm512_loadu_pd(U[j] + i);
            b[4 + j] = _mm512_loadu_pd(U[j] + i + 8);
        }
        for (mfint k = 0; k < np; ++k) {
            const __m512d x = _mm512_loadu_pd(P[k] + i);
            const __m512d y = _mm512_loadu_pd(P[k] + i + 8);
            const double* m = M + 4 * k;
            const double* n = N + 4 * k;
            for (int j = 0; j < 4; ++j) {
                const __m512d mj = _mm512_set1_pd(m[j]);
                a[j] = _mm512_add_pd(a[j], _mm512_mul_pd(mj, x));
                b[j] = _mm512_add_pd(b[j], _mm512_mul_pd(mj, y));
            }
            for (int j = 0; j < 4; ++j) {
                const __m512d nj = _mm512_set1_pd(n[j]);
                a[4 + j] = _mm512_add_pd(a[4 + j], _mm512_mul_pd(nj, x));
                b[4 + j] = _mm512_add_pd(b[4 + j], _mm512_mul_pd(nj, y));
            }
        }
        for (int j = 0; j < 4; ++j) {
            _mm512_storeu_pd(T[j] + i, a[j]);
            _mm512_storeu_pd(T[j] + i + 8, b[j]);
            _mm512_storeu_pd(U[j] + i, a[4 + j]);
            _mm512_storeu_pd(U[j] + i + 8, b[4 + j]);
        }
    }
    if (i < i1) {
        deferredRows4Avx512(T, np, P, M, i, i1);
        deferredRows4Avx512(U, np, P, N, i, i1);
    }
}

// The triangle of a group of four target columns whose first column has
// 0-based row i: rows i .. i+3, column j from row i+j on, four rows to a
// vector per column (the lanes above a column's own row are neither read
// nor written).  Each element gets the same rounded product, then rounded
// sum, pivot by pivot in order as in the scalar loop; the four columns'
// chains run side by side instead of one element after another.
__attribute__((target("avx2"))) static void triangle4Avx2(double* const* T, mfint np, double* const* P,
                                                  const double* M, mfint i) {
    const __m256i q1 = _mm256_set_epi64x(-1, -1, -1, 0);
    const __m256i q2 = _mm256_set_epi64x(-1, -1, 0, 0);
    const __m256i q3 = _mm256_set_epi64x(-1, 0, 0, 0);
    __m256d a0 = _mm256_loadu_pd(T[0] + i);
    __m256d a1 = _mm256_maskload_pd(T[1] + i, q1);
    __m256d a2 = _mm256_maskload_pd(T[2] + i, q2);
    __m256d a3 = _mm256_maskload_pd(T[3] + i, q3);
    addPivots4(a0, a1, a2, a3, np, P, M, i);
    _mm256_storeu_pd(T[0] + i, a0);
    _mm256_maskstore_pd(T[1] + i, q1, a1);
    _mm256_maskstore_pd(T[2] + i, q2, a2);
    _mm256_maskstore_pd(T[3] + i, q3, a3);
}

bool haveAvx2() { return ldlbox::cpuHasAvx2(); }
bool haveAvx512() { return ldlbox::cpuHasAvx512f(); }
#else
bool haveAvx2() { return false; }
bool haveAvx512() { return false; }
#endif

// Rows i0 .. i1-1 of a group of nc <= 4 target columns (vector paths for
// four columns and for one).
static void groupRows(const Kern& s, mfint nc, double* const* T, mfint np, double* const* P, const double* M,
               mfint i0, mfint i1) {
    if (i0 >= i1) return;
#if LDLBOX_MFOD_AVX2
    if (s.avx512 && nc == 4) {
        deferredRows4Avx512(T, np, P, M, i0, i1);
        return;
    }
    if (s.avx2 && nc == 4) {
        deferredRows4Avx2(T, np, P, M, i0, i1);
        return;
    }
    if (s.avx2) {
        // Fewer than four columns (the last group of a pass): one by one.
        for (mfint j = 0; j < nc; ++j) deferredRows1Avx2(T[j], np, P, M + j, i0, i1);
        return;
    }
#else
    (void)s;
#endif
    deferredRows(nc, T, np, P, M, i0, i1);
}

// Column groups of four handled together, and rows per chunk: the chunk of
// the pending pivot columns (at most 64 rows of kDefer = 64 columns, 32 KB)
// stays in the first-level data cache while every group of the pass takes
// its updates from it.
constexpr mfint kGroups = 8;
constexpr mfint kChunk = 64;

// Brings columns c0 .. c1 (all beyond the pending pivots) up to date with
// the pending pivots and stores the multipliers in the pivot columns.  The
// multipliers of a pass are computed from the unscaled pivot entries before
// any row is updated, and stored after the last row that reads those
// entries; each element gets all pending pivots in one call, in order.
void deferredColumns(Kern& s, mfint c0, mfint c1) {
    const mfint np = s.pcnt;
    if (np == 0) return;
    double* P[kDefer];
    double inv[kDefer];
    for (mfint k = 0; k < np; ++k) {
        const mfint p = s.pfirst + k;
        P[k] = s.col(p);
        inv[k] = P[k][p - 1];
    }
    const mfint ncol = s.pncol;
    double M[kGroups][4 * kDefer];
    double* T[kGroups][4];
    mfint nc[kGroups];
    for (mfint r0 = c0; r0 <= c1; r0 += 4 * kGroups) {
        const mfint r1 = std::min<mfint>(c1, r0 + 4 * kGroups - 1);  // columns r0 .. r1 in this pass
        const mfint ng = (r1 - r0 + 4) / 4;
        for (mfint g = 0; g < ng; ++g) {
            const mfint first = r0 + 4 * g;
            nc[g] = std::min<mfint>(4, r1 - first + 1);
            for (mfint j = 0; j < nc[g]; ++j) T[g][j] = s.col(first + j);
            for (mfint k = 0; k < np; ++k)
                for (mfint j = 0; j < nc[g]; ++j) M[g][4 * k + j] = -P[k][first + j - 1] * inv[k];
        }
        // Rows r0 .. r1: each group's own triangle, then the rows of the
        // later groups of the pass.
        for (mfint g = 0; g < ng; ++g) {
            const mfint first = r0 + 4 * g;
#if LDLBOX_MFOD_AVX2
            if (s.avx2 && nc[g] == 4)
                triangle4Avx2(T[g], np, P, M[g], first - 1);
            else
#endif
                for (mfint j = 0; j < nc[g]; ++j)
                    deferredRows(1, T[g] + j, np, P, M[g] + j, first + j - 1, first + nc[g] - 1);
            groupRows(s, nc[g], T[g], np, P, M[g], first + nc[g] - 1, r1);
        }
        // Rows r1+1 .. ncol, chunk by chunk.
        for (mfint i = r1; i < ncol; i += kChunk) {
            const mfint ie = std::min<mfint>(ncol, i + kChunk);
            mfint g = 0;
#if LDLBOX_MFOD_AVX2
            if (s.avx512)
                for (; g + 1 < ng && nc[g + 1] == 4; g += 2)
                    deferredRows8Avx512(T[g], T[g + 1], np, P, M[g], M[g + 1], i, ie);
#endif
            for (; g < ng; ++g) groupRows(s, nc[g], T[g], np, P, M[g], i, ie);
        }
        for (mfint g = 0; g < ng; ++g) {
            const mfint first = r0 + 4 * g;
            for (mfint k = 0; k < np; ++k)
                for (mfint j = 0; j < nc[g]; ++j) P[k][first + j - 1] = M[g][4 * k + j];
        }
    }
}

// Applies every pending update (all fully summed columns up to date).
void flushDeferred(Kern& s) {
    if (s.pcnt == 0) return;
    deferredColumns(s, s.pready ? s.npiv + 2 : s.npiv + 1, s.nass);
    s.pcnt = 0;
    s.pready = false;
}

// Takes the 1x1 pivot at p = npiv+1 (its column up to date) with deferred
// updates: what eliminate1x1 does at once except the column updates.
void deferPivot(Kern& s, mfint p) {
    double* cp = s.col(p);
    double inv = 1.0 / cp[p - 1];
    cp[p - 1] = inv;
    if (inv < 0) s.neig += 1;
    s.flopsb += 1;
    for (mfint r = p + 1; r <= s.nass; ++r) s.flopsb += static_cast<double>(2 * (s.ncol - r + 1) + 1);
    if (s.pcnt == 0) {
        s.pfirst = p;
        s.pncol = s.ncol;
    }
    s.pcnt += 1;
    s.pready = false;
    s.npiv += 1;
    s.ntotpv += 1;
    if (s.pcnt == kDefer) flushDeferred(s);
}

}  // namespace mfkern
