// mfschur.cpp: generated element (Schur complement) of a node: group split,
// structured and full updates (packed in place or by dgemm panels), absorption
// of stacked elements, push (buildElement, pushElementInts).
#include "mfkernel.h"
#include "mfrank.h"
#include "mfscatter.h"

#include <algorithm>
#include <cstring>

namespace mfkern {

static void dgemm(mfint m, mfint nn, mfint k, const double* A, mfint lda, const double* B, mfint ldb,
           double beta, double* C, mfint ldc) {
    if (m < 1 || nn < 1 || k < 1) return;
    blas_int bm = static_cast<blas_int>(m), bn = static_cast<blas_int>(nn),
             bk = static_cast<blas_int>(k), ba = static_cast<blas_int>(lda),
             bb = static_cast<blas_int>(ldb), bc = static_cast<blas_int>(ldc);
    const double one = 1.0;
    dgemm_("N", "T", &bm, &bn, &bk, &one, A, &ba, B, &bb, &beta, C, &bc, 1, 1);
}


// Moves rows in lo..hi satisfying pass() before those failing it; returns
// the number that pass.
template <class Pred>
static mfint splitRows(Kern& s, mfint lo, mfint hi, Pred pass) {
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
static mfint elemPos(Kern& s, mfint v, mfint len) {
    if (v == 0) return -1;
    mfint p = s.fpos[v] - s.nass;
    return (p >= 1 && p <= len) ? p : 0;
}

// Where the node's element is built and how (fixed by buildElement once
// the rows are grouped and the room is found).
struct ElementPlan {
    mfint L;          // rows of the element (front positions nass+1 .. ncol)
    bool nosure;      // packed path: built in place at the stack top, no dgemm
    bool structOnly;  // only structured pivots: element with zero blocks
    bool zone;        // structured and full pivots: the full dgemm adds (beta 1)
    mfint nsc1, nsc2; // columns and rows (leading dimension) of the rectangle S
    mfint laell;      // reals of the stack record
    mfint apos4;      // a position of S, or of the record's first length word (packed)
    double* W;        // unscaled pivot-column values of the element rows
    double* S;        // the element as a rectangle (dgemm path)
    double* P;        // packed path: the record's data after its length word
    // Packed entry (r >= c) in element positions.
    double& pk(mfint r, mfint c) const { return P[(c - 1) * L - (c - 1) * (c - 2) / 2 + (r - c)]; }
};

// Structured pivots: multipliers of the element rows in the pair columns
// and the element columns of groups 1 and 2 (dgemm or loops).
static void structuredUpdate(Kern& s, const ElementPlan& e) {
    const mfint nf = s.nfront, nass = s.nass, nstruc = s.nstruc;
    const mfint hs = nstruc / 2;
    const mfint num1 = s.num1, num2 = s.num2, num3 = s.num3;
    const mfint nsc2 = e.nsc2, b5 = s.b5;
    const bool structOnly = e.structOnly;
    double* W = e.W;
    double* S = e.S;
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

// Full pivots, packed path: each pivot's update accumulated straight into
// the packed element at the stack top.
static void fullUpdatePacked(Kern& s, const ElementPlan& e) {
    const mfint nass = s.nass, npiv = s.npiv, nstruc = s.nstruc;
    const mfint L = e.L;
    auto pk = [&e](mfint r, mfint c) -> double& { return e.pk(r, c); };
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
}

// Full pivots, dgemm path: each pivot column's element rows copied to W
// (unscaled) and replaced by their multipliers in one pass, the element
// formed in S by panels of ICNTL(5) columns (loops for the columns no panel
// covers).
static void fullUpdateBlas(Kern& s, const ElementPlan& e) {
    const mfint nf = s.nfront, nass = s.nass, npiv = s.npiv, nstruc = s.nstruc;
    const mfint L = e.L, nsc2 = e.nsc2, b5 = s.b5;
    const bool zone = e.zone;
    double* W = e.W;
    double* S = e.S;
    const mfint m = npiv - nstruc;
    double* Wf = W + nstruc * nsc2;  // L x m, leading dimension L
    for (mfint p = nstruc + 1; p <= npiv;) {
        double* c1 = s.col(p);
        double* w1 = Wf + (p - nstruc - 1) * L;
        if (s.L(p) < 0) {
            double* c2 = s.col(p + 1);
            double* w2 = w1 + L;
            const double i11 = c1[p - 1], i21 = c1[p], i22 = c2[p];
            double* r1 = c1 + nass;
            double* r2 = c2 + nass;
            for (mfint i = 0; i < L; ++i) {
                const double v1 = r1[i], v2 = r2[i];
                w1[i] = v1;
                w2[i] = v2;
                r1[i] = -(i11 * v1 + i21 * v2);
                r2[i] = -(i21 * v1 + i22 * v2);
            }
            s.flopsb += static_cast<double>(6 * L);
            p += 2;
        } else {
            const double inv = c1[p - 1];
            double* r1 = c1 + nass;
            for (mfint i = 0; i < L; ++i) {
                const double v = r1[i];
                w1[i] = v;
                r1[i] = -v * inv;
            }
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
    if (covered < L) lowRankColumns(L, covered + 1, L, m, &s.F(nass + 1, nstruc + 1), nf, Wf, L, S, L, zone, s.avx2);
}

// Absorption of the node's stacked elements that fit the new element's
// zero pattern: added into S (or the packed element) and freed.
static void absorbElements(Kern& s, const ElementPlan& e) {
    const mfint nass = s.nass;
    const mfint num1 = s.num1, num2 = s.num2;
    const mfint L = e.L, nsc2 = e.nsc2;
    const bool nosure = e.nosure, structOnly = e.structOnly;
    double* S = e.S;
    auto pk = [&e](mfint r, mfint c) -> double& { return e.pk(r, c); };
    const mfint g1 = structOnly ? num1 : 0;
    const mfint g2 = structOnly ? num2 : L;
    const mfint nrec = s.elcount[s.iass - 1];
    std::int32_t runEnd[kRunCap];
    forEachRecord(s, nrec, [&](mfint ipos, mfint jpos) {
        const mfint liell = s.IW(ipos);
        if (s.IW(ipos + 1) < 0) return;  // delayed pivots: assembled with the front
        const mfint n1 = s.IW(ipos + 1), n2 = s.IW(ipos + 2), mm = liell - 4;
        // The record's indices are replaced by their element positions,
        // each looked up once, as the fit test reaches them (and for the
        // additions): p > 0 an element row, -1 a cancelled index, -(v+1) a
        // variable v outside the element.  They are put back afterwards (when
        // the test fails, the ones replaced so far).
        mfint* pos = &s.IW(ipos + 3);  // pos[t-1], t = 1..mm
        auto place = [&](mfint t) {
            const mfint p = elemPos(s, pos[t], L);
            return pos[t] = p == 0 ? -(pos[t] + 1) : p;
        };
        auto restore = [&](mfint lo, mfint hi) {
            for (mfint t = lo; t < hi; ++t) pos[t] = pos[t] > 0 ? s.var(nass + pos[t]) : -pos[t] - 1;
        };
        auto cls = [&](mfint p) { return p <= g1 ? 1 : (p <= g1 + g2 ? 2 : 3); };
        for (mfint t = n1; t < n1 + n2; ++t) {
            const mfint p = place(t);
            if (p < -1 || (p > 0 && cls(p) != 2)) return restore(n1, t + 1);
        }
        bool r1 = false, r3 = false;
        for (mfint t = 0; t < n1; ++t) {
            const mfint p = place(t);
            if (p == -1) continue;
            if (p < -1) {
                restore(n1, n1 + n2);
                return restore(0, t + 1);
            }
            if (cls(p) == 1) r1 = true;
            else if (cls(p) == 3) r3 = true;
        }
        if (r1 && r3) return restore(0, n1 + n2);
        for (mfint t = n1 + n2; t < mm; ++t) {
            const mfint p = place(t);
            if (p == -1) continue;
            if (p < -1 || (r1 && cls(p) == 1) || (r3 && cls(p) == 3)) return restore(0, t + 1);
        }
        const mfint s23 = mm - n1;
        const double* val = &s.A(jpos + 1);
        const std::int32_t* runs = nullptr;
        if (!nosure && s23 <= kRunCap) {
            recordRuns(pos + n1, s23, runEnd);
            runs = runEnd;
        }
        // Adds the values of the record's rows w0..s23-1 (0-based
        // over its rows beyond group 1) against position p1, in
        // record order; x(t) is the value of row t.
        auto addRow = [&](mfint p1, mfint w0, const double* x) {
            if (p1 <= 0) return;
            const mfint* pr = pos + n1;
            if (nosure) {
                for (mfint w = w0; w < s23; ++w) {
                    const mfint p2 = pr[w];
                    if (p2 <= 0) continue;
                    pk(std::max(p1, p2), std::min(p1, p2)) += x[w];
                }
            } else if (structOnly) {
                addRecordColumn(pr, runs, w0, s23, p1, x, S, nsc2, num1);
            } else {
                addRecordColumn(pr, runs, w0, s23, p1, x, S, L, 0);
            }
        };
        for (mfint u = 1; u <= n1; ++u) addRow(pos[u - 1], 0, val + (u - 1) * s23);
        const double* q = val + n1 * s23;
        for (mfint k = 1; k <= n2; ++k) {
            // column k of the packed triangle: rows k..s23
            addRow(pos[n1 + k - 1], k - 1, q - (k - 1));
            q += s23 - k + 1;
        }
        restore(0, mm);
        freeIntRecord(s, ipos);
        freeRealRecord(s, jpos, !nosure);
        s.elcount[s.iass - 1] -= 1;
    });
}

// Pushes the element's reals: a(astk) = laell, then the element copied
// downward (packed columns from their diagonal; for a structured-only node
// the group-1 columns in full first), then laell again.
static void pushElementReals(Kern& s, const ElementPlan& e) {
    const mfint num1 = s.num1, num2 = s.num2;
    const mfint L = e.L, nsc2 = e.nsc2;
    const bool nosure = e.nosure, structOnly = e.structOnly;
    double* S = e.S;
    const mfint laell = e.laell, apos4 = e.apos4;
    const mfint fath = s.father[s.iass - 1];
    if (fath <= s.nodes) s.elcount[fath - 1] += 1;
    if (nosure) {
        s.astk = apos4 - 1;
    } else {
        mfint t = s.astk;
        s.A(t--) = static_cast<double>(laell);
        // Each column's stretch goes to a(t-len+1 .. t).  The record
        // ends at or above the rectangle's end and is no longer than it, so
        // every value moves up (or stays): columns are moved last first,
        // each by memmove, and none overwrites a value still to be moved.
        auto moveDown = [&s, &t](const double* src, mfint len) {
            if (len < 1) return;
            t -= len;
            std::memmove(&s.A(t + 1), src, static_cast<std::size_t>(len) * sizeof(double));
        };
        if (structOnly) {
            for (mfint k = num2; k >= 1; --k) moveDown(S + (num1 + k - 1) * nsc2 + (k - 1), nsc2 - k + 1);
            for (mfint j = num1; j >= 1; --j) moveDown(S + (j - 1) * nsc2, nsc2);
        } else {
            for (mfint c = L; c >= 1; --c) moveDown(S + (c - 1) * L + (c - 1), L - c + 1);
        }
        s.A(t) = static_cast<double>(laell);
        s.astk = t - 1;
        s.nstkac1 += laell;
    }
}

// Runs after pivoting when 0 < npiv < nfront: groups the element rows,
// finds room for the element and builds, fills and pushes its reals (the
// integer record follows in pushElementInts).  False on a space shortage.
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
    ElementPlan e;
    e.L = L;
    e.nosure = nosure;
    e.structOnly = structOnly;
    e.zone = zone;
    e.nsc1 = nsc1;
    e.nsc2 = nsc2;
    e.laell = laell;
    e.apos4 = apos4;
    e.W = s.a + (s.apos + nf * nass - 1);  // a(apos3), apos3 = apos + nfront*nass
    e.S = s.a + (apos4 - 1);               // dgemm path: nsc2 x nsc1, leading dimension nsc2
    e.P = s.a + apos4;                     // packed path: data after the length word
    if (nstruc > 0) structuredUpdate(s, e);
    if (npiv > nstruc) {
        if (nosure) fullUpdatePacked(s, e);
        else fullUpdateBlas(s, e);
    }
    // Rows dropped from the element leave the front.
    for (mfint r = s.ncol + 1; r <= nf; ++r) s.fpos[s.var(r)] = s.n + 1;
    absorbElements(s, e);
    pushElementReals(s, e);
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

}  // namespace mfkern
