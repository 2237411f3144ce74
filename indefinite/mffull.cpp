// mffull.cpp: full pivoting of the frontal kernel: symmetric interchanges, 1x1
// and full 2x2 eliminations and the full phase with its stability tests
// (swapPos, symSwap, rowSwap, fullPhase).
#include "mfkernel.h"
#include "mfscan.h"

#include <algorithm>
#include <utility>

namespace mfkern {

// Value of the symmetric entry (r, c) through its lower-triangle slot.
static double& sym(Kern& s, mfint r, mfint c) { return r >= c ? s.F(r, c) : s.F(c, r); }

// The list is swapped first, so var(t) and var(u) already name the new occupants and fpos stays
// the inverse of the list.
void swapPos(Kern& s, mfint t, mfint u) {
    std::swap(s.L(t), s.L(u));
    s.fpos[s.var(t)] = t;
    s.fpos[s.var(u)] = u;
}

// Symmetric interchange of front positions t < u, rows down to ncol.
void symSwap(Kern& s, mfint t, mfint u) {
    if (t == u) return;
    // Columns before t include eliminated ones, whose stored multipliers must follow their rows.
    for (mfint c = 1; c < t; ++c) std::swap(s.F(t, c), s.F(u, c));
    // Only lower-triangle slots are exchanged, so between t and u a row segment trades with a
    // column segment: for t=2, u=4, F(4,3) trades with F(3,2). F(u,t) is its own mirror image and
    // stays put.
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

static void eliminate1x1(Kern& s, mfint p) {
    double* cp = s.col(p);
    double inv = 1.0 / cp[p - 1];
    cp[p - 1] = inv;
    if (inv < 0) s.neig += 1;
    s.flopsb += 1;
    eagerColumns1x1(s, p);
    for (mfint r = p + 1; r <= s.nass; ++r) s.flopsb += static_cast<double>(2 * (s.ncol - r + 1) + 1);
    s.npiv += 1;
    s.ntotpv += 1;
}

static void eliminate2x2(Kern& s, mfint p, double det) {
    double* c1 = s.col(p);
    double* c2 = s.col(p + 1);
    double d1 = c1[p - 1], e = c1[p], d2 = c2[p];
    s.flopsb += 6;
    if (det < 0) s.neig += 1;
    else if (d2 < 0) s.neig += 2;
    c1[p - 1] = d2 / det;
    c2[p] = d1 / det;
    c1[p] = -e / det;
    eagerColumns2x2(s, p, c1[p - 1], c1[p], c2[p]);
    for (mfint r = p + 2; r <= s.nass; ++r) s.flopsb += static_cast<double>(4 * (s.ncol - r + 1) + 6);
    s.L(p) = -s.L(p);
    s.L(p + 1) = -s.L(p + 1);
    s.npiv += 2;
    s.ntotpv += 2;
    s.n2x2 += 1;
}

// What the test of one candidate took: nothing, a 1x1 or a 2x2 pivot.
enum class Taken { Nothing, OneByOne, TwoByTwo };

// Before candidate ipiv is read: a candidate past the node's own variables
// widens the columns to the whole front, and pending deferred eliminations
// are either applied (the candidate is not the next pivot position or the
// width changed) or brought up to date in the candidate's column.
static void prepareCandidate(Kern& s, mfint ipiv) {
    if (ipiv > s.numorg) s.ncol = s.nfront;
    if (s.pcnt <= 0) return;
    if (ipiv != s.npiv + 1 || s.ncol != s.pncol) {
        flushDeferred(s);
    } else if (!s.pready) {
        deferredColumns(s, ipiv, ipiv);
        s.pready = true;
    }
}

// Largest off-diagonal magnitude of candidate ipiv among the fully summed
// rows and columns (amax, at position jmax) and among the rows below them
// (rmax).  The diagonal slot holds zero while this runs.
static void searchCandidate(Kern& s, Scan& scan, mfint ipiv, mfint& jmax, double& amax, double& rmax) {
    const mfint nf = s.nfront;
    // Row part (columns npiv+1..ipiv) and column part (rows ipiv..nass).
    mfint k1, k2;
    double a1max;
    scan.candidate(ipiv);
    if (!scan.rowPart(ipiv, k1, a1max)) {
        k1 = iamax(ipiv - s.npiv, &s.F(ipiv, s.npiv + 1), nf);
        a1max = std::fabs(s.F(ipiv, s.npiv + k1));
    }
    if (!scan.colPart(ipiv, k2, amax, rmax)) {
        k2 = iamax(s.nass - ipiv + 1, &s.F(ipiv, ipiv), 1);
        amax = std::fabs(s.F(ipiv + k2 - 1, ipiv));
        rmax = nf > s.nass ? amaxv(nf - s.nass, &s.F(s.nass + 1, ipiv), 1) : 0.0;
    }
    jmax = ipiv + k2 - 1;
    if (amax < a1max) {
        amax = a1max;
        jmax = s.npiv + k1;
    }
}

// The 2x2 pivot of candidate ipiv (diagonal d, restored) with its partner
// jmax: the partner's own largest entries, the determinant test and the
// growth tests; eliminates the pair and returns true when it passes.
static bool tryTwoByTwo(Kern& s, Scan& scan, mfint ipiv, double d, mfint jmax, double amax, double rmax) {
    const double uu = s.uu, tol = s.tol;
    const mfint nf = s.nfront;
    const double ad = std::fabs(d);
    flushDeferred(s);
    double& eslot = sym(s, ipiv, jmax);
    const double e = eslot;
    if (rmax < amax) {
        double rpart, cpart;
        if (!scan.rowWithout(ipiv, jmax < ipiv ? jmax : 0, rpart) ||
            !scan.colWithout(ipiv, jmax > ipiv ? jmax : 0, false, cpart)) {
            eslot = 0.0;
            rpart = amaxv(ipiv - s.npiv, &s.F(ipiv, s.npiv + 1), nf);
            cpart = amaxv(s.nass - ipiv + 1, &s.F(ipiv, ipiv), 1);
            eslot = e;
        }
        rmax = std::max(rmax, rpart);
        rmax = std::max(rmax, cpart);
    }
    if (jmax > s.numorg) s.ncol = nf;
    const double a22 = s.F(jmax, jmax);
    double trow, tcol;
    if (!scan.rowWithout(jmax, ipiv < jmax ? ipiv : 0, trow) ||
        !scan.colWithout(jmax, ipiv > jmax ? ipiv : 0, true, tcol) || s.ncol != nf) {
        eslot = 0.0;
        s.F(jmax, jmax) = 0.0;
        trow = amaxv(jmax - s.npiv, &s.F(jmax, s.npiv + 1), nf);
        tcol = amaxv(s.ncol - jmax + 1, &s.F(jmax, jmax), 1);
        eslot = e;
        s.F(jmax, jmax) = a22;
    }
    double tmax = std::max(trow, tcol);
    s.F(ipiv, ipiv) = d;
    const double detpiv = d * a22 - amax * amax;
    double maxpiv = std::max(ad, std::fabs(a22));
    if (maxpiv == 0) maxpiv = 1;
    if (std::fabs(detpiv) / maxpiv <= tol) return false;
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
    if (!ok) return false;
    mfint lo = std::min(ipiv, jmax), hi = std::max(ipiv, jmax);
    symSwap(s, s.npiv + 1, lo);
    symSwap(s, s.npiv + 2, hi);
    eliminate2x2(s, s.npiv + 1, detpiv);
    return true;
}

// The tests of candidate ipiv whose diagonal d was read and zeroed: a null
// candidate (everything at most tol, counted in nnull), the 1x1 test
// (eliminated at once, or deferred when it is the next pivot position), and
// otherwise the 2x2 pivot with the largest entry's position.
static Taken testCandidate(Kern& s, Scan& scan, mfint ipiv, double d) {
    const double uu = s.uu, tol = s.tol;
    mfint jmax;
    double amax, rmax;
    searchCandidate(s, scan, ipiv, jmax, amax, rmax);
    const double ad = std::fabs(d);
    if (std::max(ad, std::max(amax, rmax)) <= tol) {
        s.nnull += 1;
        return Taken::Nothing;
    }
    if (std::max(ad, amax) <= tol) return Taken::Nothing;
    if (ad > uu * std::max(amax, rmax)) {
        s.F(ipiv, ipiv) = d;
        if (ipiv == s.npiv + 1) {
            deferPivot(s, ipiv);
            return Taken::OneByOne;
        }
        symSwap(s, s.npiv + 1, ipiv);
        eliminate1x1(s, s.npiv + 1);
        return Taken::OneByOne;
    }
    if (s.npiv + 1 == s.nass || jmax == ipiv) {
        s.F(ipiv, ipiv) = d;
        return Taken::Nothing;
    }
    return tryTwoByTwo(s, scan, ipiv, d, jmax, amax, rmax) ? Taken::TwoByTwo : Taken::Nothing;
}

// Full phase: 1x1 and full 2x2 pivots among positions npiv+1..nass, in
// sweeps over the remaining candidates until a sweep takes no pivot or every
// fully summed variable is eliminated.
void fullPhase(Kern& s) {
    const double tol = s.tol;
    const mfint ma1 = (s.ncol - s.npiv - 1) * (s.ncol - s.npiv - 1);
    const mfint nsweep = s.nass - s.npiv;
    Scan scan(s);
    for (mfint ksweep = 1; ksweep <= nsweep; ++ksweep) {
        s.nnull = 0;
        mfint jpiv = 1;  // 2 right after a 2x2 pivot: its second position is skipped
        bool accepted = false;
        const mfint start = s.npiv + 1;
        for (mfint ipiv = start; ipiv <= s.nass; ++ipiv) {
            jpiv -= 1;
            if (jpiv == 1) continue;
            prepareCandidate(s, ipiv);
            const double d = s.F(ipiv, ipiv);
            if (ma1 == 0 && std::fabs(d) > tol) {
                // A single remaining column: any diagonal above tol is taken.
                flushDeferred(s);
                symSwap(s, s.npiv + 1, ipiv);
                eliminate1x1(s, s.npiv + 1);
                jpiv = 1;
                accepted = true;
                continue;
            }
            s.F(ipiv, ipiv) = 0.0;
            const Taken t = testCandidate(s, scan, ipiv, d);
            if (t == Taken::Nothing) continue;
            jpiv = t == Taken::TwoByTwo ? 2 : 1;
            accepted = true;
        }
        flushDeferred(s);
        if (!accepted || s.npiv == s.nass) break;
    }
    // Columns left for the father: the scan knows which other rows they reach.
    s.delayMarked = s.npiv + s.nnull < s.nass && scan.markDelayRows() ? 1 : 0;
}

}  // namespace mfkern
