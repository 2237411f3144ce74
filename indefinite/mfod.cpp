// mfod.cpp: frontal kernel of the indefinite factorization (multifrontal
// LDL' with threshold pivoting, 1x1, full 2x2, tile and oxo pivots).
//
// Method: the multifrontal method of Duff and Reid (ACM TOMS 9, 1983) with
// the structured 2x2 pivots of Duff and Reid, "Exploiting zeros on the
// diagonal in the direct solution of indefinite sparse symmetric linear
// systems" (ACM TOMS 22, 1996).
//
// Array division while the kernel runs (see mffactor.h):
//   a:  a(1..aposbb-1) stored factor reals; the front at a(apos..), nfront
//       rows by nass columns, column-major, then one trash real; work areas
//       W and S above it; free; real element stack a(astk+1 .. ptra-ainput-1);
//       unconsumed input values a(ptra..la).
//   iw: iw(1..iwpos-5) header and stored descriptors; the front index list
//       iw(iwpos .. iwpos+nfront-1); free; integer element stack
//       iw(istk+1 .. ptrirn-iinput-1); unconsumed input indices iw(ptrirn..liw).
// Only the lower triangle of the front's fully summed block is maintained:
// entry (r, c), r >= c, lives in column c, row r.  Rows beyond nass are held
// in full in every fully summed column.
#include "mffactor.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

#include "blas.h"

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include "cpu.h"  // intrinsics, cpuHasAvx2
#define LDLBOX_MFOD_AVX2 1
#else
#define LDLBOX_MFOD_AVX2 0
#endif

namespace {

// Most 1x1 eliminations of the full phase whose column updates are
// deferred at a time (see "Deferred 1x1 eliminations" below).
constexpr mfint kDefer = 64;

// Kernel state shared by the steps of one node: every scalar of the kernel,
// kept apart from the array pointers so that an interrupted factorization
// can save it between calls (see mfoe) and go on where it stopped.
struct KernState {
    mfint la, liw;  // lengths of a and iw
    mfint n, nz, nodes, b5;
    double uu, tol;

    // element stack (Part of the kernel's bookkeeping, see mffactor.h)
    mfint istk, astk, ptrirn, ptra, iinput, ainput;
    mfint nstkac1, nstkac2, rlspa, intspa, ncmpbr, ncmpbi;

    // factors and counters
    mfint iwpos, aposbb, apos, ntotpv, npotpv, maxfrt, nblk, neig, ntile, noxo, n2x2;
    double flopsb, flopsx;
    bool sizing;
    bool avx2;  // the processor has AVX2 (vector paths of the deferred updates)

    // Continuation: resumable = a shortage stops the kernel with everything
    // needed to go on (no sizing mode); phase = the step of node iass to run
    // next (Phase below).
    bool resumable;
    mfint phase;

    // Deferred 1x1 eliminations: pivots at positions pfirst .. pfirst+pcnt-1
    // (= npiv), all taken with ncol = pncol; pready: column npiv+1 has
    // received their updates.
    mfint pfirst, pcnt, pncol;
    bool pready;

    // the current node
    mfint iass, numorg, kind, numpvt, nass, nfront, ncol, npiv, nstruc, nnull;
    mfint num1, num2, num3;
};

// Steps of a node at which the kernel can stop for lack of space and go on
// after its arrays have been enlarged.
enum Phase : mfint {
    kAssemble = 0,     // build and assemble the front of node iass
    kRearrange = 1,    // structured pivots taken: reorder the front
    kFullPivots = 2,   // full phase
    kElement = 3,      // generated element (reals)
    kElementInts = 4,  // generated element: its integer record
    kDelay = 5,        // delayed-pivot record (reals)
    kDelayInts = 6,    // delayed-pivot record: its integer record
    kFinal = 7         // after the last node: header words and final pass
};

struct Kern : KernState {
    double* a;
    mfint* iw;
    const mfint* lrow;
    const mfint* perm;
    const mfint* node;
    const mfint* father;
    mfint* elcount;  // elcount[d-1], node d
    mfint* fpos;     // fpos[v], v = 0..n
    mfint* istats;
    double* rstats;

    double& A(mfint i) {
#ifdef LDLBOX_CHECK_BOUNDS
        if (i < 1 || i > la) std::abort();
#endif
        return a[i - 1];
    }
    mfint& IW(mfint i) {
#ifdef LDLBOX_CHECK_BOUNDS
        if (i < 1 || i > liw) std::abort();
#endif
        return iw[i - 1];
    }
    // Front entry, row r, column c (1-based).
    double& F(mfint r, mfint c) {
#ifdef LDLBOX_CHECK_BOUNDS
        if (r < 1 || r > nfront || c < 1 || c > nass + 1) std::abort();
#endif
        return a[apos - 1 + (c - 1) * nfront + (r - 1)];
    }
    double* col(mfint c) { return a + (apos - 1 + (c - 1) * nfront); }
    // Front index list, position 1..nfront.
    mfint& L(mfint pos) { return iw[iwpos - 1 + pos - 1]; }
    mfint var(mfint pos) { return std::abs(L(pos)); }
};

// 1-based position of the first largest magnitude among cnt values of x
// with stride inc; 0 when cnt < 1.
mfint iamax(mfint cnt, const double* x, mfint inc) {
    if (cnt < 1) return 0;
    blas_int nn = static_cast<blas_int>(cnt), ii = static_cast<blas_int>(inc);
    return static_cast<mfint>(idamax_(&nn, x, &ii));
}

// Largest magnitude among cnt values (0 when cnt < 1).
double amaxv(mfint cnt, const double* x, mfint inc) {
    mfint k = iamax(cnt, x, inc);
    return k > 0 ? std::fabs(x[(k - 1) * inc]) : 0.0;
}

void dgemm(mfint m, mfint nn, mfint k, const double* A, mfint lda, const double* B, mfint ldb,
           double beta, double* C, mfint ldc) {
    if (m < 1 || nn < 1 || k < 1) return;
    blas_int bm = static_cast<blas_int>(m), bn = static_cast<blas_int>(nn),
             bk = static_cast<blas_int>(k), ba = static_cast<blas_int>(lda),
             bb = static_cast<blas_int>(ldb), bc = static_cast<blas_int>(ldc);
    const double one = 1.0;
    dgemm_("N", "T", &bm, &bn, &bk, &one, A, &ba, B, &bb, &beta, C, &bc, 1, 1);
}

// ---------------------------------------------------------------------------
// Element stack: freeing records, room, sizing mode.

// Frees the integer record starting at iw(pos): pops it (and a hole directly
// above) when it is the lowest record, else turns it into a hole merged with
// its neighbouring holes.
void freeIntRecord(Kern& s, mfint pos) {
    mfint len = s.IW(pos);
    s.nstkac2 -= len;
    mfint top = s.ptrirn - s.iinput - 1;
    if (pos == s.istk + 1) {
        s.istk += len;
        if (s.istk + 1 <= top && s.IW(s.istk + 1) < 0) s.istk -= s.IW(s.istk + 1);
        return;
    }
    mfint lo = pos, hi = pos + len - 1;
    if (hi + 1 <= top && s.IW(hi + 1) < 0) hi -= s.IW(hi + 1);
    if (lo - 1 > s.istk && s.IW(lo - 1) < 0) lo += s.IW(lo - 1);
    s.IW(lo) = -(hi - lo + 1);
    s.IW(hi) = -(hi - lo + 1);
}

// The same for the real record at a(pos); allowPop = false keeps the stack
// top in place (the new element of a packed update sits just below it).
void freeRealRecord(Kern& s, mfint pos, bool allowPop) {
    mfint len = static_cast<mfint>(s.A(pos));
    s.nstkac1 -= len;
    mfint top = s.ptra - s.ainput - 1;
    if (allowPop && pos == s.astk + 1) {
        s.astk += len;
        if (s.astk + 1 <= top && s.A(s.astk + 1) < 0) s.astk -= static_cast<mfint>(s.A(s.astk + 1));
        return;
    }
    mfint lo = pos, hi = pos + len - 1;
    if (hi + 1 <= top && s.A(hi + 1) < 0) hi -= static_cast<mfint>(s.A(hi + 1));
    if (lo - 1 > s.astk && s.A(lo - 1) < 0) lo += static_cast<mfint>(s.A(lo - 1));
    s.A(lo) = static_cast<double>(-(hi - lo + 1));
    s.A(hi) = static_cast<double>(-(hi - lo + 1));
}

// Integer room: true when istk >= need, compressing the stack if necessary;
// otherwise status -3 with the integer length found necessary so far.
// When the kernel can be continued, istats(2) is instead the length of iw
// with which the check passes.
bool intRoom(Kern& s, mfint need) {
    if (s.istk >= need) return true;
    mfpd(s.iw, &s.istk, &s.ptrirn, &s.iinput, &s.ncmpbi);
    if (s.istk >= need) return true;
    s.istats[0] = -3;
    s.istats[1] = s.resumable ? s.liw + (need - s.istk) : s.intspa;
    return false;
}

// Stop of a continuable kernel for lack of real space: the check that
// failed needs astk >= need; istats(2) = the length of a with which it passes.
bool realShort(Kern& s, mfint need) {
    s.istats[0] = -4;
    s.istats[1] = s.la + (need - s.astk);
    return false;
}

// Enters sizing mode (once): status -4, the factor reals so far counted in
// istats(2), the current front (len reals at apos) moved to a(1).
void enterSizing(Kern& s, mfint len) {
    if (!s.sizing) {
        s.istats[0] = -4;
        s.istats[1] += s.apos - 1;
        s.sizing = true;
    }
    s.aposbb = 1;
    if (s.apos != 1 && len > 0)
        std::memmove(s.a, s.a + (s.apos - 1), static_cast<std::size_t>(len) * sizeof(double));
    s.apos = 1;
}

// Real room for `above` reals from apos upward (the front and what follows
// it) below the stack: astk >= apos + above - 1.  Compresses the stack, then
// enters sizing mode (front moved to a(1)) if necessary; false when even
// that does not suffice (istats(2) = rlspa).
bool realRoom(Kern& s, mfint above) {
    s.rlspa = std::max(s.rlspa, s.istats[1] + s.apos + above + s.nstkac1);
    if (s.astk >= s.apos + above - 1) return true;
    mfsd(s.a, &s.astk, &s.ptra, &s.ainput, &s.ncmpbr);
    if (s.astk >= s.apos + above - 1) return true;
    if (s.resumable) return realShort(s, s.apos + above - 1);
    enterSizing(s, s.nfront * s.nass);
    if (s.astk >= s.apos + above - 1) return true;
    s.istats[1] = s.rlspa;
    return false;
}

// ---------------------------------------------------------------------------
// Front assembly (node variables, delayed variables, input entries, stacked
// elements).

void addToFront(Kern& s, mfint v) {
    if (v < 1 || v > s.n || s.fpos[v] <= s.n) return;
    s.nfront += 1;
    s.L(s.nfront) = v;
    s.fpos[v] = s.nfront;
}

// Advances ipos / jpos over holes of the two stacks.
void skipHoles(Kern& s, mfint& ipos, mfint& jpos) {
    while (s.IW(ipos) < 0) ipos -= s.IW(ipos);
    while (s.A(jpos) < 0) jpos -= static_cast<mfint>(s.A(jpos));
}

bool fullySummed(Kern& s, mfint v) { return v != 0 && s.fpos[v] <= s.nass; }

// Builds and assembles the front of node iass.  False on a space shortage
// that ends the call.
bool assemble(Kern& s) {
    const mfint n = s.n;
    // Integer room for the index list and the node's descriptors.
    s.intspa = std::max(s.intspa, s.iwpos + 2 * (n - s.ntotpv) + s.nstkac2);
    if (!intRoom(s, s.iwpos + 2 * (n - s.ntotpv))) return false;

    // Node variables.
    s.numorg = 0;
    s.nfront = 0;
    while (s.npotpv + s.numorg < n) {
        mfint j = s.perm[s.npotpv + s.numorg];
        if (std::abs(s.node[j - 1]) > s.iass) break;
        s.numorg += 1;
        s.nfront += 1;
        s.L(s.nfront) = j;
        s.fpos[j] = s.nfront;
    }
    s.kind = 1;
    s.numpvt = 0;
    if (s.numorg > 1 && s.numorg % 2 == 0 && s.node[s.perm[s.npotpv + s.numorg / 2 - 1] - 1] < 0) {
        s.numpvt = s.numorg / 2;
        s.kind = s.node[s.perm[s.npotpv + s.numorg - 1] - 1] < 0 ? 3 : 2;
    }
    const mfint nrec = s.elcount[s.iass - 1];

    // Delayed variables become further fully summed variables.
    {
        mfint ipos = s.istk + 1, jpos = s.astk + 1;
        for (mfint r = 0; r < nrec; ++r) {
            skipHoles(s, ipos, jpos);
            if (s.IW(ipos + 1) == -1) {
                mfint nv = s.IW(ipos + 2);
                for (mfint t = 1; t <= nv; ++t) addToFront(s, s.IW(ipos + 2 + t));
            }
            ipos += s.IW(ipos);
            jpos += static_cast<mfint>(s.A(jpos));
        }
    }
    s.nass = s.nfront;

    // Other rows: input entries, generated elements, then (beyond ncol) the
    // other rows of the delayed-pivot records.
    {
        mfint ptr = s.ptrirn;
        for (mfint k = 1; k <= s.numorg; ++k) {
            mfint cnt = s.lrow[s.npotpv + k - 1];
            for (mfint t = 0; t < cnt; ++t) addToFront(s, s.IW(ptr + t));
            ptr += cnt;
        }
        mfint ipos = s.istk + 1, jpos = s.astk + 1;
        for (mfint r = 0; r < nrec; ++r) {
            skipHoles(s, ipos, jpos);
            if (s.IW(ipos + 1) != -1) {
                mfint n1 = s.IW(ipos + 1), n2 = s.IW(ipos + 2), m = s.IW(ipos) - 4;
                mfint b = ipos + 2;  // index t at IW(b + t)
                bool fs1 = false, fs2 = false, fs3 = false;
                for (mfint t = 1; t <= m; ++t) {
                    if (!fullySummed(s, s.IW(b + t))) continue;
                    if (t <= n1) fs1 = true;
                    else if (t <= n1 + n2) fs2 = true;
                    else fs3 = true;
                }
                mfint from = 0, to = -1;  // index range to take
                if (fs2 || (fs3 && fs1)) { from = 1; to = m; }
                else if (fs3) { from = 1; to = n1 + n2; }
                else if (fs1) { from = n1 + 1; to = m; }
                for (mfint t = from; t <= to; ++t) addToFront(s, s.IW(b + t));
            }
            ipos += s.IW(ipos);
            jpos += static_cast<mfint>(s.A(jpos));
        }
        s.ncol = s.nfront;
        ipos = s.istk + 1;
        jpos = s.astk + 1;
        for (mfint r = 0; r < nrec; ++r) {
            skipHoles(s, ipos, jpos);
            if (s.IW(ipos + 1) == -1) {
                mfint nv = s.IW(ipos + 2), m = s.IW(ipos) - 4;
                for (mfint t = nv + 1; t <= m; ++t) addToFront(s, s.IW(ipos + 2 + t));
            }
            ipos += s.IW(ipos);
            jpos += static_cast<mfint>(s.A(jpos));
        }
    }
    s.maxfrt = std::max(s.maxfrt, s.nfront);

    // Real room for the front (with room for the block's triangle below it).
    s.apos = s.sizing ? 1 : s.aposbb + s.nass * (s.nass + 1) / 2;
    const mfint flen = s.nfront * s.nass;
    s.rlspa = std::max(s.rlspa, s.istats[1] + s.apos + s.nstkac1 + flen);
    if (s.astk < flen + s.apos) {
        mfsd(s.a, &s.astk, &s.ptra, &s.ainput, &s.ncmpbr);
        if (s.astk < flen + s.apos && s.resumable) {
            // Nothing of the node has been changed yet: it starts again
            // once a is larger.
            for (mfint pos = 1; pos <= s.nfront; ++pos) s.fpos[s.var(pos)] = s.n + 1;
            return realShort(s, flen + s.apos);
        }
        if (s.astk < flen + s.apos) {
            enterSizing(s, 0);
            if (s.astk < flen + s.apos) {
                s.istats[1] = s.rlspa;
                return false;
            }
        }
    }
    for (mfint i = s.apos; i <= s.apos + flen; ++i) s.A(i) = 0.0;
    const mfint trash = s.apos + flen;

    // Input entries of the node's variables.
    {
        mfint used = 0;
        for (mfint k = 1; k <= s.numorg; ++k) {
            mfint j = s.perm[s.npotpv + k - 1];
            mfint c = s.fpos[j];
            mfint cnt = s.lrow[s.npotpv + k - 1];
            for (mfint t = 0; t < cnt; ++t) {
                mfint v = s.IW(s.ptrirn);
                double val = s.A(s.ptra);
                if (v >= 1 && v <= n && s.fpos[v] <= s.nfront) s.F(s.fpos[v], c) += val;
                s.ptrirn += 1;
                s.ptra += 1;
            }
            used += cnt;
        }
        s.iinput += used;
        s.ainput += used;
        s.nstkac1 -= used;
        s.nstkac2 -= used;
        s.npotpv += s.numorg;
    }

    // Stacked records of the children.
    {
        mfint ipos = s.istk + 1, jpos = s.astk + 1;
        auto slot = [&](mfint c, mfint partner) -> double& {
            if (partner == 0 || s.fpos[partner] > s.nfront) return s.A(trash);
            return s.F(s.fpos[partner], c);
        };
        for (mfint r = 0; r < nrec; ++r) {
            skipHoles(s, ipos, jpos);
            const mfint liell = s.IW(ipos);
            const mfint laell = static_cast<mfint>(s.A(jpos));
            const mfint m = liell - 4;
            const mfint b = ipos + 2;
            const mfint data = jpos + 1;
            bool release = true;
            if (s.IW(ipos + 1) == -1) {
                // Delayed pivots: assign the stored columns.  Every row of
                // the record was put in the front above, so its indices are
                // replaced by their front positions for the copy (each
                // looked up once) and put back afterwards.
                const mfint nv = s.IW(ipos + 2);
                mfint* idx = &s.IW(b + 1);  // idx[i-1], row i = 1..m
                bool inFront = true;
                for (mfint i = 0; i < m && inFront; ++i)
                    inFront = idx[i] >= 1 && idx[i] <= n && s.fpos[idx[i]] <= s.nfront;
                if (inFront) {
                    for (mfint i = 0; i < m; ++i) idx[i] = s.fpos[idx[i]];
                    const double* src = &s.A(data);
                    for (mfint l = 1; l <= nv; ++l) {
                        double* dst = s.col(idx[l - 1]) - 1;  // dst[p], front row p
                        const double* v = src + (l - 1) * m;
                        for (mfint i = l - 1; i < m; ++i) dst[idx[i]] = v[i];
                    }
                    for (mfint i = 0; i < m; ++i) idx[i] = s.var(idx[i]);
                } else {
                    for (mfint l = 1; l <= nv; ++l) {
                        mfint c = s.fpos[s.IW(b + l)];
                        for (mfint i = l; i <= m; ++i)
                            slot(c, s.IW(b + i)) = s.A(data + (l - 1) * m + (i - 1));
                    }
                }
            } else {
                const mfint n1 = s.IW(ipos + 1), n2 = s.IW(ipos + 2);
                const mfint s23 = m - n1;
                const mfint base = data + n1 * s23;
                auto colstart = [&](mfint k) { return base + (k - 1) * s23 - (k - 1) * (k - 2) / 2; };
                mfint left = 0;
                for (mfint u = 1; u <= n1; ++u) {
                    mfint v = s.IW(b + u);
                    if (v == 0) continue;
                    if (s.fpos[v] > s.nass) { left += 1; continue; }
                    mfint c = s.fpos[v];
                    for (mfint w = 1; w <= s23; ++w)
                        slot(c, s.IW(b + n1 + w)) += s.A(data + (u - 1) * s23 + (w - 1));
                    s.IW(b + u) = 0;
                }
                for (mfint k = 1; k <= n2; ++k) {
                    mfint v = s.IW(b + n1 + k);
                    if (v == 0) continue;
                    if (s.fpos[v] > s.nass) { left += 1; continue; }
                    mfint c = s.fpos[v];
                    for (mfint u = 1; u <= n1; ++u)
                        slot(c, s.IW(b + u)) += s.A(data + (u - 1) * s23 + (k - 1));
                    for (mfint k2 = 1; k2 < k; ++k2)
                        slot(c, s.IW(b + n1 + k2)) += s.A(colstart(k2) + (k - k2));
                    for (mfint rr = k; rr <= s23; ++rr)
                        slot(c, s.IW(b + n1 + rr)) += s.A(colstart(k) + (rr - k));
                    s.IW(b + n1 + k) = 0;
                }
                if (left > 0) {
                    for (mfint rr = n2 + 1; rr <= s23; ++rr) {
                        mfint v = s.IW(b + n1 + rr);
                        if (v == 0) continue;
                        if (s.fpos[v] > s.nass) { left += 1; continue; }
                        mfint c = s.fpos[v];
                        for (mfint u = 1; u <= n1; ++u)
                            slot(c, s.IW(b + u)) += s.A(data + (u - 1) * s23 + (rr - 1));
                        for (mfint k = 1; k <= n2; ++k)
                            slot(c, s.IW(b + n1 + k)) += s.A(colstart(k) + (rr - k));
                        s.IW(b + n1 + rr) = 0;
                    }
                }
                release = left == 0;
            }
            if (release) {
                freeIntRecord(s, ipos);
                freeRealRecord(s, jpos, true);
                s.elcount[s.iass - 1] -= 1;
            }
            ipos += liell;
            jpos += laell;
        }
    }

    // Symmetry of the fully summed block.
    for (mfint c = 1; c <= s.numorg; ++c) {
        for (mfint r = c + 1; r <= s.numorg; ++r) {
            double v = s.F(r, c) + s.F(c, r);
            s.F(r, c) = v;
            s.F(c, r) = v;
        }
        for (mfint r = s.numorg + 1; r <= s.nass; ++r) s.F(r, c) = s.F(c, r);
    }
    return true;
}

// ---------------------------------------------------------------------------
// Pivoting.

// Value of the symmetric entry (r, c) through its lower-triangle slot.
double& sym(Kern& s, mfint r, mfint c) { return r >= c ? s.F(r, c) : s.F(c, r); }

void swapPos(Kern& s, mfint t, mfint u) {
    std::swap(s.L(t), s.L(u));
    s.fpos[s.var(t)] = t;
    s.fpos[s.var(u)] = u;
}

// Symmetric interchange of front positions t < u, rows down to ncol.
void symSwap(Kern& s, mfint t, mfint u) {
    if (t == u) return;
    for (mfint c = 1; c < t; ++c) std::swap(s.F(t, c), s.F(u, c));
    for (mfint c = t + 1; c < u; ++c) std::swap(s.F(u, c), s.F(c, t));
    std::swap(s.F(t, t), s.F(u, u));
    double* ct = s.col(t);
    double* cu = s.col(u);
    for (mfint r = u + 1; r <= s.ncol; ++r) std::swap(ct[r - 1], cu[r - 1]);
    swapPos(s, t, u);
}

// Row exchange of two non-fully-summed rows in all nass columns.
void rowSwap(Kern& s, mfint r1, mfint r2) {
    if (r1 == r2) return;
    for (mfint c = 1; c <= s.nass; ++c) std::swap(s.F(r1, c), s.F(r2, c));
    swapPos(s, r1, r2);
}

void eliminate1x1(Kern& s, mfint p) {
    double* cp = s.col(p);
    double inv = 1.0 / cp[p - 1];
    cp[p - 1] = inv;
    if (inv < 0) s.neig += 1;
    s.flopsb += 1;
    for (mfint r = p + 1; r <= s.nass; ++r) {
        double m = -cp[r - 1] * inv;
        double* cr = s.col(r);
        for (mfint i = r; i <= s.ncol; ++i) cr[i - 1] += m * cp[i - 1];
        cp[r - 1] = m;
        s.flopsb += static_cast<double>(2 * (s.ncol - r + 1) + 1);
    }
    s.npiv += 1;
    s.ntotpv += 1;
}

void eliminate2x2(Kern& s, mfint p, double det) {
    double* c1 = s.col(p);
    double* c2 = s.col(p + 1);
    double d1 = c1[p - 1], e = c1[p], d2 = c2[p];
    s.flopsb += 6;
    if (det < 0) s.neig += 1;
    else if (d2 < 0) s.neig += 2;
    c1[p - 1] = d2 / det;
    c2[p] = d1 / det;
    c1[p] = -e / det;
    const double i11 = c1[p - 1], i21 = c1[p], i22 = c2[p];
    for (mfint r = p + 2; r <= s.nass; ++r) {
        double m1 = -(i11 * c1[r - 1] + i21 * c2[r - 1]);
        double m2 = -(i21 * c1[r - 1] + i22 * c2[r - 1]);
        double* cr = s.col(r);
        for (mfint i = r; i <= s.ncol; ++i) cr[i - 1] += m1 * c1[i - 1] + m2 * c2[i - 1];
        c1[r - 1] = m1;
        c2[r - 1] = m2;
        s.flopsb += static_cast<double>(4 * (s.ncol - r + 1) + 6);
    }
    s.L(p) = -s.L(p);
    s.L(p + 1) = -s.L(p + 1);
    s.npiv += 2;
    s.ntotpv += 2;
    s.n2x2 += 1;
}

// ---------------------------------------------------------------------------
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
inline void deferredRows(mfint nc, double* const* T, mfint np, double* const* P, const double* M,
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
// The same for four target columns, four rows per vector (no FMA: each
// element gets the rounded product, then the rounded sum).
__attribute__((target("avx2"))) void deferredRows4Avx2(double* const* T, mfint np, double* const* P,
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
        for (mfint k = 0; k < np; ++k) {
            const __m256d x = _mm256_loadu_pd(P[k] + i);
            const double* m = M + 4 * k;
            a0 = _mm256_add_pd(a0, _mm256_mul_pd(_mm256_broadcast_sd(m), x));
            a1 = _mm256_add_pd(a1, _mm256_mul_pd(_mm256_broadcast_sd(m + 1), x));
            a2 = _mm256_add_pd(a2, _mm256_mul_pd(_mm256_broadcast_sd(m + 2), x));
            a3 = _mm256_add_pd(a3, _mm256_mul_pd(_mm256_broadcast_sd(m + 3), x));
        }
        _mm256_storeu_pd(t0 + i, a0);
        _mm256_storeu_pd(t1 + i, a1);
        _mm256_storeu_pd(t2 + i, a2);
        _mm256_storeu_pd(t3 + i, a3);
    }
    deferredRows(4, T, np, P, M, i, i1);
}

// One target column, sixteen rows per pass.
__attribute__((target("avx2"))) void deferredRows1Avx2(double* t, mfint np, double* const* P,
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

bool haveAvx2() { return ldlbox::cpuHasAvx2(); }
#else
bool haveAvx2() { return false; }
#endif

// Rows i0 .. i1-1 of a group of nc <= 4 target columns (vector paths for
// four columns and for one).
void groupRows(const Kern& s, mfint nc, double* const* T, mfint np, double* const* P, const double* M,
               mfint i0, mfint i1) {
    if (i0 >= i1) return;
#if LDLBOX_MFOD_AVX2
    if (s.avx2 && nc == 4) {
        deferredRows4Avx2(T, np, P, M, i0, i1);
        return;
    }
    if (s.avx2 && nc == 1) {
        deferredRows1Avx2(T[0], np, P, M, i0, i1);
        return;
    }
#else
    (void)s;
#endif
    deferredRows(nc, T, np, P, M, i0, i1);
}

// Column groups of four handled together, and rows per chunk: the chunk of
// the pending pivot columns stays in cache while every group of the pass
// takes its updates from it.
constexpr mfint kGroups = 8;
constexpr mfint kChunk = 128;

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
            for (mfint j = 0; j < nc[g]; ++j)
                deferredRows(1, T[g] + j, np, P, M[g] + j, first + j - 1, first + nc[g] - 1);
            groupRows(s, nc[g], T[g], np, P, M[g], first + nc[g] - 1, r1);
        }
        // Rows r1+1 .. ncol, chunk by chunk.
        for (mfint i = r1; i < ncol; i += kChunk) {
            const mfint ie = std::min<mfint>(ncol, i + kChunk);
            for (mfint g = 0; g < ng; ++g) groupRows(s, nc[g], T[g], np, P, M[g], i, ie);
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

// Full phase: 1x1 and full 2x2 pivots among positions npiv+1..nass.
void fullPhase(Kern& s) {
    const double uu = s.uu, tol = s.tol;
    const mfint nf = s.nfront;
    const mfint ma1 = (s.ncol - s.npiv - 1) * (s.ncol - s.npiv - 1);
    const mfint nsweep = s.nass - s.npiv;
    for (mfint ksweep = 1; ksweep <= nsweep; ++ksweep) {
        s.nnull = 0;
        mfint jpiv = 1;
        bool accepted = false;
        const mfint start = s.npiv + 1;
        for (mfint ipiv = start; ipiv <= s.nass; ++ipiv) {
            jpiv -= 1;
            if (jpiv == 1) continue;
            if (ipiv > s.numorg) s.ncol = nf;
            if (s.pcnt > 0) {
                if (ipiv != s.npiv + 1 || s.ncol != s.pncol) {
                    flushDeferred(s);
                } else if (!s.pready) {
                    deferredColumns(s, ipiv, ipiv);
                    s.pready = true;
                }
            }
            double d = s.F(ipiv, ipiv);
            if (ma1 == 0 && std::fabs(d) > tol) {
                flushDeferred(s);
                symSwap(s, s.npiv + 1, ipiv);
                eliminate1x1(s, s.npiv + 1);
                jpiv = 1;
                accepted = true;
                continue;
            }
            s.F(ipiv, ipiv) = 0.0;
            // Row part (columns npiv+1..ipiv) and column part (rows ipiv..nass).
            mfint k1 = iamax(ipiv - s.npiv, &s.F(ipiv, s.npiv + 1), nf);
            double a1max = std::fabs(s.F(ipiv, s.npiv + k1));
            mfint k2 = iamax(s.nass - ipiv + 1, &s.F(ipiv, ipiv), 1);
            double amax = std::fabs(s.F(ipiv + k2 - 1, ipiv));
            mfint jmax = ipiv + k2 - 1;
            if (amax < a1max) {
                amax = a1max;
                jmax = s.npiv + k1;
            }
            double rmax = nf > s.nass ? amaxv(nf - s.nass, &s.F(s.nass + 1, ipiv), 1) : 0.0;
            const double ad = std::fabs(d);
            if (std::max(ad, std::max(amax, rmax)) <= tol) {
                s.nnull += 1;
                continue;
            }
            if (std::max(ad, amax) <= tol) continue;
            if (ad > uu * std::max(amax, rmax)) {
                s.F(ipiv, ipiv) = d;
                if (ipiv == s.npiv + 1) {
                    deferPivot(s, ipiv);
                    jpiv = 1;
                    accepted = true;
                    continue;
                }
                symSwap(s, s.npiv + 1, ipiv);
                eliminate1x1(s, s.npiv + 1);
                jpiv = 1;
                accepted = true;
                continue;
            }
            if (s.npiv + 1 == s.nass) {
                s.F(ipiv, ipiv) = d;
                continue;
            }
            if (jmax == ipiv) {
                s.F(ipiv, ipiv) = d;
                continue;
            }
            flushDeferred(s);
            double& eslot = sym(s, ipiv, jmax);
            const double e = eslot;
            if (rmax < amax) {
                eslot = 0.0;
                rmax = std::max(rmax, amaxv(ipiv - s.npiv, &s.F(ipiv, s.npiv + 1), nf));
                rmax = std::max(rmax, amaxv(s.nass - ipiv + 1, &s.F(ipiv, ipiv), 1));
                eslot = e;
            }
            if (jmax > s.numorg) s.ncol = nf;
            const double a22 = s.F(jmax, jmax);
            eslot = 0.0;
            s.F(jmax, jmax) = 0.0;
            double tmax = amaxv(jmax - s.npiv, &s.F(jmax, s.npiv + 1), nf);
            tmax = std::max(tmax, amaxv(s.ncol - jmax + 1, &s.F(jmax, jmax), 1));
            eslot = e;
            s.F(jmax, jmax) = a22;
            s.F(ipiv, ipiv) = d;
            const double detpiv = d * a22 - amax * amax;
            double maxpiv = std::max(ad, std::fabs(a22));
            if (maxpiv == 0) maxpiv = 1;
            if (std::fabs(detpiv) / maxpiv <= tol) continue;
            const double adet = std::fabs(detpiv), a22a = std::fabs(a22);
            bool ok = uu * (a22a * rmax + amax * tmax) <= adet && uu * (ad * tmax + amax * rmax) <= adet;
            if (!ok) {
                if (uu * std::max(amax, tmax) <= a22a && a22a > tol) {
                    double m = -e / a22;
                    double t = 0.0;
                    for (mfint k = s.npiv + 1; k <= s.ncol; ++k) {
                        if (k == ipiv || k == jmax) continue;
                        t = std::max(t, std::fabs(sym(s, k, ipiv) + m * sym(s, k, jmax)));
                    }
                    ok = uu * t <= std::fabs(detpiv / a22);
                }
            }
            if (!ok) continue;
            mfint lo = std::min(ipiv, jmax), hi = std::max(ipiv, jmax);
            symSwap(s, s.npiv + 1, lo);
            symSwap(s, s.npiv + 2, hi);
            eliminate2x2(s, s.npiv + 1, detpiv);
            jpiv = 2;
            accepted = true;
        }
        flushDeferred(s);
        if (!accepted || s.npiv == s.nass) break;
    }
}

// Accepts the structured pair (ipiv, jmax) with off-diagonal `pivot`.
void acceptPair(Kern& s, mfint h, mfint npivd2, mfint ipiv, mfint jmax, double detpiv) {
    const mfint p = npivd2 + 1, q = h + npivd2 + 1;
    if (ipiv != p) {
        double* c1 = s.col(ipiv);
        double* c2 = s.col(p);
        for (mfint r = h + 1; r <= s.ncol; ++r) std::swap(c1[r - 1], c2[r - 1]);
        swapPos(s, ipiv, p);
    }
    symSwap(s, q, jmax);
    double* cp = s.col(p);
    double* cq = s.col(q);
    const double b = cp[q - 1], c = cq[q - 1];
    cp[p - 1] = c / detpiv;
    cq[q - 1] = 0.0;
    cp[q - 1] = -b / detpiv;
    s.flopsb += 3;
    s.neig += 1;
    const double inv11 = cp[p - 1], offd = cp[q - 1];
    for (mfint cc = p + 1; cc <= h; ++cc) {
        double* ccol = s.col(cc);
        double m = -ccol[q - 1] * offd;
        for (mfint i = q + 1; i <= s.ncol; ++i) ccol[i - 1] += m * cp[i - 1];
        ccol[q - 1] = -m;
        s.flopsb += static_cast<double>(2 * (s.ncol - q) + 1);
    }
    for (mfint cc = q + 1; cc <= s.nass; ++cc) {
        double* ccol = s.col(cc);
        double m1 = -(cp[cc - 1] * inv11 + cq[cc - 1] * offd);
        double m2 = -cp[cc - 1] * offd;
        for (mfint i = cc; i <= s.nfront; ++i) ccol[i - 1] += m1 * cp[i - 1] + m2 * cq[i - 1];
        s.flopsb += static_cast<double>(4 * (s.nfront - cc + 1) + 4);
        if (cc > 2 * h) {
            cp[cc - 1] = m1;
            cq[cc - 1] = m2;
        } else {
            cp[cc - 1] = -m2;
            cq[cc - 1] = m1;
        }
    }
    s.L(p) = -s.L(p);
    s.L(q) = -s.L(q);
    s.npiv += 2;
    s.ntotpv += 2;
    s.nstruc += 2;
    if (s.kind == 2) s.ntile += 1;
    else s.noxo += 1;
}

void reverseList(Kern& s, mfint lo, mfint hi) {
    for (; lo < hi; ++lo, --hi) std::swap(s.L(lo), s.L(hi));
}

// After k < h accepted pairs: reorders the front to accepted first
// variables, their partners, unaccepted first variables, unaccepted
// partners, each unaccepted variable v then holding M(v) against every
// accepted pair (p, q) in the slots (v, p) and (v, q).  Needs
// (h-k)(nfront-h-k) reals of scratch above the front.
bool rearrange(Kern& s) {
    const mfint h = s.numpvt, k = s.npiv / 2, hx = h - k;
    const mfint nf = s.nfront;
    const mfint below = nf - h - k;  // rows h+k+1..nfront
    const mfint sz = hx * below;
    if (!realRoom(s, nf * s.nass + 1 + sz)) return false;
    double* scratch = s.a + (s.apos + nf * s.nass);  // a(apos+nf*nass+1 ..)
    // Unaccepted partners z: (z, p_j) <- (z, q_j), (z, q_j) <- -(z, p_j).
    for (mfint j = 1; j <= k; ++j) {
        double* cpj = s.col(j);
        double* cqj = s.col(h + j);
        for (mfint z = h + k + 1; z <= 2 * h; ++z) {
            double t = cpj[z - 1];
            cpj[z - 1] = cqj[z - 1];
            cqj[z - 1] = -t;
        }
    }
    mfint one = 1, zero = 0, ldf = nf, ldsc = below > 0 ? below : 1;
    mfint nhx = hx, nbelow = below, nk = k;
    if (sz > 0) mfyd(&s.F(h + k + 1, k + 1), &ldf, &nhx, &nbelow, scratch, &ldsc, &zero, &zero);
    // Accepted first-variable columns: partner rows move up, then the
    // unaccepted first variables' rows receive -(q_j, x).
    for (mfint j = 1; j <= k; ++j) {
        double* cj = s.col(j);
        for (mfint i = 1; i <= k; ++i) cj[k + i - 1] = cj[h + i - 1];
        for (mfint i = 1; i <= hx; ++i) cj[2 * k + i - 1] = -s.F(h + j, k + i);
    }
    // Partner columns move to k+1..2k.
    mfyd(&s.F(h + 1, h + 1), &ldf, &nk, &nk, &s.F(k + 1, k + 1), &ldf, &one, &zero);
    if (below > 0) mfyd(&s.F(h + k + 1, h + 1), &ldf, &nk, &nbelow, &s.F(h + k + 1, k + 1), &ldf, &zero, &zero);
    for (mfint j = 1; j <= k; ++j)
        for (mfint i = 2 * k + 1; i <= h + k; ++i) s.F(i, k + j) = 0.0;
    // Unaccepted first-variable columns move to 2k+1..h+k.
    mfxd(&s.F(2 * k + 1, 2 * k + 1), &ldf, &nhx, &nhx);
    if (sz > 0) mfyd(scratch, &ldsc, &nhx, &nbelow, &s.F(h + k + 1, 2 * k + 1), &ldf, &zero, &zero);
    // Index list: rotate positions k+1..h+k.
    reverseList(s, k + 1, h);
    reverseList(s, h + 1, h + k);
    reverseList(s, k + 1, h + k);
    for (mfint pos = k + 1; pos <= h + k; ++pos) s.fpos[s.var(pos)] = pos;
    s.ncol = nf;
    return true;
}

// Structured phase: tile or oxo pairs of the node's own variables (the
// rearrangement that may follow is run by the node loop).
void structuredPhase(Kern& s) {
    const double uu = s.uu, tol = s.tol;
    const mfint h = s.numpvt;
    const bool oxo = s.kind == 3;
    for (mfint c = 1; c <= h; ++c)
        for (mfint r = c; r <= h; ++r)
            if (!(s.F(r, c) == 0.0)) return;
    if (oxo)
        for (mfint c = h + 1; c <= 2 * h; ++c)
            for (mfint r = c; r <= 2 * h; ++r)
                if (!(s.F(r, c) == 0.0)) return;
    auto rowsWithNz = [&](mfint c1, mfint c2) {
        mfint cnt = 0;
        for (mfint r = s.nass + 1; r <= s.ncol; ++r)
            for (mfint c = c1; c <= c2; ++c)
                if (s.F(r, c) != 0.0) {
                    cnt += 1;
                    break;
                }
        return cnt;
    };
    const mfint cntnz1 = rowsWithNz(1, h);
    const mfint cntnz2 = oxo ? rowsWithNz(h + 1, 2 * h) : s.ncol - s.nass;
    const mfint ma1 = (cntnz1 + h - 1) * (h + cntnz2 - 1);
    const mfint nf = s.nfront;
    mfint npivd2 = 0;
    for (mfint ksweep = 1; ksweep <= s.numorg / 2; ++ksweep) {
        s.nnull = 0;
        npivd2 = s.npiv / 2;
        bool accepted = false;
        for (mfint ipiv = npivd2 + 1; ipiv <= h; ++ipiv) {
            const mfint lo = h + npivd2 + 1;
            if (lo > 2 * h) break;
            double* ci = s.col(ipiv);
            mfint jmax = lo + iamax(2 * h - lo + 1, ci + (lo - 1), 1) - 1;
            const double pivot = ci[jmax - 1];
            ci[jmax - 1] = 0.0;
            const double rmax = amaxv(s.ncol - lo + 1, ci + (lo - 1), 1);
            const double ap = std::fabs(pivot);
            if (std::max(ap, rmax) <= tol) {
                s.nnull += 1;
                continue;
            }
            if (ap <= tol) continue;
            const double detpiv = -pivot * pivot;
            bool ok;
            if (ma1 == 0) {
                ok = true;
            } else {
                const double a22 = s.F(jmax, jmax);
                s.F(jmax, jmax) = 0.0;
                double tmax = amaxv(h - npivd2, &s.F(jmax, npivd2 + 1), nf);
                tmax = std::max(tmax, amaxv(jmax - lo, &s.F(jmax, lo), nf));
                tmax = std::max(tmax, amaxv(s.ncol - jmax + 1, &s.F(jmax, jmax), 1));
                s.F(jmax, jmax) = a22;
                ci[jmax - 1] = pivot;
                const double adet = std::fabs(detpiv), a22a = std::fabs(a22);
                ok = std::fabs(detpiv / pivot) > tol && uu * (a22a * rmax + ap * tmax) <= adet &&
                     uu * ap * rmax <= adet;
                if (!ok && !oxo && uu * std::max(tmax, ap) <= a22a) {
                    double m = -pivot / a22;
                    double t = 0.0;
                    for (mfint c = npivd2 + 1; c <= h; ++c) t = std::max(t, std::fabs(m * s.F(jmax, c)));
                    for (mfint kk = lo; kk < jmax; ++kk)
                        t = std::max(t, std::fabs(ci[kk - 1] + m * s.F(jmax, kk)));
                    for (mfint kk = jmax + 1; kk <= s.ncol; ++kk)
                        t = std::max(t, std::fabs(ci[kk - 1] + m * s.F(kk, jmax)));
                    ok = uu * t <= std::fabs(detpiv / a22);
                }
            }
            ci[jmax - 1] = pivot;
            if (!ok) continue;
            acceptPair(s, h, npivd2, ipiv, jmax, detpiv);
            npivd2 += 1;
            accepted = true;
        }
        if (!accepted) break;
    }
}

// True when the structured phase left a front that must be rearranged.
bool needsRearrange(const Kern& s) { return s.npiv != s.nass && s.npiv > 0 && s.npiv < s.numorg; }

// ---------------------------------------------------------------------------
// Generated element (Schur complement) of the node.

bool rowHasNz(Kern& s, mfint r, mfint c1, mfint c2) {
    for (mfint c = c1; c <= c2; ++c)
        if (s.F(r, c) != 0.0) return true;
    return false;
}

// Moves rows in lo..hi satisfying pass() before those failing it; returns
// the number that pass.
template <class Pred>
mfint splitRows(Kern& s, mfint lo, mfint hi, Pred pass) {
    mfint top = lo, bot = hi;
    while (true) {
        while (top <= bot && pass(top)) ++top;
        while (bot >= top && !pass(bot)) --bot;
        if (top >= bot) break;
        rowSwap(s, top, bot);
        ++top;
        --bot;
    }
    return top - lo;
}

// Position of variable v relative to nass when it is an element row of the
// new element (1..len), else 0.
mfint elemPos(Kern& s, mfint v, mfint len) {
    if (v == 0) return -1;
    mfint p = s.fpos[v] - s.nass;
    return (p >= 1 && p <= len) ? p : 0;
}

// Runs after pivoting when 0 < npiv < nfront.  False on a space shortage.
bool buildElement(Kern& s) {
    const mfint nf = s.nfront, nass = s.nass, npiv = s.npiv, nstruc = s.nstruc;
    const mfint hs = nstruc / 2;
    const bool oxo = s.kind == 3 && nstruc > 0;
    s.num1 = s.num2 = 0;
    if (nstruc > 0) {
        mfint na = splitRows(s, nass + 1, s.ncol, [&](mfint r) { return rowHasNz(s, r, 1, hs); });
        if (oxo) {
            s.num1 = splitRows(s, nass + 1, nass + na, [&](mfint r) { return !rowHasNz(s, r, hs + 1, nstruc); });
            s.num2 = na - s.num1;
        } else {
            s.num2 = na;
        }
    }
    {
        mfint lo = nass + s.num1 + s.num2 + 1;
        mfint kept = splitRows(s, lo, s.ncol, [&](mfint r) { return rowHasNz(s, r, 1, npiv); });
        s.ncol = lo - 1 + kept;
    }
    s.num3 = s.ncol - nass - s.num1 - s.num2;
    const mfint num1 = s.num1, num2 = s.num2, num3 = s.num3;
    const mfint L = s.ncol - nass;
    const bool nosure = L <= s.b5 && nstruc == 0;
    if (L == 0) return true;
    const bool structOnly = nstruc == npiv;
    if (structOnly && (num1 + num2) * (num2 + num3) == 0) {
        for (mfint k = 1; k <= hs; ++k) {
            double* cp = s.col(k);
            double* cq = s.col(hs + k);
            const double offd = cp[hs + k - 1];
            for (mfint r = nass + 1; r <= nass + num1; ++r) {
                cq[r - 1] = -offd * cp[r - 1];
                cp[r - 1] = 0.0;
            }
            for (mfint r = nass + num1 + num2 + 1; r <= s.ncol; ++r) {
                cp[r - 1] = -offd * cq[r - 1];
                cq[r - 1] = 0.0;
            }
        }
        s.flopsb += static_cast<double>((num3 + num1) * nstruc / 2);
        return true;
    }
    const bool zone = nstruc > 0 && npiv > nstruc;
    const mfint nsc1 = structOnly ? num1 + num2 : L;
    const mfint nsc2 = structOnly ? num2 + num3 : L;
    const mfint tri = L * (L + 1) / 2;
    mfint laell;
    mfint apos4;
    if (nosure) {
        laell = tri + 2;
        if (!realRoom(s, nf * nass + laell)) return false;
        apos4 = s.astk - tri - 1;
        s.A(s.astk) = static_cast<double>(laell);
        s.A(apos4) = static_cast<double>(laell);
        s.nstkac1 += laell;
    } else {
        laell = structOnly ? num2 * (num2 + 1) / 2 + (num2 + num3) * num1 + num2 * num3 + 2 : tri + 2;
        const mfint nschur = std::max(nsc1 * nsc2 + 1, laell);
        if (!realRoom(s, nf * nass + npiv * nsc2 + nschur)) return false;
        apos4 = s.apos + nf * nass + npiv * nsc2;
        if (zone)
            for (mfint i = 0; i < nsc1 * nsc2; ++i) s.A(apos4 + i) = 0.0;
    }
    const mfint apos3 = s.apos + nf * nass;
    double* W = s.a + (apos3 - 1);
    double* S = s.a + (apos4 - 1);  // dgemm path: nsc2 x nsc1, leading dimension nsc2
    double* P = s.a + apos4;        // packed path: data after the length word
    auto pk = [&](mfint r, mfint c) -> double& {  // packed (r >= c), element positions
        return P[(c - 1) * L - (c - 1) * (c - 2) / 2 + (r - c)];
    };
    const mfint b5 = s.b5;

    // Structured pivots.
    if (nstruc > 0) {
        const mfint roff = structOnly ? 0 : num1;
        for (mfint k = 1; k <= hs; ++k) {
            double* cp = s.col(k);
            double* cq = s.col(hs + k);
            double* wp = W + (k - 1) * nsc2;
            double* wq = W + (hs + k - 1) * nsc2;
            const double offd = cp[hs + k - 1];
            const double inv11 = cp[k - 1];
            for (mfint r = nass + 1; r <= nass + num1; ++r) {
                cq[r - 1] = -offd * cp[r - 1];
                cp[r - 1] = 0.0;
            }
            for (mfint r = nass + num1 + 1; r <= nass + num1 + num2; ++r) {
                mfint i = roff + (r - nass - num1) - 1;
                wp[i] = cp[r - 1];
                wq[i] = cq[r - 1];
                cp[r - 1] = -(inv11 * cp[r - 1] + offd * cq[r - 1]);
                cq[r - 1] = -offd * wp[i];
            }
            for (mfint r = nass + num1 + num2 + 1; r <= s.ncol; ++r) {
                mfint i = roff + (r - nass - num1) - 1;
                wp[i] = 0.0;
                wq[i] = cq[r - 1];
                cp[r - 1] = -offd * cq[r - 1];
                cq[r - 1] = 0.0;
            }
        }
        s.flopsb += static_cast<double>((num1 + 4 * num2 + num3) * nstruc / 2);
        const mfint rows23 = num2 + num3;
        double* Wr = W + roff;
        double* Sr = S + roff;
        // Group-1 columns of the element.
        if (num1 > 0 && rows23 > 0) {
            if (num1 >= b5) {
                dgemm(rows23, num1, nstruc, Wr, nsc2, &s.F(nass + 1, 1), nf, 0.0, Sr, nsc2);
            } else {
                for (mfint j = 1; j <= num1; ++j) {
                    const mfint r1 = nass + j;
                    double* sc = Sr + (j - 1) * nsc2;
                    for (mfint k = 1; k <= hs; ++k) {
                        const double mp = s.F(r1, k), mq = s.F(r1, hs + k);
                        const double* wp = Wr + (k - 1) * nsc2;
                        const double* wq = Wr + (hs + k - 1) * nsc2;
                        for (mfint i = 0; i < rows23; ++i) {
                            double v = wp[i] * mp + wq[i] * mq;
                            if (k == 1) sc[i] = v;
                            else sc[i] += v;
                        }
                    }
                }
            }
            s.flopsb += static_cast<double>(2 * nstruc * num1 * rows23);
        }
        // Group-2 columns, in blocks of b5 through dgemm, the rest by loops.
        const mfint nblk2 = num2 / b5;
        for (mfint j = 1; j <= nblk2; ++j) {
            const mfint o = (j - 1) * b5;
            dgemm(rows23 - o, b5, nstruc, Wr + o, nsc2, &s.F(nass + num1 + o + 1, 1), nf, 0.0,
                  Sr + o + (num1 + o) * nsc2, nsc2);
            s.flopsx += static_cast<double>((b5 - 1) * b5 * nstruc);
        }
        for (mfint c = nblk2 * b5 + 1; c <= num2; ++c) {
            const mfint rc = nass + num1 + c;
            double* sc = Sr + (num1 + c - 1) * nsc2;
            for (mfint k = 1; k <= hs; ++k) {
                const double mp = s.F(rc, k), mq = s.F(rc, hs + k);
                const double* wp = Wr + (k - 1) * nsc2;
                const double* wq = Wr + (hs + k - 1) * nsc2;
                for (mfint i = c - 1; i < num2; ++i) {
                    double v = wp[i] * mp + wq[i] * mq;
                    if (k == 1) sc[i] = v;
                    else sc[i] += v;
                }
                for (mfint i = num2; i < rows23; ++i) {
                    double v = wq[i] * mq;
                    if (k == 1) sc[i] = v;
                    else sc[i] += v;
                }
            }
        }
        s.flopsb += static_cast<double>((num2 + 2 * num3 + 1) * nstruc * num2);
        s.flopsx += static_cast<double>(nstruc * num2 * num3);
    }

    // Full pivots.
    if (npiv > nstruc) {
        if (nosure) {
            bool first = true;
            for (mfint p = nstruc + 1; p <= npiv;) {
                double* c1 = s.col(p);
                if (s.L(p) < 0) {
                    double* c2 = s.col(p + 1);
                    const double i11 = c1[p - 1], i21 = c1[p], i22 = c2[p];
                    for (mfint r = nass + 1; r <= s.ncol; ++r) {
                        double m1 = -(i11 * c1[r - 1] + i21 * c2[r - 1]);
                        double m2 = -(i22 * c2[r - 1] + i21 * c1[r - 1]);
                        const mfint rr = r - nass;
                        for (mfint i = r; i <= s.ncol; ++i) {
                            double v = m1 * c1[i - 1] + m2 * c2[i - 1];
                            if (first) pk(i - nass, rr) = v;
                            else pk(i - nass, rr) += v;
                        }
                        c1[r - 1] = m1;
                        c2[r - 1] = m2;
                    }
                    s.flopsb += static_cast<double>(6 * L + 2 * L * (L + 1));
                    p += 2;
                } else {
                    const double inv = c1[p - 1];
                    for (mfint r = nass + 1; r <= s.ncol; ++r) {
                        double m = -c1[r - 1] * inv;
                        const mfint rr = r - nass;
                        for (mfint i = r; i <= s.ncol; ++i) {
                            double v = m * c1[i - 1];
                            if (first) pk(i - nass, rr) = v;
                            else pk(i - nass, rr) += v;
                        }
                        c1[r - 1] = m;
                    }
                    s.flopsb += static_cast<double>(L + L * (L + 1));
                    p += 1;
                }
                first = false;
            }
        } else {
            const mfint m = npiv - nstruc;
            double* Wf = W + nstruc * nsc2;  // L x m, leading dimension L
            for (mfint p = nstruc + 1; p <= npiv;) {
                double* c1 = s.col(p);
                double* w1 = Wf + (p - nstruc - 1) * L;
                if (s.L(p) < 0) {
                    double* c2 = s.col(p + 1);
                    double* w2 = w1 + L;
                    for (mfint i = 0; i < L; ++i) {
                        w1[i] = c1[nass + i];
                        w2[i] = c2[nass + i];
                    }
                    const double i11 = c1[p - 1], i21 = c1[p], i22 = c2[p];
                    for (mfint i = 0; i < L; ++i) {
                        c1[nass + i] = -(i11 * c1[nass + i] + i21 * c2[nass + i]);
                        c2[nass + i] = -(i21 * w1[i] + i22 * c2[nass + i]);
                    }
                    s.flopsb += static_cast<double>(6 * L);
                    p += 2;
                } else {
                    for (mfint i = 0; i < L; ++i) w1[i] = c1[nass + i];
                    const double inv = c1[p - 1];
                    for (mfint i = 0; i < L; ++i) c1[nass + i] = -c1[nass + i] * inv;
                    s.flopsb += static_cast<double>(L);
                    p += 1;
                }
            }
            s.flopsb += static_cast<double>(L * L * npiv + L * npiv);
            mfint covered = 0;
            if (m >= b5) {
                for (mfint j = 1; j <= L / b5; ++j) {
                    const mfint o = (j - 1) * b5;
                    dgemm(L - o, b5, m, &s.F(nass + o + 1, nstruc + 1), nf, Wf + o, L, zone ? 1.0 : 0.0,
                          S + o + o * L, L);
                    s.flopsx += static_cast<double>((b5 - 1) * b5 * m);
                }
                covered = (L / b5) * b5;
            }
            for (mfint c = covered + 1; c <= L; ++c) {
                double* sc = S + (c - 1) * L;
                for (mfint k = 1; k <= m; ++k) {
                    const double* mc = s.col(nstruc + k) + nass;
                    const double w = Wf[(k - 1) * L + (c - 1)];
                    for (mfint r = c; r <= L; ++r) {
                        double v = mc[r - 1] * w;
                        if (k == 1 && !zone) sc[r - 1] = v;
                        else sc[r - 1] += v;
                    }
                }
            }
        }
    }

    // Rows dropped from the element leave the front.
    for (mfint r = s.ncol + 1; r <= nf; ++r) s.fpos[s.var(r)] = s.n + 1;

    // Absorption of the node's stacked elements that fit the zero pattern.
    {
        const mfint g1 = structOnly ? num1 : 0;
        const mfint g2 = structOnly ? num2 : L;
        mfint ipos = s.istk + 1, jpos = s.astk + 1;
        const mfint nrec = s.elcount[s.iass - 1];
        for (mfint r = 0; r < nrec; ++r) {
            skipHoles(s, ipos, jpos);
            const mfint liell = s.IW(ipos);
            const mfint laell2 = static_cast<mfint>(s.A(jpos));
            bool fits = s.IW(ipos + 1) >= 0;
            const mfint n1 = s.IW(ipos + 1), n2 = s.IW(ipos + 2), mm = liell - 4;
            const mfint b = ipos + 2;
            bool r1 = false, r3 = false;
            auto cls = [&](mfint p) { return p <= g1 ? 1 : (p <= g1 + g2 ? 2 : 3); };
            if (fits) {
                for (mfint t = n1 + 1; t <= n1 + n2 && fits; ++t) {
                    mfint p = elemPos(s, s.IW(b + t), L);
                    if (p == 0 || (p > 0 && cls(p) != 2)) fits = false;
                }
                for (mfint t = 1; t <= n1 && fits; ++t) {
                    mfint p = elemPos(s, s.IW(b + t), L);
                    if (p < 0) continue;
                    if (p == 0) fits = false;
                    else if (cls(p) == 1) r1 = true;
                    else if (cls(p) == 3) r3 = true;
                }
                if (r1 && r3) fits = false;
                for (mfint t = n1 + n2 + 1; t <= mm && fits; ++t) {
                    mfint p = elemPos(s, s.IW(b + t), L);
                    if (p < 0) continue;
                    if (p == 0 || (r1 && cls(p) == 1) || (r3 && cls(p) == 3)) fits = false;
                }
            }
            if (fits) {
                // The record's indices are replaced by their element
                // positions for the additions (every one is -1 for a
                // cancelled index or 1..L when the record fits) and put back
                // afterwards, so each value is looked up once per index.
                mfint* pos = &s.IW(b + 1);  // pos[t-1], t = 1..mm
                for (mfint t = 0; t < mm; ++t) pos[t] = elemPos(s, pos[t], L);
                const mfint s23 = mm - n1;
                const double* val = &s.A(jpos + 1);
                // Adds the values of the record's rows w0..s23-1 (0-based
                // over its rows beyond group 1) against position p1, in
                // record order; x(t) is the value of row t.
                auto addRow = [&](mfint p1, mfint w0, auto x) {
                    if (p1 <= 0) return;
                    const mfint* pr = pos + n1;
                    if (nosure) {
                        for (mfint w = w0; w < s23; ++w) {
                            const mfint p2 = pr[w];
                            if (p2 <= 0) continue;
                            pk(std::max(p1, p2), std::min(p1, p2)) += x(w);
                        }
                    } else if (structOnly) {
                        for (mfint w = w0; w < s23; ++w) {
                            const mfint p2 = pr[w];
                            if (p2 <= 0) continue;
                            S[(std::max(p1, p2) - num1 - 1) + (std::min(p1, p2) - 1) * nsc2] += x(w);
                        }
                    } else {
                        for (mfint w = w0; w < s23; ++w) {
                            const mfint p2 = pr[w];
                            if (p2 <= 0) continue;
                            S[(std::max(p1, p2) - 1) + (std::min(p1, p2) - 1) * L] += x(w);
                        }
                    }
                };
                for (mfint u = 1; u <= n1; ++u) {
                    const double* vu = val + (u - 1) * s23;
                    addRow(pos[u - 1], 0, [vu](mfint w) { return vu[w]; });
                }
                const double* q = val + n1 * s23;
                for (mfint k = 1; k <= n2; ++k) {
                    // column k of the packed triangle: rows k..s23
                    const double* vk = q - (k - 1);
                    addRow(pos[n1 + k - 1], k - 1, [vk](mfint w) { return vk[w]; });
                    q += s23 - k + 1;
                }
                for (mfint t = 0; t < mm; ++t) pos[t] = pos[t] < 0 ? 0 : s.var(nass + pos[t]);
                freeIntRecord(s, ipos);
                freeRealRecord(s, jpos, !nosure);
                s.elcount[s.iass - 1] -= 1;
            }
            ipos += liell;
            jpos += laell2;
        }
    }

    // Push the element: reals here, the integer record in pushElementInts.
    const mfint fath = s.father[s.iass - 1];
    if (fath <= s.nodes) s.elcount[fath - 1] += 1;
    if (nosure) {
        s.astk = apos4 - 1;
    } else {
        mfint t = s.astk;
        s.A(t--) = static_cast<double>(laell);
        if (structOnly) {
            for (mfint k = num2; k >= 1; --k) {
                const double* sc = S + (num1 + k - 1) * nsc2;
                for (mfint rr = nsc2; rr >= k; --rr) s.A(t--) = sc[rr - 1];
            }
            for (mfint j = num1; j >= 1; --j) {
                const double* sc = S + (j - 1) * nsc2;
                for (mfint rr = nsc2; rr >= 1; --rr) s.A(t--) = sc[rr - 1];
            }
        } else {
            for (mfint c = L; c >= 1; --c) {
                const double* sc = S + (c - 1) * L;
                for (mfint rr = L; rr >= c; --rr) s.A(t--) = sc[rr - 1];
            }
        }
        s.A(t) = static_cast<double>(laell);
        s.astk = t - 1;
        s.nstkac1 += laell;
    }
    s.phase = kElementInts;
    return true;
}

// Integer record of the element just pushed by buildElement (its rows are
// the front positions nass+1 .. ncol).  False on a space shortage.
bool pushElementInts(Kern& s) {
    const mfint nf = s.nfront, nass = s.nass, L = s.ncol - s.nass;
    const bool structOnly = s.nstruc == s.npiv;
    const mfint num1 = s.num1, num2 = s.num2;
    const mfint liell = L + 4;
    s.intspa = std::max(s.intspa, s.nstkac2 + liell + s.iwpos + liell + 2 * nf);
    if (!intRoom(s, s.iwpos + 2 * nf + liell)) return false;
    mfint t = s.istk - liell + 1;
    s.IW(t) = liell;
    s.IW(t + 1) = structOnly ? num1 : 0;
    s.IW(t + 2) = structOnly ? num2 : L;
    for (mfint i = 1; i <= L; ++i) s.IW(t + 2 + i) = s.var(nass + i);
    s.IW(t + liell - 1) = liell;
    s.istk = t - 1;
    s.nstkac2 += liell;
    return true;
}

// Marks the rows nass+1 .. nfront that have no nonzero in the unpivoted
// fully summed columns npiv+1 .. nass by negating their index in the front
// list; returns their number.  Those rows are left out of the delayed-pivot
// record.  Rows are taken eight at a time and the columns read only until
// each of the eight has shown a nonzero, so a row costs about as many reads
// as columns before its first nonzero.  unmarkDelayRows restores the list.
mfint markDelayRows(Kern& s) {
    const mfint nf = s.nfront, nass = s.nass, c0 = s.npiv + 1;
    mfint z = 0;
    for (mfint r0 = nass + 1; r0 <= nf; r0 += 8) {
        const mfint cnt = std::min<mfint>(8, nf - r0 + 1);
        unsigned pending = (1u << cnt) - 1;
        for (mfint c = c0; c <= nass && pending != 0; ++c) {
            const double* cc = s.col(c) + (r0 - 1);
            for (mfint k = 0; k < cnt; ++k)
                if (cc[k] != 0.0) pending &= ~(1u << k);
        }
        for (mfint k = 0; k < cnt; ++k)
            if (pending & (1u << k)) {
                s.L(r0 + k) = -s.L(r0 + k);
                z += 1;
            }
    }
    return z;
}

void unmarkDelayRows(Kern& s) {
    for (mfint r = s.nass + 1; r <= s.nfront; ++r) s.L(r) = std::abs(s.L(r));
}

// Sends the unpivoted fully summed variables to the father as one
// delayed-pivot record: its reals here, its integers in pushDelayInts.  The
// rows left out stay marked (markDelayRows) until pushDelayInts, also when
// the kernel stops in between for lack of integer space.  False on a space
// shortage.
bool delayPivots(Kern& s) {
    const mfint nf = s.nfront, nass = s.nass, npiv = s.npiv;
    const mfint nv = nass - npiv;
    const mfint z = markDelayRows(s);
    const mfint mrows = nf - npiv - z;
    const mfint laell = nv * mrows + 2;
    if (!realRoom(s, nf * nass + laell)) {
        unmarkDelayRows(s);
        return false;
    }
    mfint base = s.astk - laell + 1;
    s.A(base) = static_cast<double>(laell);
    s.A(s.astk) = static_cast<double>(laell);
    {
        double* q = &s.A(base + 1);
        for (mfint c = npiv + 1; c <= nass; ++c) {
            const double* cc = s.col(c);
            if (z == 0) {
                std::memcpy(q, cc + npiv, static_cast<std::size_t>(nf - npiv) * sizeof(double));
                q += nf - npiv;
                continue;
            }
            for (mfint r = npiv + 1; r <= nass; ++r) *q++ = cc[r - 1];
            for (mfint r = nass + 1; r <= nf; ++r)
                if (s.L(r) > 0) *q++ = cc[r - 1];
        }
    }
    s.astk = base - 1;
    s.nstkac1 += laell;
    return true;
}

bool pushDelayInts(Kern& s) {
    const mfint nf = s.nfront, nass = s.nass, npiv = s.npiv;
    const mfint nv = nass - npiv;
    mfint z = 0;
    for (mfint r = nass + 1; r <= nf; ++r)
        if (s.L(r) < 0) z += 1;
    const mfint mrows = nf - npiv - z;
    const mfint liell = mrows + 4;
    s.intspa = std::max(s.intspa, s.nstkac2 + s.iwpos + 2 * nf + 2 + liell);
    if (!intRoom(s, s.iwpos + 2 * nf + liell + 2)) return false;
    mfint t = s.istk - liell + 1;
    s.IW(t) = liell;
    s.IW(t + 1) = -1;
    s.IW(t + 2) = nv;
    mfint q = t + 3;
    for (mfint r = npiv + 1; r <= nass; ++r) s.IW(q++) = s.var(r);
    for (mfint r = nass + 1; r <= nf; ++r)
        if (s.L(r) > 0) s.IW(q++) = s.L(r);
    unmarkDelayRows(s);
    s.IW(t + liell - 1) = liell;
    s.istk = t - 1;
    s.nstkac2 += liell;
    const mfint fath = s.father[s.iass - 1];
    if (fath <= s.nodes) s.elcount[fath - 1] += 1;
    return true;
}

// ---------------------------------------------------------------------------
// Factor block storage.

// Real length of a structured block.
mfint structLen(mfint m, mfint r, bool oxo, mfint num1, mfint num3) {
    const mfint h = r / 2;
    mfint len = r * (2 * m - r + 1) / 2 + h - h * num3 - h * (h + 1) / 2;
    if (oxo) len += h - h * num1 - h * (h + 1) / 2;
    return len;
}

// Writes the node's block(s): descriptors at iwpos-4.. and reals at aposbb.
void storeBlock(Kern& s) {
    const mfint npiv = s.npiv, nstruc = s.nstruc;
    // Drop fully summed unpivoted rows without an entry in any pivot column:
    // rows of the pivot columns and the index list close up over them.
    {
        mfint dst = npiv;
        for (mfint r = npiv + 1; r <= s.ncol; ++r) {
            if (r <= s.nass && !rowHasNz(s, r, 1, npiv)) continue;
            dst += 1;
            if (dst != r) {
                for (mfint c = 1; c <= npiv; ++c) s.F(dst, c) = s.F(r, c);
                s.L(dst) = s.L(r);
            }
        }
        const mfint dropped = s.ncol - dst;
        s.nass -= dropped;
        s.ncol = dst;
    }
    const mfint m = s.ncol, nass = s.nass;
    const mfint iwpos = s.iwpos;
    const mfint pf = npiv - nstruc;  // full pivots
    mfint fullList = 0;              // position of the full block's list in iw
    if (nstruc == 0) {
        s.IW(iwpos - 4) = m;
        s.IW(iwpos - 3) = npiv;
        for (mfint i = 0; i < m; ++i) s.IW(iwpos - 2 + i) = s.IW(iwpos + i);
        fullList = iwpos - 2;
        s.iwpos = fullList + m + 4;
        s.nblk += 1;
    } else {
        const bool oxo = s.kind == 3;
        mfint list;
        if (oxo) {
            s.IW(iwpos - 4) = -m;
            s.IW(iwpos - 3) = -nstruc;
            s.IW(iwpos - 2) = s.num3;
            s.IW(iwpos - 1) = s.num1;
            list = iwpos;
        } else {
            s.IW(iwpos - 4) = -m;
            s.IW(iwpos - 3) = nstruc;
            s.IW(iwpos - 2) = s.num3;
            for (mfint i = 0; i < m; ++i) s.IW(iwpos - 1 + i) = s.IW(iwpos + i);
            list = iwpos - 1;
        }
        s.nblk += 1;
        const mfint end = list + m - 1;
        s.iwpos = end + 5;
        if (pf > 0) {
            fullList = end + 3;
            std::memmove(&s.IW(fullList), &s.IW(list + nstruc), static_cast<std::size_t>(m - nstruc) * sizeof(mfint));
            s.IW(end + 1) = m - nstruc;
            s.IW(end + 2) = pf;
            s.iwpos = fullList + (m - nstruc) + 4;
            s.nblk += 1;
        }
        // Structured list order: pivots, group 1, other fully summed rows,
        // groups 2 and 3.
        const mfint f = nass - nstruc;
        if (s.num1 > 0 && f > 0) {
            auto rev = [&](mfint lo, mfint hi) {
                for (; lo < hi; ++lo, --hi) std::swap(s.IW(lo), s.IW(hi));
            };
            mfint a0 = list + nstruc, a1 = a0 + f, a2 = a1 + s.num1;  // [a0,a1) FS, [a1,a2) group 1
            rev(a0, a1 - 1);
            rev(a1, a2 - 1);
            rev(a0, a2 - 1);
        }
    }

    // Reals.
    mfint len = 0;
    if (nstruc > 0) len += structLen(m, nstruc, s.kind == 3, s.num1, s.num3);
    if (pf > 0) {
        const mfint mf = m - nstruc;
        len += pf * (pf + 1) / 2 + pf * (mf - pf);
    }
    if (s.sizing) {
        s.istats[1] += len;
        return;
    }
    mfint q = s.aposbb;
    if (nstruc > 0) {
        const mfint h = nstruc / 2;
        const bool oxo = s.kind == 3;
        const mfint num1 = s.num1, num3 = s.num3;
        for (mfint i = 1; i <= h; ++i)
            for (mfint j = 1; j <= h; ++j) s.A(q++) = s.F(h + j, i);
        if (oxo) {
            for (mfint i = 1; i <= 2 * h; ++i) s.A(q++) = 0.0;
        } else {
            for (mfint i = 1; i <= h; ++i)
                for (mfint j = i + 1; j <= h; ++j) s.A(q++) = s.F(h + j, h + i);
            for (mfint i = 1; i <= h; ++i) s.A(q++) = s.F(i, i);
            for (mfint i = 1; i <= h; ++i) s.A(q++) = 0.0;
        }
        // Front rows in block order after the pivots: group 1 (front
        // nass+1..nass+num1), other fully summed (nstruc+1..nass), groups 2
        // and 3 (nass+num1+1..m).
        for (mfint i = 1; i <= h; ++i) {  // R1: all but group 1
            const double* c = s.col(i);
            for (mfint r = nstruc + 1; r <= nass; ++r) s.A(q++) = c[r - 1];
            for (mfint r = nass + num1 + 1; r <= m; ++r) s.A(q++) = c[r - 1];
        }
        for (mfint i = 1; i <= h; ++i) {  // R2: all but group 3
            const double* c = s.col(h + i);
            for (mfint r = nass + 1; r <= nass + num1; ++r) s.A(q++) = c[r - 1];
            for (mfint r = nstruc + 1; r <= nass; ++r) s.A(q++) = c[r - 1];
            for (mfint r = nass + num1 + 1; r <= m - num3; ++r) s.A(q++) = c[r - 1];
        }
    }
    if (pf > 0) {
        for (mfint c = 1; c <= pf; ++c) {
            const double* cc = s.col(nstruc + c);
            for (mfint r = nstruc + c; r <= npiv; ++r) s.A(q++) = cc[r - 1];
        }
        for (mfint c = 1; c <= pf; ++c) {
            const double* cc = s.col(nstruc + c);
            for (mfint r = npiv + 1; r <= m; ++r) s.A(q++) = cc[r - 1];
        }
    }
    s.aposbb = q;
}

// Runs node iass from step s.phase on, then the following nodes, and ends
// with the header words and the final pass.  Returns with istats(1) = 0 and
// the statistics, or with -3 / -4 (s.phase and s.iass then say where to go
// on when the kernel is continuable).
void runNodes(Kern& s) {
    for (; s.iass <= s.nodes; ++s.iass) {
        if (s.phase == kAssemble) {
            if (!assemble(s)) return;
            s.npiv = s.nstruc = s.nnull = 0;
            s.num1 = s.num2 = s.num3 = 0;
            s.phase = kFullPivots;
            if (s.kind != 1) {
                structuredPhase(s);
                if (needsRearrange(s)) s.phase = kRearrange;
            }
        }
        if (s.phase == kRearrange) {
            if (!rearrange(s)) return;
            s.phase = kFullPivots;
        }
        if (s.phase == kFullPivots) {
            if (s.npiv < s.nass) fullPhase(s);
            s.phase = kElement;
        }
        if (s.phase == kElement) {
            s.phase = kDelay;
            if (s.npiv > 0 && s.npiv < s.nfront) {
                s.phase = kElement;
                if (!buildElement(s)) return;
                // buildElement moves on to kElementInts once it has pushed
                // the element's reals; it pushes nothing when the node
                // leaves no element.
                if (s.phase == kElement) s.phase = kDelay;
            }
        }
        if (s.phase == kElementInts) {
            if (!pushElementInts(s)) return;
            s.phase = kDelay;
        }
        if (s.phase == kDelay) {
            s.phase = kFinal;
            if (s.npiv + s.nnull < s.nass) {
                s.phase = kDelay;
                if (!delayPivots(s)) return;
                s.phase = kDelayInts;
            }
        }
        if (s.phase == kDelayInts) {
            if (!pushDelayInts(s)) return;
            s.phase = kFinal;
        }
        for (mfint pos = 1; pos <= s.nfront; ++pos) s.fpos[s.var(pos)] = s.n + 1;
        const mfint fath = s.father[s.iass - 1];
        if (fath <= s.nodes) s.elcount[fath - 1] += s.elcount[s.iass - 1];
        if (s.npiv > 0) storeBlock(s);
        s.phase = kAssemble;
    }
    s.phase = kFinal;

    mfint* istats = s.istats;
    if (s.sizing) {
        istats[1] = s.rlspa;
        return;
    }
    // The moved 2x2 off-diagonals must fit behind the block reals.
    const mfint nrl = s.aposbb - 1 + s.n2x2;
    if (nrl > s.la) {
        s.rlspa = std::max(s.rlspa, nrl + 1);
        istats[0] = -4;
        istats[1] = s.resumable ? nrl : s.rlspa;
        return;
    }
    s.IW(1) = s.aposbb;
    s.IW(2) = nrl;
    s.IW(3) = s.nblk;
    mfint nrlbdu = s.aposbb - 1;
    mfwd(s.a, &s.la, s.iw, &s.liw, &nrlbdu);
    istats[5] = std::max(2 * s.nz, s.rlspa);
    istats[6] = std::max(2 * s.nz, s.intspa);
    istats[14] = s.maxfrt;
    istats[15] = nrlbdu;
    istats[16] = s.iwpos - 5;
    istats[17] = s.ncmpbr;
    istats[18] = s.ncmpbi;
    istats[19] = s.ntile;
    istats[20] = s.noxo;
    istats[21] = s.n2x2;
    istats[22] = s.neig;
    istats[23] = s.n - s.ntotpv;
    s.rstats[2] = s.flopsb;
    s.rstats[3] = s.flopsx;
}

// Points the kernel at its arrays (they change between the calls of a
// continued factorization).
void attach(Kern& s, double* a, mfint* iw, mfint* lrow, mfint* perm, mfint* elcount, mfint* node, mfint* fpos,
            mfint* father, mfint* istats, double* rstats) {
    s.a = a;
    s.iw = iw;
    s.lrow = lrow;
    s.perm = perm;
    s.node = node;
    s.father = father;
    s.elcount = elcount;
    s.fpos = fpos;
    s.istats = istats;
    s.rstats = rstats;
}

// The state at the start of a factorization.
void initState(Kern& s, mfint* n, mfint* nz, mfint* la, mfint* liw, mfint* nodes, double* CNTL, mfint* icntl5,
               bool resumable) {
    s.la = *la;
    s.liw = *liw;
    s.n = *n;
    s.nz = *nz;
    s.nodes = *nodes;
    s.b5 = *icntl5;
    s.uu = std::max(0.0, std::min(CNTL[0], 0.5));
    s.tol = CNTL[1];
    s.istk = s.liw - s.nz;
    s.astk = s.la - s.nz;
    s.ptrirn = s.liw - s.nz + 1;
    s.ptra = s.la - s.nz + 1;
    s.iinput = s.ainput = 0;
    s.nstkac1 = s.nstkac2 = s.nz;
    s.rlspa = s.intspa = s.nz;
    s.ncmpbr = s.ncmpbi = 0;
    s.iwpos = 8;
    s.aposbb = 1;
    s.apos = 1;
    s.ntotpv = s.npotpv = s.maxfrt = s.nblk = s.neig = s.ntile = s.noxo = s.n2x2 = 0;
    s.flopsb = s.flopsx = 0.0;
    s.sizing = false;
    s.avx2 = haveAvx2();
    s.resumable = resumable;
    s.phase = kAssemble;
    s.pfirst = s.pcnt = s.pncol = 0;
    s.pready = false;
    s.iass = 1;
    s.numorg = s.kind = s.numpvt = s.nass = s.nfront = s.ncol = s.npiv = s.nstruc = s.nnull = 0;
    s.num1 = s.num2 = s.num3 = 0;
    for (mfint i = 0; i < s.n; ++i) s.elcount[i] = 0;
    for (mfint i = 0; i <= s.n; ++i) s.fpos[i] = s.n + 1;
}

static_assert(std::is_trivially_copyable<KernState>::value, "the saved state is copied word by word");
static_assert(sizeof(KernState) <= sizeof(mfint) * (kMfResumeWords - 1), "kMfResumeWords too small");

void saveState(const Kern& s, mfint* resume) {
    resume[0] = 1;
    std::memcpy(resume + 1, static_cast<const KernState*>(&s), sizeof(KernState));
}

void loadState(Kern& s, const mfint* resume) {
    std::memcpy(static_cast<KernState*>(&s), resume + 1, sizeof(KernState));
}

}  // namespace

// Arguments as declared in mffactor.h.  Per node iass (in order): assemble
// the front, pivot (structured phase for tile/oxo nodes, then the full
// phase), build and push the generated element, push the delayed pivots,
// hand the node's remaining records to its father and store its block.
void mfod(mfint* n, mfint* nz, double* a, mfint* la, mfint* iw, mfint* liw, mfint* lrow,
          mfint* perm, mfint* nodes, mfint* elcount, mfint* mark, mfint* node, mfint* fpos,
          mfint* father, double* CNTL, mfint* icntl5, mfint* istats, double* rstats) {
    (void)mark;
    Kern s;
    attach(s, a, iw, lrow, perm, elcount, node, fpos, father, istats, rstats);
    initState(s, n, nz, la, liw, nodes, CNTL, icntl5, false);
    runNodes(s);
}

// Continuable form of mfod (declared in mffactor.h).
void mfoe(mfint* n, mfint* nz, double* a, mfint* la, mfint* iw, mfint* liw, mfint* lrow, mfint* perm,
          mfint* nodes, mfint* elcount, mfint* node, mfint* fpos, mfint* father, double* CNTL, mfint* icntl5,
          mfint* istats, double* rstats, mfint* resume) {
    Kern s;
    attach(s, a, iw, lrow, perm, elcount, node, fpos, father, istats, rstats);
    if (resume[0] == 0) {
        initState(s, n, nz, la, liw, nodes, CNTL, icntl5, true);
    } else {
        loadState(s, resume);
        istats[0] = 0;
        istats[1] = 0;
    }
    runNodes(s);
    if (istats[0] == -3 || istats[0] == -4) saveState(s, resume);
    else resume[0] = 0;
}

// Moves the parts of a and iw above the stack tops to the top of the
// enlarged arrays (declared in mffactor.h).
void mfed(double* a, mfint* la, mfint* iw, mfint* liw, mfint* resume) {
    if (resume[0] == 0) return;
    KernState s;
    std::memcpy(&s, resume + 1, sizeof s);
    const mfint da = *la - s.la, di = *liw - s.liw;
    if (da > 0) {
        const std::size_t hi = static_cast<std::size_t>(s.la - s.astk);  // a(astk+1 .. la)
        std::memmove(a + s.astk + da, a + s.astk, hi * sizeof(double));
        std::memset(a + s.astk, 0, static_cast<std::size_t>(da) * sizeof(double));
        s.astk += da;
        s.ptra += da;
        s.la = *la;
    }
    if (di > 0) {
        const std::size_t hi = static_cast<std::size_t>(s.liw - s.istk);
        std::memmove(iw + s.istk + di, iw + s.istk, hi * sizeof(mfint));
        std::memset(iw + s.istk, 0, static_cast<std::size_t>(di) * sizeof(mfint));
        s.istk += di;
        s.ptrirn += di;
        s.liw = *liw;
    }
    std::memcpy(resume + 1, &s, sizeof s);
}
