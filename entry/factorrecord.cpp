// factorrecord.cpp: readSupernodes and factorLayoutFault, the checks of the supernodal factor record shared by
// numfactor, lsweep and ltsweep.
#include "factorrecord.h"

#include <cstddef>
#include <cstring>

#include "mexutil.h"

namespace ldlentry {

const char* const kRecordNotOne = "Parameter `L' should be a 1-by-1 structure.";
const char* const kXsuperNotFull = "L.xsuper should be a full double vector.";
const char* const kXsuperBad = "L.xsuper should start at 1, increase strictly and end at n+1.";
const char* const kPermNotFull = "L.perm should be a full double vector.";
const char* const kPermBad = "L.perm should be a permutation of 1..n.";
const char* const kFactorCorrupt = "L.L is not a valid sparse matrix.";

void readSupernodes(const mxArray* xs, int n, int* xsuper0) {
    const std::size_t nxs = mxGetNumberOfElements(xs);
    if (nxs == 0) fail(kXsuperBad);
    const int nsuper = static_cast<int>(nxs - 1);
    truncateToInts(mxGetPr(xs), nxs, xsuper0);
    bool ok = xsuper0[0] == 1 && static_cast<std::int64_t>(xsuper0[nsuper]) == std::int64_t{n} + 1;
    for (int s = 0; s < nsuper && ok; ++s) ok = xsuper0[s] < xsuper0[s + 1];
    if (!ok) fail(kXsuperBad);
    for (int s = 0; s <= nsuper; ++s) --xsuper0[s];
}

namespace {

const char* const kOrder = "L.L must list each column's diagonal first and its rows in ascending order.";
const char* const kTrapezoid = "L.L does not match the supernodes of L.xsuper.";
const char* const kNesting = "L.L row lists are not nested as in a supernodal factor.";

// The whole layout in one pass, for the common case of a sound pattern:
// true when the column starts ascend from 0 to at most nzmax, and every
// supernode s (columns f .. e-1) has a first column that lists f, f+1, ..,
// e-1 and then rows ascending below n, and columns f+t that are exactly
// that list from position t on (compared as whole blocks).  That implies
// every row in range, diagonals first, rows ascending and the trapezoids.
// False says only that some check fails.
bool layoutSound(int n, const int* jc, const int* ir, std::int64_t nzmax, const int* xsuper, int nsuper) {
    if (jc[0] != 0) return false;
    for (int j = 0; j < n; ++j)
        if (jc[j + 1] < jc[j]) return false;
    if (jc[n] > nzmax) return false;
    for (int s = 0; s < nsuper; ++s) {
        const int f = xsuper[s];
        const int e = xsuper[s + 1];
        const int* R = ir + jc[f];
        const int len = jc[f + 1] - jc[f];
        if (len < e - f) return false;
        for (int t = 0; t < e - f; ++t)
            if (R[t] != f + t) return false;
        for (int k = e - f; k < len; ++k)
            if (R[k] <= R[k - 1]) return false;
        if (R[len - 1] >= n) return false;
        for (int c = f + 1; c < e; ++c) {
            const int t = c - f;
            if (jc[c + 1] - jc[c] != len - t) return false;
            if (std::memcmp(ir + jc[c], R + t, static_cast<std::size_t>(len - t) * sizeof(int)) != 0)
                return false;
        }
    }
    return true;
}

// Which check fails, for a pattern layoutSound refused.
const char* diagnose(int n, const int* jc, const int* ir, std::int64_t nzmax) {
    if (jc[0] != 0) return kFactorCorrupt;
    for (int j = 0; j < n; ++j)
        if (jc[j + 1] < jc[j]) return kFactorCorrupt;
    if (jc[n] > nzmax) return kFactorCorrupt;
    for (int k = 0; k < jc[n]; ++k)
        if (ir[k] < 0 || ir[k] >= n) return kFactorCorrupt;
    for (int j = 0; j < n; ++j) {
        if (jc[j + 1] == jc[j] || ir[jc[j]] != j) return kOrder;
        for (int p = jc[j] + 1; p < jc[j + 1]; ++p)
            if (ir[p] <= ir[p - 1]) return kOrder;
    }
    return kTrapezoid;
}

// Nesting: the rows of R(u) below u lie in R(p), p the supernode of the
// first of them.  By induction over u from the last supernode down this
// gives the property the update scheme needs: the rows of R(u) from any row
// in a supernode s on all belong to R(s).
bool nested(const int* jc, const int* ir, const int* xsuper, int nsuper, const int* colsuper) {
    for (int u = 0; u < nsuper; ++u) {
        const int f = xsuper[u];
        const int w = xsuper[u + 1] - f;
        const int m = jc[f + 1] - jc[f];
        if (m == w) continue;
        const int* R = ir + jc[f];
        const int p = colsuper[R[w]];
        const int* Rp = ir + jc[xsuper[p]];
        const int mp = jc[xsuper[p] + 1] - jc[xsuper[p]];
        // Both lists ascend: advance through R(p) once.
        int q = 0;
        for (int k = w; k < m; ++k) {
            while (q < mp && Rp[q] < R[k]) ++q;
            if (q == mp || Rp[q] != R[k]) return false;
        }
    }
    return true;
}

}  // namespace

const char* factorLayoutFault(int n, const int* jc, const int* ir, std::int64_t nzmax, const int* xsuper,
                              int nsuper, int* colsuper, bool nest) {
    if (!layoutSound(n, jc, ir, nzmax, xsuper, nsuper)) return diagnose(n, jc, ir, nzmax);
    for (int s = 0; s < nsuper; ++s)
        for (int j = xsuper[s]; j < xsuper[s + 1]; ++j) colsuper[j] = s;
    if (nest && !nested(jc, ir, xsuper, nsuper, colsuper)) return kNesting;
    return nullptr;
}

}  // namespace ldlentry
