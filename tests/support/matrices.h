// matrices.h: the sparse matrix type of the C++ tests and the matrices they
// are built from.  The type, the triplet builder and the structured
// matrices are those of the Matrix Market reader and the generators the
// command-line tool and the benchmarks use (tools/matrixmarket.h,
// tools/matgen.h); the random families are seeded and deterministic.
//
// Convention for patterns: graph() takes 0-based undirected edges and says
// explicitly whether the diagonal is stored; every area fixture uses it.
#ifndef LDLBOX_TESTS_MATRICES_H
#define LDLBOX_TESTS_MATRICES_H

#include <algorithm>
#include <cmath>
#include <random>
#include <utility>
#include <vector>

#include "chains.h"
#include "hostapi.h"
#include "matgen.h"
#include "matrixmarket.h"

namespace ldltest {

// The sparse matrix of the tests is the one the reader and the generators
// produce (compressed columns, 0-based; an empty `values` is a pattern).
using Csc = ldlmm::CscMatrix;

// The host sparse array holding a (a pattern: every value 1).
inline ldlbox::Array hostArray(const Csc& a) {
    return ldlbox::Array::sparse(a.m, a.n, a.colptr, a.rowind, a.values);
}

// From 0-based triplets (v empty: every value 1); duplicates are summed,
// rows sorted within each column.
using ldlmm::fromTriplets;

// Whether graph() stores the diagonal.
enum class Diagonal { stored, absent };

// Symmetric pattern of order n from undirected 0-based edges (i, j), both
// triangles, with or without the diagonal.
inline Csc graph(int n, const std::vector<std::pair<int, int>>& edges, Diagonal d) {
    std::vector<int> r, c;
    for (auto& e : edges) {
        r.push_back(e.first); c.push_back(e.second);
        r.push_back(e.second); c.push_back(e.first);
    }
    if (d == Diagonal::stored)
        for (int i = 0; i < n; ++i) { r.push_back(i); c.push_back(i); }
    return fromTriplets(n, n, r, c, {});
}

// Named patterns on nodes 0..n-1: the path 0-1-...-(n-1), the complete
// graph, and the star with every other node joined to `hub`.
inline Csc path(int n, Diagonal d) {
    std::vector<std::pair<int, int>> e;
    for (int i = 0; i + 1 < n; ++i) e.push_back({i, i + 1});
    return graph(n, e, d);
}
inline Csc complete(int n, Diagonal d) {
    std::vector<std::pair<int, int>> e;
    for (int i = 0; i < n; ++i)
        for (int j = i + 1; j < n; ++j) e.push_back({i, j});
    return graph(n, e, d);
}
inline Csc star(int n, int hub, Diagonal d) {
    std::vector<std::pair<int, int>> e;
    for (int i = 0; i < n; ++i)
        if (i != hub) e.push_back({hub, i});
    return graph(n, e, d);
}

// 2-D Laplacian (5-point) on a k-by-k grid, both triangles, order k*k.
using ldlmm::laplacian2d;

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

// Random saddle-point matrix [H B'; B 0] of order nh + nc: H tridiagonal
// positive definite (diagonal 4 + uniform [0, 1), off-diagonal -1), B =
// [I R] with its columns shuffled and R of density 0.08 in (-1, 1), so B
// has full row rank and the inertia is (nh, nc, 0).
inline Csc kkt(int nh, int nc, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> u(0.0, 1.0), v(-1.0, 1.0);
    std::vector<int> r, c, perm(static_cast<std::size_t>(nh));
    std::vector<double> x;
    for (int i = 0; i < nh; ++i) perm[i] = i;
    std::shuffle(perm.begin(), perm.end(), gen);
    auto add = [&](int i, int j, double y) {
        r.push_back(i); c.push_back(j); x.push_back(y);
        if (i != j) { r.push_back(j); c.push_back(i); x.push_back(y); }
    };
    for (int i = 0; i < nh; ++i) {
        add(i, i, 4.0 + u(gen));
        if (i + 1 < nh) add(i + 1, i, -1.0);
    }
    for (int k = 0; k < nc; ++k) {
        add(nh + k, perm[k], 1.0);
        for (int j = nc; j < nh; ++j)
            if (u(gen) < 0.08) add(nh + k, perm[j], v(gen));
    }
    return fromTriplets(nh + nc, nh + nc, r, c, x);
}

// The same matrix with the row indices of every column in random order
// (kernels must accept any storage order); values are not moved along.
inline Csc shuffled(Csc a, unsigned seed) {
    std::mt19937 gen(seed);
    for (int j = 0; j < a.n; ++j) std::shuffle(a.rowind.begin() + a.colptr[j], a.rowind.begin() + a.colptr[j + 1], gen);
    return a;
}

// Stored entries of a on or below the diagonal (the chain drivers' count).
using ldlchain::lowerCount;

// n values uniform in [-1, 1), seeded.
inline std::vector<double> randomVector(int n, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<double> b(static_cast<std::size_t>(n));
    for (double& x : b) x = u(gen);
    return b;
}

// Dense column-major copy of a Csc.
inline std::vector<double> dense(const Csc& a) {
    std::vector<double> d(static_cast<std::size_t>(a.m) * a.n, 0.0);
    for (int j = 0; j < a.n; ++j)
        for (int k = a.colptr[j]; k < a.colptr[j + 1]; ++k)
            d[static_cast<std::size_t>(j) * a.m + a.rowind[k]] += a.values.empty() ? 1.0 : a.values[k];
    return d;
}

}  // namespace ldltest

#endif
