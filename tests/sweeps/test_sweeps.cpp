// lsweep and ltsweep through the loader on hand-built supernodal factors,
// against dense triangular solves: dense and sparse right-hand sides,
// permutations, ignored diagonals, selective patterns.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "sweeps_fixture.h"
#include "testutil.h"

using ldlbox::Array;
using ldltest::Factor;
using ldltest::Shape;

namespace {

const Shape kShapes[] = {
    {"singletons", 30, 1, 0.15, 1, false},
    {"mixed", 40, 5, 0.2, 2, false},
    {"wide", 25, 9, 0.3, 3, false},
    {"no rows below any supernode", 20, 4, 0.0, 4, false},
    {"full lower triangle", 15, 4, 1.0, 5, false},
    {"identity permutation", 30, 6, 0.25, 6, true},
    {"one column", 1, 1, 0.0, 7, false},
};

// Fills an n by m block in column-major order, the layout col() slices. The cast comes before the
// product so that it is formed in size_t, and m = 0 gives an empty vector.
std::vector<double> randomDense(int n, int m, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<double> v(static_cast<std::size_t>(n) * m);
    for (double& x : v) x = u(gen);
    return v;
}

// Copies column k out of column-major storage: with n = 30 and k = 2 it takes elements 60 to 89.
std::vector<double> col(const std::vector<double>& a, int n, int k) {
    return std::vector<double>(a.begin() + static_cast<std::ptrdiff_t>(k) * n,
                               a.begin() + static_cast<std::ptrdiff_t>(k + 1) * n);
}

// Sparse right-hand side and result pattern built column by column.
struct SparseCols {
    int n;
    // Row indices are 0-based, and the tests list them in increasing order within a column.
    std::vector<std::vector<int>> rows;
    // Parallel to rows for a right-hand side; left empty when the object serves only as a result
    // pattern y.
    std::vector<std::vector<double>> vals;
    Array array() const { return ldltest::colPattern(n, rows, vals); }
};

// Scans the marks upward, so the row list comes out sorted and without duplicates, ready to be a
// column of y.
std::vector<int> listed(const std::vector<char>& mark) {
    std::vector<int> r;
    for (std::size_t i = 0; i < mark.size(); ++i)
        if (mark[i]) r.push_back(static_cast<int>(i));
    return r;
}

TEST(Sweeps, DenseModesMatchDenseSolves) {
    for (const Shape& s : kShapes) {
        Factor F = ldltest::makeFactor(s);
        Array rec = ldltest::record(F);
        const int n = F.n;
        // With m = 0 only the shape checks apply, because the column loop below has nothing to
        // visit.
        for (int m : {0, 1, 3}) {
            std::vector<double> b = randomDense(n, m, 100 + m);
            Array B = Array::dense(n, m, b);
            auto r = ldltest::call("lsweep", 1, {rec, B});
            ASSERT_TRUE(r.ok) << s.name << ": " << r.error;
            Array Z = r.outputs[0];
            ASSERT_FALSE(Z.isSparse());
            ASSERT_EQ(Z.rows(), n);
            ASSERT_EQ(Z.cols(), m);
            auto t = ldltest::call("ltsweep", 1, {rec, B});
            ASSERT_TRUE(t.ok) << s.name << ": " << t.error;
            Array X = t.outputs[0];
            ASSERT_EQ(X.rows(), n);
            ASSERT_EQ(X.cols(), m);
            for (int k = 0; k < m; ++k) {
                // lsweep: L z = b(perm), z in the permuted order.
                std::vector<double> pb(static_cast<std::size_t>(n));
                std::vector<double> bk = col(b, n, k);
                // Gathers b into the permuted order: if perm[0] is 4, pb[0] takes bk[3].
                for (int i = 0; i < n; ++i) pb[i] = bk[F.perm[i] - 1];
                EXPECT_LT(ldltest::relDiff(col(Z.values(), n, k), ldltest::forward(F, pb)), 1e-13)
                    << s.name << " lsweep column " << k;
                // ltsweep: x(perm(i)) = w(i), L' w = b.
                std::vector<double> w = ldltest::backward(F, bk);
                std::vector<double> x(static_cast<std::size_t>(n));
                // Scatters with the same permutation, the reverse of the gather above: if perm[0]
                // is 4, w[0] lands in x[3].
                for (int i = 0; i < n; ++i) x[F.perm[i] - 1] = w[i];
                EXPECT_LT(ldltest::relDiff(col(X.values(), n, k), x), 1e-13) << s.name << " ltsweep column " << k;
            }
        }
    }
}

TEST(Sweeps, StoredDiagonalIsIgnored) {
    // Same off-diagonal values; diagonals 1, 2.5, 0 and NaN give the same bits.
    const Shape s = {"mixed", 40, 5, 0.3, 21, false};
    // The second argument sets the stored diagonal. The shape, and with it the seed, stays the
    // same for every factor in this test, so the diagonal is the only difference between them.
    Factor unit = ldltest::makeFactor(s, 1.0);
    Array B = Array::dense(unit.n, 2, randomDense(unit.n, 2, 5));
    SparseCols bs{unit.n, {{0, 7}, {3}}, {{1.0, -2.0}, {0.5}}};
    // The patterns: all rows (satisfies both sweeps' run conditions).
    std::vector<int> all(static_cast<std::size_t>(unit.n));
    for (int i = 0; i < unit.n; ++i) all[i] = i;
    SparseCols ys{unit.n, {all, all}, {}};
    for (const char* mod : {"lsweep", "ltsweep"}) {
        auto ref = ldltest::call(mod, 1, {ldltest::record(unit), B});
        // The sparse mode gets its own reference, since its results are compared with other sparse
        // results and not with the dense ones.
        auto refS = ldltest::call(mod, 1, {ldltest::record(unit), bs.array(), ys.array()});
        ASSERT_TRUE(ref.ok && refS.ok) << ref.error << refS.error;
        // NaN is the sharpest probe: a diagonal entry used in any sum or product would turn the
        // result into NaN, while 0 would expose a division and 2.5 a plain scaling.
        for (double d : {2.5, 0.0, std::nan("")}) {
            Factor F = ldltest::makeFactor(s, d);
            auto r = ldltest::call(mod, 1, {ldltest::record(F), B});
            auto rS = ldltest::call(mod, 1, {ldltest::record(F), bs.array(), ys.array()});
            ASSERT_TRUE(r.ok && rS.ok);
            EXPECT_TRUE(r.outputs[0].sameAs(ref.outputs[0])) << mod << " diag " << d;
            EXPECT_TRUE(rS.outputs[0].sameAs(refS.outputs[0])) << mod << " sparse, diag " << d;
        }
    }
}

TEST(Sweeps, SparseForwardOnReachPatterns) {
    for (const Shape& s : kShapes) {
        Factor F = ldltest::makeFactor(s);
        const int n = F.n;
        std::vector<int> inv(static_cast<std::size_t>(n));
        // Builds the 0-based inverse: if perm[0] is 4, inv[3] is 0. It maps an original row of b
        // to its position in the permuted solution.
        for (int i = 0; i < n; ++i) inv[F.perm[i] - 1] = i;
        std::mt19937 gen(s.seed);
        // Columns: one nonzero; a few; b empty with y empty; b empty with
        // y listing an unreached supernode (all zero).
        SparseCols bs{n, {}, {}}, ys{n, {}, {}};
        std::vector<std::vector<double>> expect;
        for (int k = 0; k < 4; ++k) {
            std::vector<char> seed(static_cast<std::size_t>(n), 0);
            std::vector<double> dense(static_cast<std::size_t>(n), 0.0);
            std::vector<int> brows;
            std::vector<double> bvals;
            // Draws 1, 3, 0 and 0 nonzeros for columns 0 to 3.
            int count = k == 0 ? 1 : k == 1 ? 3 : 0;
            for (int c = 0; c < count; ++c) {
                int r = static_cast<int>(gen() % static_cast<unsigned>(n));
                // A repeated row is dropped, so column 1 may end up with fewer than three
                // nonzeros; for the order-1 shape all three draws hit row 0 and one is kept.
                if (std::find(brows.begin(), brows.end(), r) != brows.end()) continue;
                brows.push_back(r);
                bvals.push_back(1.0 + c);
                seed[inv[r]] = 1;
                dense[inv[r]] = 1.0 + c;
            }
            std::sort(brows.begin(), brows.end());
            // Sorting the rows broke their pairing with the values, so these are read back from
            // dense. Draws 9 then 2 with values 1 and 2 become rows 2, 9 with values 2, 1.
            bvals.clear();
            for (int r : brows) bvals.push_back(dense[inv[r]]);
            // seed, dense and reach are indexed in permuted order, while brows holds original
            // rows. The pattern y therefore lists permuted positions although b does not.
            std::vector<char> reach = ldltest::forwardReach(F, seed);
            // Forward updates only move to higher rows, so adding the whole last supernode brings
            // in no further rows that y would have to list.
            if (k == 3) {
                // The last supernode, listed in full, holds only zeros.
                for (int j = F.xsuper[F.nsuper() - 1]; j < n; ++j) reach[j] = 1;
            }
            bs.rows.push_back(brows);
            bs.vals.push_back(bvals);
            ys.rows.push_back(listed(reach));
            expect.push_back(ldltest::forward(F, dense));
            // The reach pattern holds every nonzero of the solution.
            for (int i = 0; i < n; ++i)
                if (!reach[i]) {
                    // This tests the expected data before lsweep runs: a nonzero outside the reach
                    // would mean that y is too small to hold the solution.
                    ASSERT_EQ(expect.back()[i], 0.0) << s.name;
                }
        }
        Array Y = ys.array();
        auto r = ldltest::call("lsweep", 1, {ldltest::record(F), bs.array(), Y});
        ASSERT_TRUE(r.ok) << s.name << ": " << r.error;
        Array Z = r.outputs[0];
        ASSERT_TRUE(Z.isSparse());
        EXPECT_EQ(Z.jc(), Y.jc()) << s.name;
        EXPECT_EQ(Z.ir(), Y.ir()) << s.name;
        // The result has room for exactly the entries of y, with no spare storage.
        EXPECT_EQ(Z.nzmax(), Y.jc().back()) << s.name;
        std::vector<double> zv = Z.values();
        for (int k = 0; k < 4; ++k)
            for (int p = Y.jc()[k]; p < Y.jc()[k + 1]; ++p) {
                const double want = expect[k][Y.ir()[p]];
                // Expected zeros must be exact, since a tolerance would let a small leftover from
                // another column pass. Other entries get a bound that is absolute near zero and
                // grows with the value: for want = 3 it is 4e-13.
                if (want == 0.0)
                    EXPECT_EQ(zv[p], 0.0) << s.name << " column " << k;
                else
                    EXPECT_NEAR(zv[p], want, 1e-13 * (1.0 + std::fabs(want))) << s.name << " column " << k;
            }
    }
}

TEST(Sweeps, SparseForwardIgnoresNonzerosOutsideY) {
    const Shape s = {"mixed", 40, 5, 0.1, 31, false};
    Factor F = ldltest::makeFactor(s);
    std::vector<int> inv(static_cast<std::size_t>(F.n));
    for (int i = 0; i < F.n; ++i) inv[F.perm[i] - 1] = i;
    // b has original row perm[0]-1 (permuted row 0) and one more nonzero
    // at a row outside the reach of row 0.
    std::vector<char> seed(static_cast<std::size_t>(F.n), 0);
    seed[0] = 1;
    std::vector<char> reach = ldltest::forwardReach(F, seed);
    // Finds the first permuted row that row 0 does not reach. If there were none, outside would
    // equal n and F.perm[outside] below would read past the end, so the assertion has to come
    // first.
    int outside = 0;
    while (outside < F.n && reach[outside]) ++outside;
    ASSERT_LT(outside, F.n);
    std::vector<int> rows = {F.perm[0] - 1, F.perm[outside] - 1};
    std::vector<double> vals = {2.0, 7.0};
    // The two rows come from the permutation in either order; they are put in increasing order for
    // the sparse column, and each value moves with its row.
    if (rows[0] > rows[1]) {
        std::swap(rows[0], rows[1]);
        std::swap(vals[0], vals[1]);
    }
    SparseCols with{F.n, {rows}, {vals}};
    SparseCols without{F.n, {{F.perm[0] - 1}}, {{2.0}}};
    SparseCols ys{F.n, {listed(reach)}, {}};
    auto a = ldltest::call("lsweep", 1, {ldltest::record(F), with.array(), ys.array()});
    auto b = ldltest::call("lsweep", 1, {ldltest::record(F), without.array(), ys.array()});
    ASSERT_TRUE(a.ok && b.ok) << a.error << b.error;
    // The 7.0 lies outside y, so it must leave no trace: the result has to equal the one for a b
    // that never held it.
    EXPECT_TRUE(a.outputs[0].sameAs(b.outputs[0]));
    // More than one stored value shows that row 0 reaches other rows, so the comparison covers
    // propagation and not just a single copied entry.
    EXPECT_GT(a.outputs[0].values().size(), 1u);
}

TEST(Sweeps, SparseBackwardOnReachPatternsAndColumnsAreIndependent) {
    for (const Shape& s : kShapes) {
        Factor F = ldltest::makeFactor(s);
        const int n = F.n;
        std::mt19937 gen(s.seed + 50);
        std::uniform_real_distribution<double> u(-1.0, 1.0);
        // Column 0 has a large reach, column 1 a small one (its rows lie in
        // column 0's reach, so a work vector left dirty would show), column
        // 2 is empty, column 3 has an empty b and y listing a supernode.
        SparseCols bs{n, {}, {}}, ys{n, {}, {}};
        std::vector<std::vector<double>> expect;
        for (int k = 0; k < 4; ++k) {
            std::vector<char> mark(static_cast<std::size_t>(n), 0);
            std::vector<double> dense(static_cast<std::size_t>(n), 0.0);
            std::vector<int> brows;
            // Takes the trailing half of the rows, for example 15 to 29 when n is 30. Backward
            // updates move toward lower columns, so starting high gives them room to spread.
            if (k == 0)
                for (int i = n / 2; i < n; ++i) brows.push_back(i);
            if (k == 1) brows.push_back(n - 1);
            std::vector<double> bvals;
            for (int r : brows) {
                // No inverse permutation is needed here: ltsweep takes b in permuted order
                // already, so r indexes mark, dense and the factor alike. The rows were also
                // generated in increasing order and need no sort.
                mark[r] = 1;
                dense[r] = u(gen);
                bvals.push_back(dense[r]);
            }
            std::vector<char> reach = ldltest::backwardReach(F, mark);
            // Mirrors the forward test: the first supernode has no columns before it, so listing
            // it in full requires no further rows in y. With b empty, its entries must all be
            // zero.
            if (k == 3)
                for (int j = 0; j < F.xsuper[1]; ++j) reach[j] = 1;
            bs.rows.push_back(brows);
            bs.vals.push_back(bvals);
            ys.rows.push_back(listed(reach));
            expect.push_back(ldltest::backward(F, dense));
            for (int i = 0; i < n; ++i)
                if (!reach[i]) {
                    ASSERT_EQ(expect.back()[i], 0.0) << s.name;
                }
        }
        Array rec = ldltest::record(F);
        Array Y = ys.array();
        auto r = ldltest::call("ltsweep", 1, {rec, bs.array(), Y});
        ASSERT_TRUE(r.ok) << s.name << ": " << r.error;
        Array W = r.outputs[0];
        ASSERT_TRUE(W.isSparse());
        EXPECT_EQ(W.jc(), Y.jc());
        EXPECT_EQ(W.ir(), Y.ir());
        std::vector<double> wv = W.values();
        for (int k = 0; k < 4; ++k) {
            for (int p = Y.jc()[k]; p < Y.jc()[k + 1]; ++p) {
                const double want = expect[k][Y.ir()[p]];  // permuted order
                if (want == 0.0)
                    EXPECT_EQ(wv[p], 0.0) << s.name << " column " << k;
                else
                    EXPECT_NEAR(wv[p], want, 1e-13 * (1.0 + std::fabs(want))) << s.name << " column " << k;
            }
            // The same column solved alone gives the same bits.
            SparseCols b1{n, {bs.rows[k]}, {bs.vals[k]}}, y1{n, {ys.rows[k]}, {}};
            // Column k is solved with a fresh call, so no earlier column can influence it. A
            // difference from the batch result would show state carried from one column to the
            // next.
            auto one = ldltest::call("ltsweep", 1, {rec, b1.array(), y1.array()});
            ASSERT_TRUE(one.ok) << one.error;
            std::vector<double> ov = one.outputs[0].values();
            std::vector<double> part(wv.begin() + Y.jc()[k], wv.begin() + Y.jc()[k + 1]);
            // Gives both buffers the same length so that memcmp stays inside them; an empty slice
            // skips the comparison altogether.
            ov.resize(part.size());
            EXPECT_TRUE(part.empty() || std::memcmp(ov.data(), part.data(), part.size() * sizeof(double)) == 0)
                << s.name << " column " << k;
        }
    }
}

TEST(Sweeps, ZeroColumnsAndZeroOrder) {
    Factor F = ldltest::makeFactor({"mixed", 12, 3, 0.3, 41, false});
    Array rec = ldltest::record(F);
    // A sparse matrix without columns still needs one column pointer, the leading 0. The same
    // array serves below as both b and y.
    Array e = Array::sparse(F.n, 0, {0}, {}, {});
    for (const char* mod : {"lsweep", "ltsweep"}) {
        auto d = ldltest::call(mod, 1, {rec, Array::dense(F.n, 0)});
        ASSERT_TRUE(d.ok) << d.error;
        EXPECT_FALSE(d.outputs[0].isSparse());
        EXPECT_EQ(d.outputs[0].rows(), F.n);
        EXPECT_EQ(d.outputs[0].cols(), 0);
        auto s = ldltest::call(mod, 1, {rec, e, e});
        ASSERT_TRUE(s.ok) << s.error;
        EXPECT_TRUE(s.outputs[0].isSparse());
        EXPECT_EQ(s.outputs[0].rows(), F.n);
        EXPECT_EQ(s.outputs[0].cols(), 0);
        // n = 0: the record structplan returns for an empty matrix.
        Array empty = Array::structure({{"L", Array::sparse(0, 0, {0}, {}, {})},
                                        {"perm", Array::dense(0, 1)},
                                        {"xsuper", Array::scalar(1.0)}});
        // Passes 0 where the other calls pass 1 and still reads outputs[0], so a result must come
        // back in that case too. In the record, xsuper is a single 1: zero supernodes still have
        // one boundary.
        auto z = ldltest::call(mod, 0, {empty, Array::dense(0, 2)});
        ASSERT_TRUE(z.ok) << z.error;
        EXPECT_EQ(z.outputs[0].rows(), 0);
        EXPECT_EQ(z.outputs[0].cols(), 2);
        auto zs = ldltest::call(mod, 1, {empty, Array::sparse(0, 2, {0, 0, 0}, {}, {}),
                                         Array::sparse(0, 2, {0, 0, 0}, {}, {})});
        ASSERT_TRUE(zs.ok) << zs.error;
        EXPECT_EQ(zs.outputs[0].cols(), 2);
    }
}

TEST(Sweeps, FinerPartitionGivesTheSameSolution) {
    // Splitting supernodes keeps the layout valid; all-singleton xsuper on a
    // factor with wide supernodes solves the same system.
    Factor F = ldltest::makeFactor({"wide", 25, 9, 0.3, 51, false});
    Factor G = F;
    G.xsuper.clear();
    // Makes one supernode per column. The loop runs to n inclusive because the closing boundary is
    // needed too: n = 25 gives the 26 entries 0 to 25.
    for (int j = 0; j <= F.n; ++j) G.xsuper.push_back(j);
    Array B = Array::dense(F.n, 1, randomDense(F.n, 1, 3));
    for (const char* mod : {"lsweep", "ltsweep"}) {
        auto a = ldltest::call(mod, 1, {ldltest::record(F), B});
        auto b = ldltest::call(mod, 1, {ldltest::record(G), B});
        ASSERT_TRUE(a.ok && b.ok) << a.error << b.error;
        // Uses a tolerance and not equality, because a different partition may group the sums
        // differently and so round differently.
        EXPECT_LT(ldltest::relDiff(a.outputs[0].values(), b.outputs[0].values()), 1e-13) << mod;
    }
}

TEST(Sweeps, ForwardThenBackwardSolvesTheSystem) {
    // lsweep, then D^-1, then ltsweep solves (P'LDL'P) x = b on a factor
    // with stored diagonal values ignored and D given separately.
    Factor F = ldltest::makeFactor({"mixed", 40, 5, 0.2, 61, false});
    const int n = F.n;
    std::vector<double> d(static_cast<std::size_t>(n));
    // Cycles through 1, 2, 3, 4, 5, so no pivot is zero and the division below is always defined.
    for (int i = 0; i < n; ++i) d[i] = 1.0 + (i % 5);
    std::vector<double> b = randomDense(n, 1, 9);
    auto z = ldltest::call("lsweep", 1, {ldltest::record(F), Array::dense(n, 1, b)});
    ASSERT_TRUE(z.ok);
    std::vector<double> zv = z.outputs[0].values();
    // The division belongs between the two sweeps, while the vector is still in permuted order and
    // zv[i] lines up with d[i].
    for (int i = 0; i < n; ++i) zv[i] /= d[i];
    auto x = ldltest::call("ltsweep", 1, {ldltest::record(F), Array::dense(n, 1, zv)});
    ASSERT_TRUE(x.ok);
    std::vector<double> xv = x.outputs[0].values();
    // Residual with A = P' L D L' P: A(perm(i), perm(j)) = (L D L')(i, j).
    std::vector<double> xp(static_cast<std::size_t>(n)), r(static_cast<std::size_t>(n), 0.0);
    // ltsweep returned x in the original order; the residual is formed in permuted order, where L
    // applies directly.
    for (int i = 0; i < n; ++i) xp[i] = xv[F.perm[i] - 1];
    std::vector<double> t(static_cast<std::size_t>(n), 0.0);  // L' xp
    for (int j = 0; j < n; ++j)
        for (int i = j; i < n; ++i) t[j] += F.at(i, j) * xp[i];
    // Scales t in place, so from here on it holds D L' xp. This has to wait until the product with
    // L' is complete.
    for (int j = 0; j < n; ++j) t[j] *= d[j];
    for (int j = 0; j < n; ++j)
        for (int i = j; i < n; ++i) r[i] += F.at(i, j) * t[j];
    double err = 0.0;
    // r is in permuted order, so row i is compared with b at perm[i] - 1. The bound is absolute,
    // which suits a b whose entries lie between -1 and 1.
    for (int i = 0; i < n; ++i) err = std::max(err, std::fabs(r[i] - b[F.perm[i] - 1]));
    EXPECT_LT(err, 1e-12);
}

}  // namespace
