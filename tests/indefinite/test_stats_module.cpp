// The ldlstats module through the loader, the way the command-line program
// and other C++ hosts reach it: the field layout of its result, the inertia
// of a KKT system of known inertia, a singular matrix, and the refusal of
// factor arrays that do not belong to the order given.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "hostapi.h"
#include "testutil.h"

using ldlbox::Array;

namespace {

// [H B'; B 0] with H the 2-D Laplacian of a k x k grid (positive definite)
// and B = [I I 0...] of full row rank m: inertia (k*k, m, 0).
ldltest::Csc gridKkt(int k, int m) {
    const ldltest::Csc h = ldltest::laplacian2d(k);
    const int nh = k * k;
    std::vector<int> r, c;
    std::vector<double> v;
    for (int j = 0; j < nh; ++j)
        for (int p = h.colptr[j]; p < h.colptr[j + 1]; ++p) {
            r.push_back(h.rowind[p]);
            c.push_back(j);
            v.push_back(h.values[p]);
        }
    for (int i = 0; i < m; ++i)
        for (int col : {i, i + m}) {
            r.push_back(nh + i); c.push_back(col); v.push_back(1.0);
            r.push_back(col); c.push_back(nh + i); v.push_back(1.0);
        }
    return ldltest::fromTriplets(nh + m, nh + m, r, c, v);
}

struct Factorization {
    Array keep, a, iw;
    double status = 0;
};

Factorization factorize(const ldltest::Csc& m) {
    Factorization f;
    const Array A = ldltest::hostArray(m);
    int ne = 0;
    for (int j = 0; j < m.n; ++j)
        for (int p = m.colptr[j]; p < m.colptr[j + 1]; ++p) ne += m.rowind[p] >= j;
    ldlbox::CallResult an = ldltest::call("ldlanalyse", 4, {Array::scalar(ne), A});
    EXPECT_TRUE(an.ok) << an.error;
    f.keep = an.outputs[0];
    // The forecasts after a clean analysis, else the least lengths accepted
    // (ldlnumeric enlarges them as needed).
    const std::vector<double> details = an.outputs[3].values();
    const bool forecast = an.outputs[2].scalarValue() == 0 && details.size() >= 2;
    const double la = forecast ? details[0] : 2.0 * ne, liw = forecast ? details[1] : 2.0 * ne;
    Array lsymb = Array::structure(
        {{"keep", an.outputs[0]}, {"Jcn", an.outputs[1]}, {"La", Array::scalar(la)}, {"Liw", Array::scalar(liw)}});
    ldlbox::CallResult nf = ldltest::call("ldlnumeric", 4, {A, lsymb});
    EXPECT_TRUE(nf.ok) << nf.error;
    f.a = nf.outputs[0];
    f.iw = nf.outputs[1];
    f.status = nf.outputs[2].scalarValue();
    return f;
}

double field(const Array& s, const char* name) { return s.field(name).scalarValue(); }

}  // namespace

TEST(LdlstatsModule, KktInertiaAndFieldLayout) {
    const int k = 12, m = 40, n = k * k + m;
    const Factorization f = factorize(gridKkt(k, m));
    ASSERT_EQ(f.status, 0);
    ldlbox::CallResult r = ldltest::call("ldlstats", 1, {f.a, f.iw, Array::scalar(n), f.keep});
    ASSERT_TRUE(r.ok) << r.error;
    const Array& s = r.outputs[0];
    const std::vector<std::string> names = {"blocks", "pivots_1x1", "pivots_2x2", "pivots_tile", "pivots_oxo",
                                            "eliminated", "uneliminated", "positive", "negative", "largest_front",
                                            "delayed", "factor_reals", "factor_integers", "pivot",
                                            "pivot_position", "pair_position"};
    EXPECT_EQ(s.fieldNames(), names);
    EXPECT_EQ(field(s, "positive"), k * k);
    EXPECT_EQ(field(s, "negative"), m);
    EXPECT_EQ(field(s, "uneliminated"), 0);
    EXPECT_EQ(field(s, "pivots_1x1") + 2 * (field(s, "pivots_2x2") + field(s, "pivots_tile") + field(s, "pivots_oxo")), n);
    EXPECT_GT(field(s, "pivots_tile") + field(s, "pivots_oxo") + field(s, "pivots_2x2"), 0);
    EXPECT_LE(field(s, "factor_reals"), static_cast<double>(f.a.numel()));
    const std::vector<double> pivot = s.field("pivot").values();
    ASSERT_EQ(pivot.size(), static_cast<std::size_t>(n));
    int negative = 0;
    for (double d : pivot) {
        EXPECT_TRUE(std::isfinite(d) && d != 0.0);
        negative += d < 0;
    }
    EXPECT_EQ(negative, m);
    // A 1x1 pivot's position holds its D^-1 entry; the positions of a 2x2
    // pivot give an inverse block whose eigenvalues are 1 / its pivots.
    const std::vector<double> where = s.field("pivot_position").values();
    const std::vector<double> pairAt = s.field("pair_position").values();
    const std::vector<double> a = f.a.values();
    auto at = [&](double pos) { return a.at(static_cast<std::size_t>(pos) - 1); };
    int ones = 0, firsts = 0;
    for (int v = 0; v < n; ++v) {
        ASSERT_GT(where[v], 0);
        if (pairAt[v] == 0) {
            ++ones;
            EXPECT_DOUBLE_EQ(at(where[v]), 1.0 / pivot[v]);
        } else if (pairAt[v] > 0) {
            ++firsts;
            int u = 0;
            while (u < n && pairAt[u] != -pairAt[v]) ++u;
            ASSERT_LT(u, n);
            const double p = at(where[v]), r = at(where[u]), e = at(pairAt[v]);
            // trace and determinant of the inverse block against the pivots
            EXPECT_NEAR(p + r, 1.0 / pivot[v] + 1.0 / pivot[u], 1e-12 * (std::fabs(p) + std::fabs(r) + std::fabs(e)));
            EXPECT_NEAR(p * r - e * e, 1.0 / (pivot[v] * pivot[u]), 1e-10 * (p * p + r * r + e * e));
        }
    }
    EXPECT_EQ(ones, field(s, "pivots_1x1"));
    EXPECT_EQ(firsts, field(s, "pivots_2x2") + field(s, "pivots_tile") + field(s, "pivots_oxo"));
    // Without keep: the same figures, no delayed count.
    ldlbox::CallResult r0 = ldltest::call("ldlstats", 1, {f.a, f.iw, Array::scalar(n)});
    ASSERT_TRUE(r0.ok) << r0.error;
    EXPECT_EQ(field(r0.outputs[0], "positive"), k * k);
    EXPECT_EQ(field(r0.outputs[0], "delayed"), 0);
}

TEST(LdlstatsModule, SingularAndRefused) {
    // Variable 2 of three has no entries: it stays uneliminated.
    const ldltest::Csc z = ldltest::fromTriplets(3, 3, {0, 2, 0, 2}, {0, 0, 2, 2}, {2, 1, 1, 3});
    const Factorization f = factorize(z);
    ASSERT_EQ(f.status, 4);
    ldlbox::CallResult r = ldltest::call("ldlstats", 1, {f.a, f.iw, Array::scalar(3)});
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(field(r.outputs[0], "uneliminated"), 1);
    EXPECT_EQ(field(r.outputs[0], "positive"), 2);
    EXPECT_EQ(r.outputs[0].field("pivot").values().at(1), 0.0);

    struct Row {
        std::vector<Array> args;
        int nlhs;
        const char* text;
    };
    const std::vector<Row> rows = {
        {{f.a, f.iw}, 1, "ldlstats requires at least 3 input arguments"},
        {{f.a, f.iw, Array::scalar(3)}, 2, "ldlstats produces 1 output argument"},
        {{f.a, f.iw, Array::scalar(-1)}, 1, "ldlstats: n must be a non-negative integer"},
        {{f.a, f.iw, Array::scalar(3), Array::column({1, 2})}, 1,
         "ldlstats: keep must have 5n+ne+2 entries (n the order, ne >= 1)"},
        {{f.a, f.iw, Array::scalar(0)}, 1, "ldlstats: iw has more blocks than the order n"},
        {{Array::column({}), f.iw, Array::scalar(3)}, 1, "ldlstats: iw(1..3) are not a valid factor header for a"},
    };
    for (const Row& row : rows) {
        ldlbox::CallResult e = ldltest::call("ldlstats", row.nlhs, row.args);
        EXPECT_FALSE(e.ok) << row.text;
        EXPECT_NE(e.error.find(row.text), std::string::npos) << e.error;
    }
}
