// mfscanvec.cpp: the column passes of the full phase's magnitude searches
// (mfscan.h), with SSE2, AVX2 and AVX-512F paths chosen at run time.
//
// Each pass gives the same answer on every path: a largest magnitude is
// the same value in whatever order the maxima are taken, the NaN flag is
// set whenever one of the values is a NaN, the bit of a row is set
// whenever its value is nonzero (or a NaN), and the gathered rows are
// updated element by element with the same compares, minima and maxima.
#include "mfscan.h"

#include <cmath>

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#define LDLBOX_MFSV_X86 1
#else
#define LDLBOX_MFSV_X86 0
#endif

namespace mfkern {
namespace {

// The remaining elements i0 .. cnt-1, one at a time.
double maxAbsTail(const double* x, mfint i0, mfint cnt, double m, bool& nan, std::uint64_t* bits) {
    bool u = false;
    for (mfint i = i0; i < cnt; ++i) {
        const double v = std::fabs(x[i]);
        u |= v != v;
        m = m < v ? v : m;
        if (bits != nullptr && x[i] != 0.0) bits[i >> 6] |= std::uint64_t{1} << (i & 63);
    }
    nan |= u;
    return m;
}

#if LDLBOX_MFSV_X86
// Two elements per step (the baseline of x86-64).
double maxAbsSse2(const double* x, mfint cnt, bool& nan, std::uint64_t* bits) {
    const __m128d sign = _mm_set1_pd(-0.0), zero = _mm_setzero_pd();
    __m128d m0 = zero, m1 = zero, un = zero;
    mfint i = 0;
    for (; i + 4 <= cnt; i += 4) {
        const __m128d v = _mm_loadu_pd(x + i), w = _mm_loadu_pd(x + i + 2);
        const __m128d a = _mm_andnot_pd(sign, v), b = _mm_andnot_pd(sign, w);
        un = _mm_or_pd(un, _mm_cmpunord_pd(a, b));
        m0 = _mm_max_pd(m0, a);
        m1 = _mm_max_pd(m1, b);
        if (bits != nullptr) {
            const unsigned k = static_cast<unsigned>(_mm_movemask_pd(_mm_cmpneq_pd(v, zero))) |
                               static_cast<unsigned>(_mm_movemask_pd(_mm_cmpneq_pd(w, zero))) << 2;
            bits[i >> 6] |= std::uint64_t{k} << (i & 63);
        }
    }
    m0 = _mm_max_pd(m0, m1);
    double t[2];
    _mm_storeu_pd(t, m0);
    nan |= _mm_movemask_pd(un) != 0;
    return maxAbsTail(x, i, cnt, t[0] < t[1] ? t[1] : t[0], nan, bits);
}

// Eight elements per step in two 256-bit registers.
__attribute__((target("avx2"))) double maxAbsAvx2(const double* x, mfint cnt, bool& nan, std::uint64_t* bits) {
    const __m256d sign = _mm256_set1_pd(-0.0), zero = _mm256_setzero_pd();
    __m256d m0 = zero, m1 = zero, un = zero;
    mfint i = 0;
    for (; i + 8 <= cnt; i += 8) {
        const __m256d v = _mm256_loadu_pd(x + i), w = _mm256_loadu_pd(x + i + 4);
        const __m256d a = _mm256_andnot_pd(sign, v), b = _mm256_andnot_pd(sign, w);
        un = _mm256_or_pd(un, _mm256_cmp_pd(a, b, _CMP_UNORD_Q));
        m0 = _mm256_max_pd(m0, a);
        m1 = _mm256_max_pd(m1, b);
        if (bits != nullptr) {
            const unsigned k = static_cast<unsigned>(_mm256_movemask_pd(_mm256_cmp_pd(v, zero, _CMP_NEQ_UQ))) |
                               static_cast<unsigned>(_mm256_movemask_pd(_mm256_cmp_pd(w, zero, _CMP_NEQ_UQ))) << 4;
            bits[i >> 6] |= std::uint64_t{k} << (i & 63);
        }
    }
    m0 = _mm256_max_pd(m0, m1);
    double t[4];
    _mm256_storeu_pd(t, m0);
    nan |= _mm256_movemask_pd(un) != 0;
    double m = t[0];
    for (int l = 1; l < 4; ++l) m = m < t[l] ? t[l] : m;
    return maxAbsTail(x, i, cnt, m, nan, bits);
}

// Eight elements per step, the last ones through a masked load (zeros,
// which change neither the maximum nor the bits).
__attribute__((target("avx512f"))) double maxAbsAvx512(const double* x, mfint cnt, bool& nan,
                                                      std::uint64_t* bits) {
    const __m512d zero = _mm512_setzero_pd();
    __m512d m0 = zero;
    __mmask8 un = 0;
    for (mfint i = 0; i < cnt; i += 8) {
        const __mmask8 in = cnt - i >= 8 ? static_cast<__mmask8>(0xff)
                                         : static_cast<__mmask8>((1u << (cnt - i)) - 1u);
        const __m512d v = _mm512_maskz_loadu_pd(in, x + i);
        const __m512d a = _mm512_abs_pd(v);
        un = static_cast<__mmask8>(un | _mm512_cmp_pd_mask(a, a, _CMP_UNORD_Q));
        m0 = _mm512_mask_max_pd(m0, static_cast<__mmask8>(0xff), m0, a);  // all lanes (GCC 12 warns on the plain form)
        if (bits != nullptr)
            bits[i >> 6] |= std::uint64_t{_mm512_cmp_pd_mask(v, zero, _CMP_NEQ_UQ)} << (i & 63);
    }
    double t[8];
    _mm512_storeu_pd(t, m0);
    nan |= un != 0;
    double m = t[0];
    for (int l = 1; l < 8; ++l) m = m < t[l] ? t[l] : m;
    return m;
}

// Rows r .. nass of the gathered searches, four per step.
__attribute__((target("avx2"))) mfint gatherAvx2(const double* c, mfint r, mfint nass, double pj, double* rb,
                                                double* rs, double* rp) {
    const __m256d sign = _mm256_set1_pd(-0.0), p4 = _mm256_set1_pd(pj);
    for (; r + 3 <= nass; r += 4) {
        const __m256d v = _mm256_andnot_pd(sign, _mm256_loadu_pd(c + r - 1));
        const __m256d b = _mm256_loadu_pd(rb + r);
        const __m256d up = _mm256_cmp_pd(v, b, _CMP_GT_OS);
        _mm256_storeu_pd(rs + r, _mm256_max_pd(_mm256_loadu_pd(rs + r), _mm256_min_pd(v, b)));
        _mm256_storeu_pd(rb + r, _mm256_blendv_pd(b, v, up));
        _mm256_storeu_pd(rp + r, _mm256_blendv_pd(_mm256_loadu_pd(rp + r), p4, up));
    }
    return r;
}

// The same eight per step, the last ones under a mask.
__attribute__((target("avx512f"))) void gatherAvx512(const double* c, mfint r, mfint nass, double pj, double* rb,
                                                    double* rs, double* rp) {
    const __m512d p8 = _mm512_set1_pd(pj);
    for (; r <= nass; r += 8) {
        const __mmask8 in = nass - r >= 7 ? static_cast<__mmask8>(0xff)
                                          : static_cast<__mmask8>((1u << (nass - r + 1)) - 1u);
        const __m512d v = _mm512_abs_pd(_mm512_maskz_loadu_pd(in, c + r - 1));
        const __m512d b = _mm512_maskz_loadu_pd(in, rb + r);
        const __mmask8 up = _mm512_cmp_pd_mask(v, b, _CMP_GT_OS);
        const __m512d lo = _mm512_mask_min_pd(v, in, v, b);
        _mm512_mask_storeu_pd(rs + r, in, _mm512_mask_max_pd(lo, in, _mm512_maskz_loadu_pd(in, rs + r), lo));
        _mm512_mask_storeu_pd(rb + r, in, _mm512_mask_blend_pd(up, b, v));
        _mm512_mask_storeu_pd(rp + r, static_cast<__mmask8>(in & up), p8);
    }
}

// The same two per step.
mfint gatherSse2(const double* c, mfint r, mfint nass, double pj, double* rb, double* rs, double* rp) {
    const __m128d sign = _mm_set1_pd(-0.0), p2 = _mm_set1_pd(pj);
    for (; r + 1 <= nass; r += 2) {
        const __m128d v = _mm_andnot_pd(sign, _mm_loadu_pd(c + r - 1));
        const __m128d b = _mm_loadu_pd(rb + r);
        const __m128d up = _mm_cmpgt_pd(v, b);
        _mm_storeu_pd(rs + r, _mm_max_pd(_mm_loadu_pd(rs + r), _mm_min_pd(v, b)));
        _mm_storeu_pd(rb + r, _mm_or_pd(_mm_and_pd(up, v), _mm_andnot_pd(up, b)));
        _mm_storeu_pd(rp + r, _mm_or_pd(_mm_and_pd(up, p2), _mm_andnot_pd(up, _mm_loadu_pd(rp + r))));
    }
    return r;
}
#endif

}  // namespace

double scanMaxAbs(const Kern& s, const double* x, mfint cnt, bool& nan, std::uint64_t* bits) {
#if LDLBOX_MFSV_X86
    if (s.avx512) return maxAbsAvx512(x, cnt, nan, bits);
    if (s.avx2) return maxAbsAvx2(x, cnt, nan, bits);
    return maxAbsSse2(x, cnt, nan, bits);
#else
    (void)s;
    return maxAbsTail(x, 0, cnt, 0.0, nan, bits);
#endif
}

void scanGather(const Kern& s, const double* c, mfint r, mfint nass, double pj, double* rb, double* rs,
                double* rp) {
#if LDLBOX_MFSV_X86
    if (s.avx512) return gatherAvx512(c, r, nass, pj, rb, rs, rp);
    r = s.avx2 ? gatherAvx2(c, r, nass, pj, rb, rs, rp) : gatherSse2(c, r, nass, pj, rb, rs, rp);
#else
    (void)s;
#endif
    for (; r <= nass; ++r) {
        const double v = std::fabs(c[r - 1]);
        const double lo = v < rb[r] ? v : rb[r];
        rs[r] = rs[r] < lo ? lo : rs[r];
        if (v > rb[r]) {
            rb[r] = v;
            rp[r] = pj;
        }
    }
}

}  // namespace mfkern
