// ordering_fixture.h: graphs, a driver for the ordering kernels and an
// independent fill count shared by the ordering tests.
#ifndef LDLBOX_TESTS_ORDERING_FIXTURE_H
#define LDLBOX_TESTS_ORDERING_FIXTURE_H

#include <algorithm>
#include <climits>
#include <cstdint>
#include <random>
#include <vector>

#include "ordering.h"
#include "testutil.h"

namespace ldltest {


// Named graphs, nodes 0..n-1; only arrow stores the diagonal.

inline Csc path(int n) { return path(n, Diagonal::absent); }
inline Csc complete(int n) { return complete(n, Diagonal::absent); }
// Node 0 joined to every other node.
inline Csc arrow(int n) { return star(n, 0, Diagonal::stored); }

// rows-by-cols grid, node r*cols + c, joined to its four neighbours.
inline Csc grid(int rows, int cols) {
    std::vector<std::pair<int, int>> e;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            int v = r * cols + c;
            if (c + 1 < cols) e.push_back({v, v + 1});
            if (r + 1 < rows) e.push_back({v, v + cols});
        }
    return graph(rows * cols, e, Diagonal::absent);
}

// Random symmetric pattern with its row indices shuffled inside each column
// (the ordering must cope with any storage order).
inline Csc randomPattern(int n, double density, unsigned seed, bool shuffleRows) {
    Csc a = randomSymmetric(n, density, seed, seed % 2 ? 1.0 : -1.0);
    if (shuffleRows) {
        std::mt19937 gen(seed * 7919u + 1u);
        for (int j = 0; j < n; ++j)
            std::shuffle(a.rowind.begin() + a.colptr[j], a.rowind.begin() + a.colptr[j + 1], gen);
    }
    return a;
}

// The result of one ordering run.
struct Ordering {
    std::vector<int> perm, invperm, grpsize;  // 1-based values
    int subcount = -7;
};

// Runs getadj and genmmd on a, with the given delta and mark ceiling; with
// longLists, genmmdw with the workspace for long lists the permfill module
// gives it (n + 2 nnz ints and a few more).
inline Ordering mmd(const Csc& a, int delta = 0, int maxint = kPermfillMaxint, bool longLists = false) {
    const int n = a.n;
    const std::size_t nn = static_cast<std::size_t>(n);
    std::vector<int> adjptr(nn + 1), adjind(std::max(a.nnz(), 1));
    getadj(adjptr.data(), adjind.data(), a.colptr.data(), a.rowind.data(), n);
    Ordering o;
    o.perm.assign(nn, 0);
    o.invperm.assign(nn, 0);
    o.grpsize.assign(nn, 0);
    std::vector<int> deghead(nn), chain(nn), stamp(nn);
    if (!longLists) {
        genmmd(&n, adjptr.data(), adjind.data(), o.invperm.data(), o.perm.data(), &delta,
               deghead.data(), o.grpsize.data(), chain.data(), stamp.data(), &maxint, &o.subcount);
        return o;
    }
    const long long budget = 8 + 2LL * n + 2LL * a.nnz();
    int lworklen = permfillwlen(&n, adjptr.data(), &budget);
    std::vector<int> lwork(static_cast<std::size_t>(std::max(lworklen, 1)));
    genmmdw(&n, adjptr.data(), adjind.data(), o.invperm.data(), o.perm.data(), &delta,
            deghead.data(), o.grpsize.data(), chain.data(), stamp.data(), &maxint, &lworklen,
            lwork.data(), &o.subcount);
    return o;
}

// True when p holds each of 1..p.size() once.
inline bool isPermutation1(const std::vector<int>& p) {
    std::vector<char> seen(p.size() + 1, 0);
    for (int v : p) {
        if (v < 1 || v > static_cast<int>(p.size()) || seen[v]) return false;
        seen[v] = 1;
    }
    return true;
}

// Off-diagonal count of every column of the Cholesky factor of the pattern
// under perm (1-based), by eliminating the dense graph node by node: the
// uneliminated neighbours of the k-th pivot form its column and become a
// clique.  Independent of the quotient-graph machinery.
inline std::vector<long> columnCounts(const Csc& a, const std::vector<int>& perm) {
    const int n = a.n;
    std::vector<int> pos(n);
    for (int k = 0; k < n; ++k) pos[perm[k] - 1] = k;
    std::vector<std::vector<char>> adj(n, std::vector<char>(n, 0));
    for (int j = 0; j < n; ++j)
        for (int k = a.colptr[j]; k < a.colptr[j + 1]; ++k)
            if (a.rowind[k] != j) adj[pos[a.rowind[k]]][pos[j]] = adj[pos[j]][pos[a.rowind[k]]] = 1;
    std::vector<long> count(n, 0);
    std::vector<int> nb;
    for (int k = 0; k < n; ++k) {
        nb.clear();
        for (int i = k + 1; i < n; ++i)
            if (adj[k][i]) nb.push_back(i);
        count[k] = static_cast<long>(nb.size());
        for (std::size_t x = 0; x < nb.size(); ++x)
            for (std::size_t y = x + 1; y < nb.size(); ++y)
                adj[nb[x]][nb[y]] = adj[nb[y]][nb[x]] = 1;
    }
    return count;
}

// Total off-diagonal count of the factor (the sum of columnCounts).
inline long fill(const Csc& a, const std::vector<int>& perm) {
    long s = 0;
    for (long c : columnCounts(a, perm)) s += c;
    return s;
}

}  // namespace ldltest

#endif
