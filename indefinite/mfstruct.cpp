// mfstruct.cpp: structured (tile and oxo) pivoting of the frontal kernel and
// the rearrangement of a front with pairs left over (structuredPhase,
// needsRearrange, rearrange).
#include "mfkernel.h"

#include <algorithm>
#include <utility>

namespace mfkern {

// Accepts the structured pair (ipiv, jmax) with off-diagonal `pivot`.
static void acceptPair(Kern& s, mfint h, mfint npivd2, mfint ipiv, mfint jmax, double detpiv) {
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

static void reverseList(Kern& s, mfint lo, mfint hi) {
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

}  // namespace mfkern
