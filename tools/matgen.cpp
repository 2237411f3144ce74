// matgen.cpp: laplacian2d, laplacian3d, kkt2d, normalEquations, denseSchur, ipmKkt,
// oxoCoupled and describe: deterministic generators of the tool's built-in examples and
// of the benchmark matrices.
#include "matgen.h"

#include <cmath>
#include <cstdint>
#include <sstream>

namespace ldlmm {

namespace {

// Triplet accumulator: both triangles are pushed explicitly.
struct Triplets {
    std::vector<int> r, c;
    std::vector<double> v;
    void add(int i, int j, double x) {
        r.push_back(i);
        c.push_back(j);
        v.push_back(x);
    }
    void addSym(int i, int j, double x) {
        add(i, j, x);
        if (i != j) add(j, i, x);
    }
};

// Small linear congruential generator: the same sequence on every platform.
struct Lcg {
    std::uint64_t s;
    explicit Lcg(std::uint64_t seed) : s(seed) {}
    double uniform() {  // in [0, 1)
        s = s * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<double>(s >> 11) * (1.0 / 9007199254740992.0);
    }
};

void grid2d(Triplets& t, int k) {
    auto id = [k](int i, int j) { return i * k + j; };
    for (int i = 0; i < k; ++i)
        for (int j = 0; j < k; ++j) {
            int p = id(i, j);
            t.add(p, p, 4.0);
            if (i + 1 < k) t.addSym(id(i + 1, j), p, -1.0);
            if (j + 1 < k) t.addSym(id(i, j + 1), p, -1.0);
        }
}

}  // namespace

CscMatrix laplacian2d(int k) {
    Triplets t;
    grid2d(t, k);
    return fromTriplets(k * k, k * k, t.r, t.c, t.v);
}

CscMatrix laplacian3d(int k) {
    Triplets t;
    auto id = [k](int i, int j, int l) { return (i * k + j) * k + l; };
    for (int i = 0; i < k; ++i)
        for (int j = 0; j < k; ++j)
            for (int l = 0; l < k; ++l) {
                int p = id(i, j, l);
                t.add(p, p, 6.0);
                if (i + 1 < k) t.addSym(id(i + 1, j, l), p, -1.0);
                if (j + 1 < k) t.addSym(id(i, j + 1, l), p, -1.0);
                if (l + 1 < k) t.addSym(id(i, j, l + 1), p, -1.0);
            }
    int n = k * k * k;
    return fromTriplets(n, n, t.r, t.c, t.v);
}

CscMatrix kkt2d(int k) {
    Triplets t;
    grid2d(t, k);
    const int nh = k * k, mc = nh / 2, n = nh + mc;
    for (int i = 0; i < mc; ++i) {
        int row = nh + i;
        int a = 2 * i, b = 2 * i + 1, c = (2 * i + k) % nh;
        t.addSym(row, a, 2.0);
        t.addSym(row, b, -1.0);
        if (c != a && c != b) t.addSym(row, c, 0.5);
    }
    return fromTriplets(n, n, t.r, t.c, t.v);
}

CscMatrix normalEquations(int m, int dense) {
    // Staircase A: the rows come in stages of kStage; stage t owns the 2*kStage
    // columns 2*kStage*t .. 2*kStage*(t+1)-1.  Row i of stage t holds 1 at its
    // own column 2*kStage*t + i (no other staircase row touches it, so A has
    // full row rank), two couplings among the upper half of its stage's
    // columns and two among the upper half of the next stage's.
    const int kStage = 20;
    const int stages = (m + kStage - 1) / kStage;
    const int ncols = 2 * kStage * stages;
    std::vector<std::vector<std::pair<int, double>>> col(static_cast<std::size_t>(ncols));
    for (int r = 0; r < m; ++r) {
        const int t = r / kStage, i = r % kStage, own = 2 * kStage * t;
        col[own + i].emplace_back(r, 1.0);
        col[own + kStage + (i * 7) % kStage].emplace_back(r, 0.3);
        col[own + kStage + (i * 7 + 5) % kStage].emplace_back(r, -0.3);
        if (t + 1 < stages) {
            const int next = own + 2 * kStage;
            col[next + kStage + (i * 3) % kStage].emplace_back(r, 0.2);
            col[next + kStage + (i * 3 + 11) % kStage].emplace_back(r, -0.2);
        }
    }
    // Dense rows: every 7th column (0.1 each; at most `dense` such entries per
    // column keep the identity part dominant).
    for (int r = 0; r < dense && r < m; ++r)
        for (int c = 0; c < ncols; c += 7) col[c].emplace_back(r, 0.1);
    Lcg rng(20261221);
    Triplets t;
    for (int c = 0; c < ncols; ++c) {
        double d = std::pow(10.0, -6.0 + 12.0 * rng.uniform());
        for (const auto& x : col[c])
            for (const auto& y : col[c]) t.add(x.first, y.first, (x.second * y.second) * d);  // same bits for (i,j) and (j,i)
    }
    return fromTriplets(m, m, t.r, t.c, t.v);
}

CscMatrix ipmKkt(int m) { return ipmKkt(m, 0); }

CscMatrix ipmKkt(int m, int dense) {
    const int nc = 2 * m, n = nc + m + dense;
    Lcg rng(20261222);
    std::vector<std::vector<std::pair<int, double>>> rows(static_cast<std::size_t>(m));
    for (int i = 0; i < m; ++i) {
        auto& r = rows[i];
        if (i >= 2 && i % 25 == 0) {
            // Dependent row: the sum of the two rows before it.
            std::vector<double> dense(static_cast<std::size_t>(nc), 0.0);
            std::vector<int> cols;
            for (int q = i - 2; q < i; ++q)
                for (const auto& e : rows[q]) {
                    if (dense[e.first] == 0.0) cols.push_back(e.first);
                    dense[e.first] += e.second;
                }
            for (int c : cols)
                if (dense[c] != 0.0) r.emplace_back(c, dense[c]);
            continue;
        }
        r.emplace_back(i, 1.0);
        r.emplace_back(m + i, 0.5 + rng.uniform());
        const int c1 = (i + 1 + static_cast<int>(8 * rng.uniform())) % nc;
        const int c2 = m + (i + 1 + static_cast<int>(16 * rng.uniform())) % m;
        const double v1 = 2 * rng.uniform() - 1, v2 = 2 * rng.uniform() - 1;
        if (c1 != i && c1 != m + i) r.emplace_back(c1, v1);
        if (c2 != i && c2 != m + i && c2 != c1) r.emplace_back(c2, v2);
    }
    Triplets t;
    for (int j = 0; j < nc; ++j) {
        const double d = std::pow(10.0, -10.0 + 20.0 * rng.uniform());
        t.add(j, j, -1.0 / d);
    }
    for (int i = 0; i < m; ++i)
        for (const auto& e : rows[i]) t.addSym(nc + i, e.first, e.second);
    for (int q = 0; q < dense; ++q)
        for (int j = q % 3; j < nc; j += 3) t.addSym(nc + m + q, j, 0.1 + 0.01 * ((7 * j + q) % 13));
    return fromTriplets(n, n, t.r, t.c, t.v);
}

CscMatrix oxoCoupled(int k, double coupling) {
    Triplets t;
    grid2d(t, k);
    const int nw = k * k;
    for (int p = 0; p < nw; ++p) {
        const int u = nw + 2 * p, v = u + 1;
        const int right = (p % k) + 1 < k ? p + 1 : p;
        t.addSym(v, u, coupling);
        t.addSym(u, p, 1.0);
        t.addSym(v, right, 1.0);
    }
    return fromTriplets(3 * nw, 3 * nw, t.r, t.c, t.v);
}

CscMatrix denseSchur(int n) {
    CscMatrix a;
    a.m = a.n = n;
    a.colptr.assign(static_cast<std::size_t>(n) + 1, 0);
    a.rowind.reserve(static_cast<std::size_t>(n) * n);
    a.values.reserve(static_cast<std::size_t>(n) * n);
    const double diag = 4.0 + 2.0 * std::log(static_cast<double>(n > 1 ? n : 2));
    for (int j = 0; j < n; ++j) {
        for (int i = 0; i < n; ++i) {
            a.rowind.push_back(i);
            a.values.push_back(i == j ? diag : 1.0 / (1.0 + std::abs(i - j)));
        }
        a.colptr[j + 1] = static_cast<int>(a.rowind.size());
    }
    return a;
}

std::string describe(const CscMatrix& a) {
    std::ostringstream s;
    s << "n = " << a.n << ", nnz = " << a.nnz();
    return s.str();
}

}  // namespace ldlmm
