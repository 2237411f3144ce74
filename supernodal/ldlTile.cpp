// ldlTile.cpp: updateTile, updatePanel and suboutprodTile, the
// register-blocked update of a few target columns by many source columns
// (the inner kernel of precorrect and cholonBlk).
//
// Every target element receives the updates of the source columns one after
// the other in their order, each a rounded product followed by a rounded
// subtraction (no fused multiply-add), exactly as the column-at-a-time
// kernels do; only the order in which different elements are visited
// changes, so the bits are the same.  The target tile stays in registers
// while the sources stream past it.
//
// Two code paths compute the same operations: an AVX2 one (four doubles per
// instruction, selected at run time on processors that have AVX2; built
// without FMA so no product can be fused into the subtraction) and a plain
// one for every other processor.
#include "blkldl.h"
#include "cpu.h"

namespace {

// One element: target value t (or, with INIT, the first source's negated
// product) minus the products of the remaining sources in order.
template <int NT, bool INIT>
inline double element(double t, const double* const* S, const double* V, int ns, int i, int r) {
    int j = 0;
    double x = t;
    if (INIT) {
        x = S[0][r] * -V[i];
        j = 1;
    }
    for (; j < ns; ++j) x = x - V[j * NT + i] * S[j][r];
    return x;
}

// The rows of the window rlo .. r1-1 among r0 .. r0+NT-2, where only the
// targets i <= r - r0 have an entry.  Returns the first row at which every
// target has one.
template <int NT, bool INIT>
inline int triangle(double* const* T, const double* const* S, const double* V, int ns, int r0,
                    int rlo, int r1) {
    const int full = r0 + NT - 1;
    if (rlo >= full) return rlo;
    const int rend = full < r1 ? full : r1;
    for (int i = 0; i < NT; ++i)
        for (int r = (r0 + i > rlo ? r0 + i : rlo); r < rend; ++r)
            T[i][r] = element<NT, INIT>(T[i][r], S, V, ns, i, r);
    return full;
}

template <int NT, bool INIT>
void tilePlain(double* const* T, const double* const* S, const double* V, int ns, int r0, int rlo,
               int r1) {
    for (int r = triangle<NT, INIT>(T, S, V, ns, r0, rlo, r1); r < r1; ++r)
        for (int i = 0; i < NT; ++i) T[i][r] = element<NT, INIT>(T[i][r], S, V, ns, i, r);
}

#if LDLBOX_CPU_X86
template <int NT, bool INIT>
__attribute__((target("avx2"))) void tileAvx2(double* const* T, const double* const* S,
                                              const double* V, int ns, int r0, int rlo, int r1) {
    int r = triangle<NT, INIT>(T, S, V, ns, r0, rlo, r1);
    // Eight rows per pass: NT x 2 accumulators.
    for (; r + 8 <= r1; r += 8) {
        __m256d a[NT][2];
        int j = 0;
        if (INIT) {
            const __m256d s0 = _mm256_loadu_pd(S[0] + r);
            const __m256d s1 = _mm256_loadu_pd(S[0] + r + 4);
            for (int i = 0; i < NT; ++i) {
                const __m256d m = _mm256_set1_pd(-V[i]);
                a[i][0] = _mm256_mul_pd(s0, m);
                a[i][1] = _mm256_mul_pd(s1, m);
            }
            j = 1;
        } else {
            for (int i = 0; i < NT; ++i) {
                a[i][0] = _mm256_loadu_pd(T[i] + r);
                a[i][1] = _mm256_loadu_pd(T[i] + r + 4);
            }
        }
        for (; j < ns; ++j) {
            const double* sj = S[j] + r;
            const __m256d s0 = _mm256_loadu_pd(sj);
            const __m256d s1 = _mm256_loadu_pd(sj + 4);
            const double* vj = V + j * NT;
            for (int i = 0; i < NT; ++i) {
                const __m256d v = _mm256_broadcast_sd(vj + i);
                a[i][0] = _mm256_sub_pd(a[i][0], _mm256_mul_pd(v, s0));
                a[i][1] = _mm256_sub_pd(a[i][1], _mm256_mul_pd(v, s1));
            }
        }
        for (int i = 0; i < NT; ++i) {
            _mm256_storeu_pd(T[i] + r, a[i][0]);
            _mm256_storeu_pd(T[i] + r + 4, a[i][1]);
        }
    }
    // Four rows.
    if (r + 4 <= r1) {
        __m256d a[NT];
        int j = 0;
        if (INIT) {
            const __m256d s0 = _mm256_loadu_pd(S[0] + r);
            for (int i = 0; i < NT; ++i) a[i] = _mm256_mul_pd(s0, _mm256_set1_pd(-V[i]));
            j = 1;
        } else {
            for (int i = 0; i < NT; ++i) a[i] = _mm256_loadu_pd(T[i] + r);
        }
        for (; j < ns; ++j) {
            const __m256d s0 = _mm256_loadu_pd(S[j] + r);
            for (int i = 0; i < NT; ++i)
                a[i] = _mm256_sub_pd(a[i], _mm256_mul_pd(_mm256_broadcast_sd(V + j * NT + i), s0));
        }
        for (int i = 0; i < NT; ++i) _mm256_storeu_pd(T[i] + r, a[i]);
        r += 4;
    }
    for (; r < r1; ++r)
        for (int i = 0; i < NT; ++i) T[i][r] = element<NT, INIT>(T[i][r], S, V, ns, i, r);
}
#endif

template <int NT, bool INIT>
void tile(double* const* T, const double* const* S, const double* V, int ns, int r0, int rlo,
          int r1) {
#if LDLBOX_CPU_X86
    if (ldlbox::cpuHasAvx2()) {
        tileAvx2<NT, INIT>(T, S, V, ns, r0, rlo, r1);
        return;
    }
#endif
    tilePlain<NT, INIT>(T, S, V, ns, r0, rlo, r1);
}

template <bool INIT>
void tileAny(double* const* T, const double* const* S, const double* V, int nt, int ns, int r0,
             int rlo, int r1) {
    switch (nt) {
        case 1: tile<1, INIT>(T, S, V, ns, r0, rlo, r1); break;
        case 2: tile<2, INIT>(T, S, V, ns, r0, rlo, r1); break;
        case 3: tile<3, INIT>(T, S, V, ns, r0, rlo, r1); break;
        default: tile<4, INIT>(T, S, V, ns, r0, rlo, r1); break;
    }
}

}  // namespace

void updateTile(double* const* T, const double* const* S, const double* V, int nt, int ns, int r0,
                int rlo, int r1, bool init) {
    if (rlo < r0) rlo = r0;
    if (nt <= 0 || (ns <= 0 && !init) || rlo >= r1) return;
    if (init)
        tileAny<true>(T, S, V, nt, ns, r0, rlo, r1);
    else
        tileAny<false>(T, S, V, nt, ns, r0, rlo, r1);
}

void updatePanel(double* const* T, const double* const* S, const double* V, int np, int ns, int r0,
                 int r1, bool init) {
    // Row chunks outermost: the chunk of every source stays in cache while
    // all the tiles of the panel use it.  Each element still receives the
    // sources in their order (one call covers all of them).
    for (int rlo = r0; rlo < r1; rlo += kPanelRows) {
        const int rhi = r1 - rlo > kPanelRows ? rlo + kPanelRows : r1;
        for (int t0 = 0; t0 < np && r0 + t0 < rhi; t0 += kTileCols) {
            const int nt = np - t0 < kTileCols ? np - t0 : kTileCols;
            updateTile(T + t0, S, V + static_cast<long>(t0) * ns, nt, ns, r0 + t0, rlo, rhi, init);
        }
    }
}

void suboutprodTile(double* p, int a, int cnt, double* const* q, const double* piv, int nq, int n,
                    bool init) {
    if (nq <= 0) return;
    if (nq <= 4 || n < 16) {
        // Small updates: the column-at-a-time blocks of four sources cost
        // less to set up (suboutprodBlk, same bits).
        for (int j0 = 0; j0 < nq; j0 += 4) {
            const int nb = nq - j0 < 4 ? nq - j0 : 4;
            suboutprodBlk(p, a, cnt, q + j0, piv + j0, nb, n, init && j0 == 0);
        }
        return;
    }
    double V[kTileSources * kPanelCols];
    double* T[kPanelCols];
    for (int i0 = 0; i0 < cnt; i0 += kPanelCols) {
        const int np = cnt - i0 < kPanelCols ? cnt - i0 : kPanelCols;
        // Target column i0+i starts at its row i0+i: T[i][r] is row r.
        for (int i = 0; i < np; ++i) {
            T[i] = p - (i0 + i);
            p += a - (i0 + i);
        }
        // Multipliers from the still undivided leading source entries, one
        // block of nq x nt per tile of the panel.
        for (int t0 = 0; t0 < np; t0 += kTileCols) {
            const int nt = np - t0 < kTileCols ? np - t0 : kTileCols;
            double* Vt = V + static_cast<long>(t0) * nq;
            for (int j = 0; j < nq; ++j)
                for (int i = 0; i < nt; ++i) Vt[j * nt + i] = q[j][i0 + t0 + i] / piv[j];
        }
        updatePanel(T, q, V, np, nq, i0, n, init);
        // The rows read from here on lie below the panel: store the divided
        // entries now.
        for (int t0 = 0; t0 < np; t0 += kTileCols) {
            const int nt = np - t0 < kTileCols ? np - t0 : kTileCols;
            const double* Vt = V + static_cast<long>(t0) * nq;
            for (int j = 0; j < nq; ++j)
                for (int i = 0; i < nt; ++i) q[j][i0 + t0 + i] = Vt[j * nt + i];
        }
    }
}
