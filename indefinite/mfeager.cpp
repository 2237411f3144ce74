// mfeager.cpp: the eager column updates of the full phase's 2x2 pivots and
// of its 1x1 pivots taken after an interchange, with AVX2 and AVX-512F paths
// chosen at run time (eagerColumns1x1, eagerColumns2x2).
#include "mfkernel.h"

#include <algorithm>

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include "cpu.h"  // intrinsics
#define LDLBOX_MFEG_AVX2 1
#else
#define LDLBOX_MFEG_AVX2 0
#endif

namespace mfkern {

// Eager updates of the full phase's other pivots (2x2 pivots, 1x1 pivots
// taken after an interchange): the column loops of the elimination with
// their row loops four rows to a vector (AVX2), or eight rows to a vector
// and kGroup columns to a pass (AVX-512F).  Column r gets m (m1, m2) from
// the unscaled entries, x(i, r) += m*c(i) (+= m1*c1(i) + m2*c2(i), the two
// products summed first) for i = r .. ncol, then the multipliers are
// stored: the operations of the plain loops, in their order, no FMA.

#if LDLBOX_MFEG_AVX2
// One target column of a 2x2 pivot: t[i] += m1 * c1[i] + m2 * c2[i],
// eight rows per pass.
__attribute__((target("avx2"))) static void pairRows1Avx2(double* t, const double* c1, const double* c2, double m1,
                                                          double m2, mfint i0, mfint i1) {
    const __m256d a = _mm256_set1_pd(m1), b = _mm256_set1_pd(m2);
    mfint i = i0;
    for (; i + 8 <= i1; i += 8) {
        const __m256d x0 = _mm256_loadu_pd(c1 + i), x1 = _mm256_loadu_pd(c1 + i + 4);
        const __m256d y0 = _mm256_loadu_pd(c2 + i), y1 = _mm256_loadu_pd(c2 + i + 4);
        _mm256_storeu_pd(t + i, _mm256_add_pd(_mm256_loadu_pd(t + i),
                                              _mm256_add_pd(_mm256_mul_pd(a, x0), _mm256_mul_pd(b, y0))));
        _mm256_storeu_pd(t + i + 4, _mm256_add_pd(_mm256_loadu_pd(t + i + 4),
                                                  _mm256_add_pd(_mm256_mul_pd(a, x1), _mm256_mul_pd(b, y1))));
    }
    for (; i < i1; ++i) t[i] += m1 * c1[i] + m2 * c2[i];
}

// One target column of a 1x1 pivot: t[i] += m * c[i], eight rows per pass.
__attribute__((target("avx2"))) static void axpyAvx2(double* t, const double* c, double m, mfint i0, mfint i1) {
    const __m256d a = _mm256_set1_pd(m);
    mfint i = i0;
    for (; i + 8 <= i1; i += 8) {
        _mm256_storeu_pd(t + i, _mm256_add_pd(_mm256_loadu_pd(t + i), _mm256_mul_pd(a, _mm256_loadu_pd(c + i))));
        _mm256_storeu_pd(t + i + 4,
                         _mm256_add_pd(_mm256_loadu_pd(t + i + 4), _mm256_mul_pd(a, _mm256_loadu_pd(c + i + 4))));
    }
    for (; i < i1; ++i) t[i] += m * c[i];
}

// The same two kernels with AVX-512F: sixteen rows per pass, then eight,
// then the last rows under a mask (the same product, then sum, per element;
// the masked lanes are neither read nor written).
__attribute__((target("avx512f"))) static void pairRows1Avx512(double* t, const double* c1, const double* c2,
                                                               double m1, double m2, mfint i0, mfint i1) {
    const __m512d a = _mm512_set1_pd(m1), b = _mm512_set1_pd(m2);
    mfint i = i0;
    for (; i + 16 <= i1; i += 16) {
        const __m512d x0 = _mm512_loadu_pd(c1 + i), x1 = _mm512_loadu_pd(c1 + i + 8);
        const __m512d y0 = _mm512_loadu_pd(c2 + i), y1 = _mm512_loadu_pd(c2 + i + 8);
        _mm512_storeu_pd(t + i, _mm512_add_pd(_mm512_loadu_pd(t + i),
                                              _mm512_add_pd(_mm512_mul_pd(a, x0), _mm512_mul_pd(b, y0))));
        _mm512_storeu_pd(t + i + 8, _mm512_add_pd(_mm512_loadu_pd(t + i + 8),
                                                  _mm512_add_pd(_mm512_mul_pd(a, x1), _mm512_mul_pd(b, y1))));
    }
    if (i + 8 <= i1) {
        const __m512d x = _mm512_loadu_pd(c1 + i), y = _mm512_loadu_pd(c2 + i);
        _mm512_storeu_pd(t + i, _mm512_add_pd(_mm512_loadu_pd(t + i),
                                              _mm512_add_pd(_mm512_mul_pd(a, x), _mm512_mul_pd(b, y))));
        i += 8;
    }
    if (i < i1) {
        const __mmask8 k = static_cast<__mmask8>((1u << (i1 - i)) - 1u);
        const __m512d x = _mm512_maskz_loadu_pd(k, c1 + i), y = _mm512_maskz_loadu_pd(k, c2 + i);
        _mm512_mask_storeu_pd(t + i, k, _mm512_add_pd(_mm512_maskz_loadu_pd(k, t + i),
                                                      _mm512_add_pd(_mm512_mul_pd(a, x), _mm512_mul_pd(b, y))));
    }
}

__attribute__((target("avx512f"))) static void axpyAvx512(double* t, const double* c, double m, mfint i0,
                                                          mfint i1) {
    const __m512d a = _mm512_set1_pd(m);
    mfint i = i0;
    for (; i + 16 <= i1; i += 16) {
        _mm512_storeu_pd(t + i, _mm512_add_pd(_mm512_loadu_pd(t + i), _mm512_mul_pd(a, _mm512_loadu_pd(c + i))));
        _mm512_storeu_pd(t + i + 8,
                         _mm512_add_pd(_mm512_loadu_pd(t + i + 8), _mm512_mul_pd(a, _mm512_loadu_pd(c + i + 8))));
    }
    if (i + 8 <= i1) {
        _mm512_storeu_pd(t + i, _mm512_add_pd(_mm512_loadu_pd(t + i), _mm512_mul_pd(a, _mm512_loadu_pd(c + i))));
        i += 8;
    }
    if (i < i1) {
        const __mmask8 k = static_cast<__mmask8>((1u << (i1 - i)) - 1u);
        _mm512_mask_storeu_pd(t + i, k, _mm512_add_pd(_mm512_maskz_loadu_pd(k, t + i),
                                                      _mm512_mul_pd(a, _mm512_maskz_loadu_pd(k, c + i))));
    }
}

// Target columns updated together by the AVX-512F column loops (the
// kernels below take four).
constexpr mfint kGroup = 4;

// Four target columns of a 1x1 pivot at once, column j over rows
// i0+j .. i1-1 (i1 - i0 >= 4): T[j][i] += m[j] * c[i], the pivot column read
// once per eight rows; in the first eight rows each column's lanes above
// its first row are masked off (neither read nor written).
__attribute__((target("avx512f"))) static void axpy4Avx512(double* const* T, const double* c, const double* m,
                                                           mfint i0, mfint i1) {
    double* t0 = T[0];
    double* t1 = T[1];
    double* t2 = T[2];
    double* t3 = T[3];
    const __m512d a0 = _mm512_set1_pd(m[0]), a1 = _mm512_set1_pd(m[1]);
    const __m512d a2 = _mm512_set1_pd(m[2]), a3 = _mm512_set1_pd(m[3]);
    mfint i = i0;
    {
        const mfint n = std::min<mfint>(8, i1 - i);
        const unsigned q = (1u << n) - 1u;
        const __mmask8 k0 = static_cast<__mmask8>(q), k1 = static_cast<__mmask8>(q & 0xFEu);
        const __mmask8 k2 = static_cast<__mmask8>(q & 0xFCu), k3 = static_cast<__mmask8>(q & 0xF8u);
        const __m512d x = _mm512_maskz_loadu_pd(k0, c + i);
        _mm512_mask_storeu_pd(t0 + i, k0, _mm512_add_pd(_mm512_maskz_loadu_pd(k0, t0 + i), _mm512_mul_pd(a0, x)));
        _mm512_mask_storeu_pd(t1 + i, k1, _mm512_add_pd(_mm512_maskz_loadu_pd(k1, t1 + i), _mm512_mul_pd(a1, x)));
        _mm512_mask_storeu_pd(t2 + i, k2, _mm512_add_pd(_mm512_maskz_loadu_pd(k2, t2 + i), _mm512_mul_pd(a2, x)));
        _mm512_mask_storeu_pd(t3 + i, k3, _mm512_add_pd(_mm512_maskz_loadu_pd(k3, t3 + i), _mm512_mul_pd(a3, x)));
        i += n;
    }
    for (; i + 8 <= i1; i += 8) {
        const __m512d x = _mm512_loadu_pd(c + i);
        _mm512_storeu_pd(t0 + i, _mm512_add_pd(_mm512_loadu_pd(t0 + i), _mm512_mul_pd(a0, x)));
        _mm512_storeu_pd(t1 + i, _mm512_add_pd(_mm512_loadu_pd(t1 + i), _mm512_mul_pd(a1, x)));
        _mm512_storeu_pd(t2 + i, _mm512_add_pd(_mm512_loadu_pd(t2 + i), _mm512_mul_pd(a2, x)));
        _mm512_storeu_pd(t3 + i, _mm512_add_pd(_mm512_loadu_pd(t3 + i), _mm512_mul_pd(a3, x)));
    }
    if (i < i1) {
        const __mmask8 k = static_cast<__mmask8>((1u << (i1 - i)) - 1u);
        const __m512d x = _mm512_maskz_loadu_pd(k, c + i);
        _mm512_mask_storeu_pd(t0 + i, k, _mm512_add_pd(_mm512_maskz_loadu_pd(k, t0 + i), _mm512_mul_pd(a0, x)));
        _mm512_mask_storeu_pd(t1 + i, k, _mm512_add_pd(_mm512_maskz_loadu_pd(k, t1 + i), _mm512_mul_pd(a1, x)));
        _mm512_mask_storeu_pd(t2 + i, k, _mm512_add_pd(_mm512_maskz_loadu_pd(k, t2 + i), _mm512_mul_pd(a2, x)));
        _mm512_mask_storeu_pd(t3 + i, k, _mm512_add_pd(_mm512_maskz_loadu_pd(k, t3 + i), _mm512_mul_pd(a3, x)));
    }
}

// t + (a*x + b*y): one 2x2 term, the two products summed first.
__attribute__((target("avx512f"))) static inline __m512d pairTerm(__m512d t, __m512d a, __m512d b, __m512d x,
                                                                  __m512d y) {
    return _mm512_add_pd(t, _mm512_add_pd(_mm512_mul_pd(a, x), _mm512_mul_pd(b, y)));
}

// One masked block of pairRows4Avx512: T[j][i..i+7] under mask k[j].
__attribute__((target("avx512f"))) static inline void pairBlockMasked(double* const* T, const __mmask8* k,
                                                                      const __m512d* a, const __m512d* b,
                                                                      __m512d x, __m512d y, mfint i) {
    for (int j = 0; j < 4; ++j) {
        double* t = T[j] + i;
        _mm512_mask_storeu_pd(t, k[j], pairTerm(_mm512_maskz_loadu_pd(k[j], t), a[j], b[j], x, y));
    }
}

// Four target columns of a 2x2 pivot at once, column j over rows
// i0+j .. i1-1 (i1 - i0 >= 4): T[j][i] += m1[j] * c1[i] + m2[j] * c2[i] (the
// two products summed first), the first eight rows masked as above.
__attribute__((target("avx512f"))) static void pairRows4Avx512(double* const* T, const double* c1,
                                                               const double* c2, const double* m1,
                                                               const double* m2, mfint i0, mfint i1) {
    __m512d a[4], b[4];
    for (int j = 0; j < 4; ++j) {
        a[j] = _mm512_set1_pd(m1[j]);
        b[j] = _mm512_set1_pd(m2[j]);
    }
    mfint i = i0;
    {
        const mfint n = std::min<mfint>(8, i1 - i);
        const unsigned q = (1u << n) - 1u;
        const __mmask8 k[4] = {static_cast<__mmask8>(q), static_cast<__mmask8>(q & 0xFEu),
                               static_cast<__mmask8>(q & 0xFCu), static_cast<__mmask8>(q & 0xF8u)};
        pairBlockMasked(T, k, a, b, _mm512_maskz_loadu_pd(k[0], c1 + i), _mm512_maskz_loadu_pd(k[0], c2 + i), i);
        i += n;
    }
    for (; i + 8 <= i1; i += 8) {
        const __m512d x = _mm512_loadu_pd(c1 + i), y = _mm512_loadu_pd(c2 + i);
        _mm512_storeu_pd(T[0] + i, pairTerm(_mm512_loadu_pd(T[0] + i), a[0], b[0], x, y));
        _mm512_storeu_pd(T[1] + i, pairTerm(_mm512_loadu_pd(T[1] + i), a[1], b[1], x, y));
        _mm512_storeu_pd(T[2] + i, pairTerm(_mm512_loadu_pd(T[2] + i), a[2], b[2], x, y));
        _mm512_storeu_pd(T[3] + i, pairTerm(_mm512_loadu_pd(T[3] + i), a[3], b[3], x, y));
    }
    if (i < i1) {
        const __mmask8 q = static_cast<__mmask8>((1u << (i1 - i)) - 1u);
        const __mmask8 k[4] = {q, q, q, q};
        pairBlockMasked(T, k, a, b, _mm512_maskz_loadu_pd(q, c1 + i), _mm512_maskz_loadu_pd(q, c2 + i), i);
    }
}

// The AVX-512F forms of the two column loops: kGroup columns at a time
// (column r+j from row r+j, the first rows of the later columns masked off
// in the group's first block), the last columns one by one.  The group's
// multipliers are all computed from the unscaled entries before its rows
// are updated and stored after them, so a column reads the entries that
// the later columns' multipliers replace still unscaled, as in the
// one-column loop; each element gets its one update with the same
// operations.
__attribute__((target("avx512f"))) static void eager1x1Avx512(Kern& s, mfint p) {
    double* cp = s.col(p);
    const double inv = cp[p - 1];
    const mfint ncol = s.ncol, nass = s.nass;
    mfint r = p + 1;
    for (; r + kGroup - 1 <= nass; r += kGroup) {
        double m[kGroup];
        double* T[kGroup];
        for (mfint j = 0; j < kGroup; ++j) {
            m[j] = -cp[r + j - 1] * inv;
            T[j] = s.col(r + j);
        }
        axpy4Avx512(T, cp, m, r - 1, ncol);
        for (mfint j = 0; j < kGroup; ++j) cp[r + j - 1] = m[j];
    }
    for (; r <= nass; ++r) {
        const double m = -cp[r - 1] * inv;
        axpyAvx512(s.col(r), cp, m, r - 1, ncol);
        cp[r - 1] = m;
    }
}

__attribute__((target("avx512f"))) static void eager2x2Avx512(Kern& s, mfint p, double i11, double i21,
                                                              double i22) {
    double* c1 = s.col(p);
    double* c2 = s.col(p + 1);
    const mfint ncol = s.ncol, nass = s.nass;
    mfint r = p + 2;
    for (; r + kGroup - 1 <= nass; r += kGroup) {
        double m1[kGroup], m2[kGroup];
        double* T[kGroup];
        for (mfint j = 0; j < kGroup; ++j) {
            m1[j] = -(i11 * c1[r + j - 1] + i21 * c2[r + j - 1]);
            m2[j] = -(i21 * c1[r + j - 1] + i22 * c2[r + j - 1]);
            T[j] = s.col(r + j);
        }
        pairRows4Avx512(T, c1, c2, m1, m2, r - 1, ncol);
        for (mfint j = 0; j < kGroup; ++j) {
            c1[r + j - 1] = m1[j];
            c2[r + j - 1] = m2[j];
        }
    }
    for (; r <= nass; ++r) {
        const double m1 = -(i11 * c1[r - 1] + i21 * c2[r - 1]);
        const double m2 = -(i21 * c1[r - 1] + i22 * c2[r - 1]);
        pairRows1Avx512(s.col(r), c1, c2, m1, m2, r - 1, ncol);
        c1[r - 1] = m1;
        c2[r - 1] = m2;
    }
}
#endif

void eagerColumns1x1(Kern& s, mfint p) {
#if LDLBOX_MFEG_AVX2
    if (s.avx512) {
        eager1x1Avx512(s, p);
        return;
    }
#endif
    double* cp = s.col(p);
    const double inv = cp[p - 1];
    const mfint ncol = s.ncol;
    for (mfint r = p + 1; r <= s.nass; ++r) {
        const double m = -cp[r - 1] * inv;
        double* cr = s.col(r);
#if LDLBOX_MFEG_AVX2
        if (s.avx2) {
            axpyAvx2(cr, cp, m, r - 1, ncol);
        } else
#endif
        {
            for (mfint i = r; i <= ncol; ++i) cr[i - 1] += m * cp[i - 1];
        }
        cp[r - 1] = m;
    }
}

void eagerColumns2x2(Kern& s, mfint p, double i11, double i21, double i22) {
#if LDLBOX_MFEG_AVX2
    if (s.avx512) {
        eager2x2Avx512(s, p, i11, i21, i22);
        return;
    }
#endif
    double* c1 = s.col(p);
    double* c2 = s.col(p + 1);
    const mfint ncol = s.ncol;
    for (mfint r = p + 2; r <= s.nass; ++r) {
        const double m1 = -(i11 * c1[r - 1] + i21 * c2[r - 1]);
        const double m2 = -(i21 * c1[r - 1] + i22 * c2[r - 1]);
        double* cr = s.col(r);
#if LDLBOX_MFEG_AVX2
        if (s.avx2) {
            pairRows1Avx2(cr, c1, c2, m1, m2, r - 1, ncol);
        } else
#endif
        {
            for (mfint i = r; i <= ncol; ++i) cr[i - 1] += m1 * c1[i - 1] + m2 * c2[i - 1];
        }
        c1[r - 1] = m1;
        c2[r - 1] = m2;
    }
}

}  // namespace mfkern
