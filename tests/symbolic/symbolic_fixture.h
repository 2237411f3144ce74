// symbolic_fixture.h: fixtures and oracles of the symbolic factorization tests.
//
// The oracle is a brute-force dense symbolic elimination: the pattern of
// X(perm, perm) is eliminated column by column on a dense boolean matrix,
// giving the factor's row sets, column counts and elimination tree without
// any of the kernels' shortcuts.
#ifndef LDLBOX_TESTS_SYMBOLIC_FIXTURE_H
#define LDLBOX_TESTS_SYMBOLIC_FIXTURE_H

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <random>
#include <utility>
#include <vector>

#include "ordering.h"
#include "symbolic.h"
#include "testutil.h"

namespace ldltest {


// Named patterns, diagonal stored.
inline Csc tridiagonal(int n) { return path(n, Diagonal::stored); }
// Arrow: node `hub` (numbered 1..n, as the kernels' results are) joined to
// every other node.
inline Csc arrow(int n, int hub) { return star(n, hub - 1, Diagonal::stored); }
inline Csc full(int n) { return complete(n, Diagonal::stored); }

// The adjacency structure of a pattern, through the project's getadj.
struct Adj {
    int n = 0;
    std::vector<int> ptr, ind;
};
inline Adj adjacency(const Csc& a) {
    Adj g;
    g.n = a.n;
    g.ptr.assign(static_cast<std::size_t>(a.n) + 1, 0);
    g.ind.assign(static_cast<std::size_t>(std::max(a.nnz(), 1)), 0);
    getadj(g.ptr.data(), g.ind.data(), a.colptr.data(), a.rowind.data(), a.n);
    return g;
}

// The inverse of a 1-based permutation.
inline std::vector<int> inverse(const std::vector<int>& perm) {
    std::vector<int> inv(perm.size());
    for (std::size_t i = 0; i < perm.size(); ++i) inv[perm[i] - 1] = static_cast<int>(i) + 1;
    return inv;
}

// A random permutation of 1..n.
inline std::vector<int> randomPerm(int n, std::mt19937& gen) {
    std::vector<int> p = identity(n);
    std::shuffle(p.begin(), p.end(), gen);
    return p;
}

// Brute-force symbolic factorization of X(perm, perm).
struct Brute {
    std::vector<std::vector<int>> rows;  // rows[k]: 1-based rows of column k+1, increasing
    std::vector<int> colcount;           // per column, diagonal included
    std::vector<int> parent;             // elimination tree, 0 for a root
    std::int64_t nnz = 0;
};
inline Brute brute(const Csc& a, const std::vector<int>& perm) {
    const int n = a.n;
    std::vector<int> inv = inverse(perm);
    std::vector<char> b(static_cast<std::size_t>(n) * n, 0);
    auto at = [&](int i, int j) -> char& { return b[static_cast<std::size_t>(j) * n + i]; };
    for (int j = 0; j < n; ++j)
        for (int k = a.colptr[j]; k < a.colptr[j + 1]; ++k) {
            int pi = inv[a.rowind[k]] - 1, pj = inv[j] - 1;
            at(pi, pj) = at(pj, pi) = 1;
        }
    Brute r;
    r.rows.resize(static_cast<std::size_t>(n));
    r.colcount.assign(static_cast<std::size_t>(n), 0);
    r.parent.assign(static_cast<std::size_t>(n), 0);
    for (int k = 0; k < n; ++k) {
        std::vector<int> below;
        for (int i = k + 1; i < n; ++i)
            if (at(i, k)) below.push_back(i);
        for (int i : below)
            for (int j : below) at(i, j) = 1;
        r.rows[k].push_back(k + 1);
        for (int i : below) r.rows[k].push_back(i + 1);
        r.colcount[k] = static_cast<int>(r.rows[k].size());
        r.parent[k] = below.empty() ? 0 : below.front() + 1;
        r.nnz += r.colcount[k];
    }
    return r;
}

// sfinit followed by symfct on a pattern and an ordering.
struct Symbolic {
    std::vector<int> perm, invperm, colcount, colsuper, xsuper, xrowlist, rowlist, colstart;
    int nzcount = 0, subcount = 0, nsuper = 0, sfflag = 0, flag = 0;
};
inline Symbolic runSymbolic(const Csc& a, const std::vector<int>& perm0) {
    Adj g = adjacency(a);
    const int n = a.n;
    const std::size_t nz = static_cast<std::size_t>(n);
    Symbolic s;
    s.perm = perm0;
    s.invperm = inverse(perm0);
    s.colcount.assign(nz, 0);
    s.colsuper.assign(nz, 0);
    s.xsuper.assign(nz + 1, 0);
    int worklen = 7 * n + 3;
    std::vector<int> work(static_cast<std::size_t>(worklen), 0);
    sfinit(&n, g.ptr.data(), g.ind.data(), s.perm.data(), s.invperm.data(), s.colcount.data(),
           &s.nzcount, &s.subcount, &s.nsuper, s.colsuper.data(), s.xsuper.data(), &worklen,
           work.data(), &s.sfflag);
    if (s.sfflag != 0) return s;
    s.xsuper.resize(static_cast<std::size_t>(s.nsuper) + 1);
    s.xrowlist.assign(static_cast<std::size_t>(s.nsuper) + 1, 0);
    s.rowlist.assign(static_cast<std::size_t>(std::max(s.subcount, 1)), 0);
    s.colstart.assign(nz + 1, 0);
    symfct(&n, g.ptr.data(), g.ind.data(), s.perm.data(), s.invperm.data(), s.colcount.data(),
           &s.nsuper, s.xsuper.data(), s.colsuper.data(), s.xrowlist.data(), s.rowlist.data(),
           s.colstart.data(), &worklen, work.data(), &s.flag);
    s.rowlist.resize(static_cast<std::size_t>(s.subcount));
    return s;
}

}  // namespace ldltest

#endif
