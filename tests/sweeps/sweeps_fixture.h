// sweeps_fixture.h: hand-built unit lower supernodal factors and dense
// reference solves for the block solve tests.
#ifndef LDLBOX_TESTS_SWEEPS_FIXTURE_H
#define LDLBOX_TESTS_SWEEPS_FIXTURE_H

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "hostapi.h"
#include "testutil.h"

namespace ldltest {

// A unit lower factor in supernodal layout (0-based), its permutation
// (1-based, as the record holds it) and the dense copy of L with unit
// diagonal (column-major).
struct Factor {
    int n = 0;
    std::vector<int> xsuper;  // 0-based, nsuper+1 entries
    std::vector<int> colptr, rowind;
    std::vector<double> values;  // stored diagonal = diag (not 1)
    std::vector<int> perm;    // 1-based
    std::vector<double> dense;
    int nsuper() const { return static_cast<int>(xsuper.size()) - 1; }
    double at(int i, int j) const { return dense[static_cast<std::size_t>(j) * n + i]; }
};

// The shape of a drawn factor: order, widest supernode, density of the
// rows below a supernode, seed, and whether perm is the identity.
struct Shape {
    const char* name;
    int n;
    int maxWidth;    // supernode widths 1 .. maxWidth
    double density;  // chance that a row below a supernode belongs to it
    unsigned seed;
    bool identityPerm;
};

// Supernodes of random widths; each has a random set of rows below it.
// Column f+t lists the supernode's rows from position t on.  Off-diagonal
// values are uniform in [-0.4, 0.4]; the stored diagonal is `diag`.
inline Factor makeFactor(const Shape& s, double diag = 2.5) {
    std::mt19937 gen(s.seed);
    std::uniform_real_distribution<double> val(-0.4, 0.4), u(0.0, 1.0);
    Factor F;
    F.n = s.n;
    F.dense.assign(static_cast<std::size_t>(s.n) * s.n, 0.0);
    F.colptr.push_back(0);
    F.xsuper.push_back(0);
    int f = 0;
    while (f < s.n) {
        int w = 1 + static_cast<int>(gen() % static_cast<unsigned>(s.maxWidth));
        int e = std::min(s.n, f + w);
        std::vector<int> rows;
        for (int r = f; r < e; ++r) rows.push_back(r);
        for (int r = e; r < s.n; ++r)
            if (u(gen) < s.density) rows.push_back(r);
        for (int c = f; c < e; ++c) {
            for (std::size_t k = static_cast<std::size_t>(c - f); k < rows.size(); ++k) {
                F.rowind.push_back(rows[k]);
                double v = rows[k] == c ? diag : val(gen);
                F.values.push_back(v);
                F.dense[static_cast<std::size_t>(c) * s.n + rows[k]] = rows[k] == c ? 1.0 : v;
            }
            F.colptr.push_back(static_cast<int>(F.rowind.size()));
        }
        F.xsuper.push_back(e);
        f = e;
    }
    F.perm.resize(static_cast<std::size_t>(s.n));
    std::iota(F.perm.begin(), F.perm.end(), 1);
    if (!s.identityPerm) std::shuffle(F.perm.begin(), F.perm.end(), gen);
    return F;
}

// The factor record: fields L, perm, xsuper (1-based), in this order.
inline ldlbox::Array record(const Factor& F) {
    return ldlbox::Array::structure({
        {"L", ldlbox::Array::sparse(F.n, F.n, F.colptr, F.rowind, F.values)},
        {"perm", ldlbox::Array::column(toDoubles(F.perm, 0))},
        {"xsuper", ldlbox::Array::column(toDoubles(F.xsuper, 1))},
    });
}

// Dense forward solve L z = v and backward solve L' w = v (unit diagonal).
inline std::vector<double> forward(const Factor& F, std::vector<double> z) {
    for (int j = 0; j < F.n; ++j)
        for (int i = j + 1; i < F.n; ++i) z[i] -= F.at(i, j) * z[j];
    return z;
}
inline std::vector<double> backward(const Factor& F, std::vector<double> w) {
    for (int j = F.n - 1; j >= 0; --j)
        for (int i = j + 1; i < F.n; ++i) w[j] -= F.at(i, j) * w[i];
    return w;
}

// Permuted rows reached from the marked rows by the forward solve (mark
// closed under "column j lists row r"), and, for the backward solve, the
// columns whose entries reach a marked row.
inline std::vector<char> forwardReach(const Factor& F, std::vector<char> mark) {
    for (int j = 0; j < F.n; ++j)
        if (mark[j])
            for (int p = F.colptr[j]; p < F.colptr[j + 1]; ++p) mark[F.rowind[p]] = 1;
    return mark;
}
inline std::vector<char> backwardReach(const Factor& F, std::vector<char> mark) {
    for (int j = F.n - 1; j >= 0; --j)
        for (int p = F.colptr[j] + 1; p < F.colptr[j + 1] && !mark[j]; ++p)
            if (mark[F.rowind[p]]) mark[j] = 1;
    return mark;
}

// An n-row sparse host array with one column per entry of rows (row
// indices 0-based, ascending); values from vals, or 1.0 when vals is empty.
inline ldlbox::Array colPattern(int n, const std::vector<std::vector<int>>& rows,
                                const std::vector<std::vector<double>>& vals = {}) {
    std::vector<int> jc = {0}, ir;
    std::vector<double> pr;
    for (std::size_t k = 0; k < rows.size(); ++k) {
        for (std::size_t p = 0; p < rows[k].size(); ++p) {
            ir.push_back(rows[k][p]);
            pr.push_back(vals.empty() ? 1.0 : vals[k][p]);
        }
        jc.push_back(static_cast<int>(ir.size()));
    }
    return ldlbox::Array::sparse(n, static_cast<int>(rows.size()), jc, ir, pr);
}

}  // namespace ldltest

#endif
