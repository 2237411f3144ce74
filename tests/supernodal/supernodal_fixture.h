// supernodal_fixture.h: fixtures of the numeric factorization tests: a brute-force
// supernodal symbolic factorization, a direct driver of spchol and the
// dense rebuild of L*D*L'.
#ifndef LDLBOX_TESTS_SUPERNODAL_FIXTURE_H
#define LDLBOX_TESTS_SUPERNODAL_FIXTURE_H

#include <algorithm>
#include <cmath>
#include <vector>

#include "blkldl.h"
#include "testutil.h"

namespace ldltest {

// A supernodal factor pattern, 0-based.
struct SnPattern {
    int n = 0;
    std::vector<int> xsuper;  // nsuper+1 entries
    std::vector<int> colptr, rowind;  // its columns, rows ascending
    int nsuper() const { return static_cast<int>(xsuper.size()) - 1; }
};

// Cholesky pattern of the symmetric pattern of a (identity order) by dense
// symbolic elimination, grouped into fundamental supernodes of at most
// maxWidth columns (0: no limit).  Splitting a supernode keeps the
// supernodal nesting, so every width limit gives a valid pattern.
inline SnPattern symbolicDense(const Csc& a, int maxWidth = 0) {
    const int n = a.n;
    std::vector<std::vector<char>> s(static_cast<std::size_t>(n), std::vector<char>(static_cast<std::size_t>(n), 0));
    for (int j = 0; j < n; ++j) {
        s[j][j] = 1;
        for (int k = a.colptr[j]; k < a.colptr[j + 1]; ++k) {
            int i = a.rowind[k];
            if (i > j) s[j][i] = 1; else if (i < j) s[i][j] = 1;
        }
    }
    // s[j][i] (i >= j): row i present in column j.
    for (int j = 0; j < n; ++j) {
        int p = -1;
        for (int i = j + 1; i < n; ++i) if (s[j][i]) { p = i; break; }
        if (p < 0) continue;
        for (int i = p + 1; i < n; ++i) if (s[j][i]) s[p][i] = 1;
    }
    SnPattern L;
    L.n = n;
    L.colptr.push_back(0);
    for (int j = 0; j < n; ++j) {
        for (int i = j; i < n; ++i) if (s[j][i]) L.rowind.push_back(i);
        L.colptr.push_back(static_cast<int>(L.rowind.size()));
    }
    L.xsuper.push_back(0);
    for (int j = 1; j < n; ++j) {
        // j joins the supernode of j-1 when column j is column j-1 minus j-1.
        bool join = L.colptr[j] - L.colptr[j - 1] == L.colptr[j + 1] - L.colptr[j] + 1 &&
                    std::equal(L.rowind.begin() + L.colptr[j], L.rowind.begin() + L.colptr[j + 1], L.rowind.begin() + L.colptr[j - 1] + 1);
        if (join && maxWidth > 0 && j - L.xsuper.back() >= maxWidth) join = false;
        if (!join) L.xsuper.push_back(j);
    }
    if (n > 0) L.xsuper.push_back(n); else L.xsuper.assign(1, 0);
    return L;
}

// Symmetric permutation B = A(perm, perm) (perm 0-based).
inline Csc permuted(const Csc& a, const std::vector<int>& perm) {
    std::vector<int> inv(perm.size());
    for (std::size_t k = 0; k < perm.size(); ++k) inv[perm[k]] = static_cast<int>(k);
    std::vector<int> r, c;
    std::vector<double> v;
    for (int j = 0; j < a.n; ++j)
        for (int k = a.colptr[j]; k < a.colptr[j + 1]; ++k) {
            r.push_back(inv[a.rowind[k]]); c.push_back(inv[j]); v.push_back(a.values[k]);
        }
    return fromTriplets(a.m, a.n, r, c, v);
}

// What spchol returned and left: status, factor values, D, pivot floors,
// the skipped columns and those whose pivots were raised.
struct Result {
    int status = 0;                 // spchol's result
    std::vector<double> values, d, pivfloor;  // factor values on the pattern, D, pivot floors
    std::vector<int> skip, raise;
};

// Runs spchol on the lower triangle of a (identity order) in pattern L.
// ref: reference magnitudes (empty: the diagonal).
inline Result factor(const Csc& a, const SnPattern& L, int tmpsiz, double canceltol = 1e-15,
                     double maxu = 5e5, double abstol = 1e-20, std::vector<double> ref = {}) {
    const int n = L.n, ns = L.nsuper();
    Result r;
    r.values.assign(L.rowind.size(), 0.0);
    std::vector<double> dense = ldltest::dense(a);
    for (int j = 0; j < n; ++j)
        for (int k = L.colptr[j]; k < L.colptr[j + 1]; ++k) r.values[k] = dense[static_cast<std::size_t>(j) * n + L.rowind[k]];
    if (ref.empty())
        for (int j = 0; j < n; ++j) ref.push_back(r.values[L.colptr[j]]);
    r.pivfloor = ref;
    r.pivfloor.resize(std::max(n, 1));
    std::vector<int> colsuper(std::max(n, 1)), xrowlist(ns + 1), rowlist = L.rowind, skip(std::max(n, 1));
    rowlist.resize(std::max<std::size_t>(rowlist.size(), 1));
    const int iwsize = std::max(2 * (n + ns), 1);
    std::vector<int> iwork(iwsize);
    std::vector<double> buf(std::max(tmpsiz, 1));
    r.d.assign(std::max(n, 1), -7.0);
    int nraise = -1;
    r.status = spchol(n, ns, L.xsuper.data(), colsuper.data(), xrowlist.data(), rowlist.data(), abstol,
                      canceltol, maxu, r.pivfloor.data(), L.colptr.data(), r.values.data(), r.d.data(), skip.data(),
                      &nraise, iwsize, iwork.data(), tmpsiz, buf.data());
    r.d.resize(n);
    if (r.status >= 0) {
        r.skip.assign(skip.begin(), skip.begin() + r.status);
        r.raise.assign(iwork.begin(), iwork.begin() + nraise);
    }
    return r;
}

// Dense L*D*L' (column-major n x n) from a factor on pattern L whose
// skipped columns are treated as unit columns (they carry d = 0).
inline std::vector<double> rebuild(const SnPattern& L, const std::vector<double>& pr, const std::vector<double>& d) {
    const int n = L.n;
    std::vector<double> Ld(static_cast<std::size_t>(n) * n, 0.0), out(static_cast<std::size_t>(n) * n, 0.0);
    for (int j = 0; j < n; ++j)
        for (int k = L.colptr[j]; k < L.colptr[j + 1]; ++k)
            Ld[static_cast<std::size_t>(j) * n + L.rowind[k]] = (k == L.colptr[j]) ? 1.0 : pr[k];
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            double s = 0.0;
            for (int k = 0; k <= std::min(i, j); ++k)
                s += Ld[static_cast<std::size_t>(k) * n + i] * d[k] * Ld[static_cast<std::size_t>(k) * n + j];
            out[static_cast<std::size_t>(j) * n + i] = s;
        }
    return out;
}

// Largest |x - y|, and largest |x|.
inline double maxAbsDiff(const std::vector<double>& x, const std::vector<double>& y) {
    double m = 0.0;
    for (std::size_t k = 0; k < x.size(); ++k) m = std::max(m, std::fabs(x[k] - y[k]));
    return m;
}

inline double maxAbs(const std::vector<double>& x) {
    double m = 0.0;
    for (double v : x) m = std::max(m, std::fabs(v));
    return m;
}

}  // namespace ldltest

#endif
