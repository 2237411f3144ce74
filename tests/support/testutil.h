// testutil.h: small helpers shared by the C++ test suites: module access
// through the loader, sparse test matrices, dense references.
#ifndef LDLBOX_TESTS_TESTUTIL_H
#define LDLBOX_TESTS_TESTUTIL_H

#include <cmath>
#include <cstdio>
#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "hostapi.h"

namespace ldltest {

// The module of that name from the build tree, loaded once per program.
inline const ldlbox::Module& module(const std::string& name) {
    static std::map<std::string, std::unique_ptr<ldlbox::Module>> loaded;
    auto& m = loaded[name];
    if (!m) m.reset(new ldlbox::Module(ldlbox::modulePath(name)));
    return *m;
}

// Text after an Octave-style "name: " prefix is what the tests compare; the
// adapter delivers the bare text.
inline ldlbox::CallResult call(const std::string& name, int nlhs, const std::vector<ldlbox::Array>& args) {
    return module(name).call(nlhs, args);
}

// A sparse matrix in compressed columns (0-based), values optional.
struct Csc {
    int m = 0, n = 0;
    std::vector<int> jc, ir;
    std::vector<double> pr;
    ldlbox::Array array() const { return ldlbox::Array::sparse(m, n, jc, ir, pr); }
    int nnz() const { return jc.empty() ? 0 : jc.back(); }
};

// From triplets; duplicates are summed, rows sorted within each column.
inline Csc fromTriplets(int m, int n, const std::vector<int>& r, const std::vector<int>& c,
                        const std::vector<double>& v) {
    std::vector<std::map<int, double>> cols(static_cast<std::size_t>(n));
    for (std::size_t k = 0; k < r.size(); ++k) cols[c[k]][r[k]] += v.empty() ? 1.0 : v[k];
    Csc a;
    a.m = m;
    a.n = n;
    a.jc.push_back(0);
    for (int j = 0; j < n; ++j) {
        for (auto& e : cols[j]) {
            a.ir.push_back(e.first);
            a.pr.push_back(e.second);
        }
        a.jc.push_back(static_cast<int>(a.ir.size()));
    }
    return a;
}

// 2-D Laplacian (5-point) on a k-by-k grid, both triangles, order k*k.
inline Csc laplacian2d(int k) {
    std::vector<int> r, c;
    std::vector<double> v;
    auto id = [k](int i, int j) { return i * k + j; };
    for (int i = 0; i < k; ++i)
        for (int j = 0; j < k; ++j) {
            int p = id(i, j);
            r.push_back(p); c.push_back(p); v.push_back(4.0);
            if (i > 0) { r.push_back(id(i - 1, j)); c.push_back(p); v.push_back(-1.0); }
            if (i + 1 < k) { r.push_back(id(i + 1, j)); c.push_back(p); v.push_back(-1.0); }
            if (j > 0) { r.push_back(id(i, j - 1)); c.push_back(p); v.push_back(-1.0); }
            if (j + 1 < k) { r.push_back(id(i, j + 1)); c.push_back(p); v.push_back(-1.0); }
        }
    return fromTriplets(k * k, k * k, r, c, v);
}

// Random symmetric matrix with both triangles stored: each off-diagonal pair
// present with probability density, values uniform in [-1, 1]; the diagonal
// is set to diagShift + sum of |off-diagonals| of its column when
// diagShift >= 0 (diagonally dominant), or left out when diagShift < 0.
inline Csc randomSymmetric(int n, double density, unsigned seed, double diagShift = 1.0) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> u(0.0, 1.0), val(-1.0, 1.0);
    std::vector<int> r, c;
    std::vector<double> v;
    std::vector<double> rowsum(static_cast<std::size_t>(n), 0.0);
    for (int j = 0; j < n; ++j)
        for (int i = j + 1; i < n; ++i)
            if (u(gen) < density) {
                double x = val(gen);
                r.push_back(i); c.push_back(j); v.push_back(x);
                r.push_back(j); c.push_back(i); v.push_back(x);
                rowsum[i] += std::fabs(x);
                rowsum[j] += std::fabs(x);
            }
    if (diagShift >= 0)
        for (int j = 0; j < n; ++j) {
            r.push_back(j); c.push_back(j); v.push_back(diagShift + rowsum[j]);
        }
    return fromTriplets(n, n, r, c, v);
}

// Dense column-major copy of a Csc.
inline std::vector<double> dense(const Csc& a) {
    std::vector<double> d(static_cast<std::size_t>(a.m) * a.n, 0.0);
    for (int j = 0; j < a.n; ++j)
        for (int k = a.jc[j]; k < a.jc[j + 1]; ++k)
            d[static_cast<std::size_t>(j) * a.m + a.ir[k]] += a.pr.empty() ? 1.0 : a.pr[k];
    return d;
}

// Path to one of the shared real test matrices.
inline std::string sharedMatrix(const std::string& name) {
    return std::string(LDLBOX_SHARED_MATRICES) + "/" + name;
}

// True when the shared real test matrices sit beside the project (they do
// in CI; a clone elsewhere has none, and tests that need them skip).
inline bool haveSharedMatrices() {
    std::FILE* f = std::fopen(sharedMatrix("bcsstk20.mtx").c_str(), "r");
    if (f) std::fclose(f);
    return f != nullptr;
}

}  // namespace ldltest

#endif
