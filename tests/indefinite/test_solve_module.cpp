// The ldlsubst module through the loader: argument messages in their
// order, every form of b and ICNTL, refusal of inconsistent factor arrays,
// and scratch release on allocation failure.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "hostapi.h"
#include "solve_fixture.h"
#include "testutil.h"

using ldlbox::Array;
using namespace ldltest;

namespace {


// Five blocks covering full, tile and oxo records, with 3 + 4 + 2 + 6 + 2 = 17 pivots. The seed is
// fixed, so each test gets the same arrays, and the corruption test depends on the layout of the
// first record.
Factors sample() {
    return makeFactors({full({1, 2}, 5), tile(2, 4, 1), oxo(1, 3, 1, 1), full({1, 1, 2, 1, 1}, 2),
                        full({1, 1}, 0)},
                       21);
}

using ldltest::randomVector;

// Only the seventh entry varies; the other six are the same values the kernel test passes. row
// selects a 1 x 7 array instead of 7 x 1.
Array icntl(mfint t, bool row = false) {
    std::vector<double> v = {6, 6, 1, 0, 5, 5, static_cast<double>(t)};
    return row ? Array::row(v) : Array::column(v);
}

ldlbox::CallResult subst(int nlhs, const std::vector<Array>& args) { return ldltest::call("ldlsubst", nlhs, args); }

// Solution returned by a successful call, checked to be a dense n x 1.
std::vector<double> solution(const ldlbox::CallResult& r, int n) {
    EXPECT_TRUE(r.ok) << r.error;
    // EXPECT_TRUE does not leave the function, and a failed call may have no output to read. The
    // empty vector returned here also makes the caller's comparison fail when it expects entries.
    if (!r.ok) return {};
    const Array& x = r.outputs.at(0);
    EXPECT_FALSE(x.isSparse());
    EXPECT_EQ(x.rows(), n);
    EXPECT_EQ(x.cols(), 1);
    return x.values();
}

}  // namespace

TEST(LdlsubstModule, ArgumentMessagesInOrder) {
    const Factors F = sample();
    const Array a = Array::column(F.a), iw = Array::column(ldltest::toDoubles(F.iw));
    const Array b = Array::column(randomVector(F.n, 1));
    // It has as many rows as a has entries, so the storage form is its only defect and a length
    // check cannot be what rejects it.
    const Array sa = Array::sparse(static_cast<int>(F.a.size()), 1, {0, 1}, {0}, {1.0});
    struct Row {
        const char* name;
        int nlhs;
        std::vector<Array> args;
        const char* text;
    };
    // Rows with two defects fix the precedence: the input count is reported before the output
    // count, the output count before the length of ICNTL, and that length before the type of a.
    // The order n comes from b, so shortening b by one makes the largest index in iw fall outside
    // 1..n, and an empty b gives n = 0, fewer than the five blocks.
    const std::vector<Row> rows = {
        {"no inputs", 1, {}, "ldlsubst requires at least 3 input arguments"},
        {"two inputs, no output", 0, {a, iw}, "ldlsubst requires at least 3 input arguments"},
        {"no output", 0, {a, iw, b}, "ldlsubst requires 1 output arguments"},
        {"two outputs", 2, {a, iw, b}, "ldlsubst requires 1 output arguments"},
        {"two outputs, bad ICNTL", 2, {a, iw, b, Array::column({1, 2})}, "ldlsubst requires 1 output arguments"},
        {"ICNTL of 6", 1, {a, iw, b, Array::column({6, 6, 1, 0, 5, 5})}, "ldlsubst: ICNTL requires 7 parameters"},
        {"ICNTL of 8", 1, {a, iw, b, Array::row({6, 6, 1, 0, 5, 5, 4, 4})}, "ldlsubst: ICNTL requires 7 parameters"},
        {"ICNTL of 6 before a bad a", 1, {sa, iw, b, Array::column({1, 2, 3, 4, 5, 6})}, "ldlsubst: ICNTL requires 7 parameters"},
        {"sparse ICNTL", 1, {a, iw, b, Array::sparse(7, 1, {0, 1}, {6}, {4.0})}, "ldlsubst: ICNTL must be a dense real double array"},
        {"sparse a", 1, {sa, iw, b}, "ldlsubst: a must be a dense real double array"},
        {"sparse iw", 1, {a, Array::sparse(3, 1, {0, 1}, {0}, {1.0}), b}, "ldlsubst: iw must be a dense real double array"},
        {"struct b", 1, {a, iw, Array::structure({{"x", b}})}, "ldlsubst: b must be a real double array"},
        {"b one short", 1, {a, iw, Array::column(randomVector(F.n - 1, 2))}, "ldlsubst: iw holds a variable index outside 1..n, n the length of b"},
        {"b empty", 1, {a, iw, Array::dense(0, 0)}, "ldlsubst: iw has more blocks than b has entries"},
        {"iw of 2", 1, {a, Array::column({1, 0}), b}, "ldlsubst: iw is too short to hold the factor header"},
        {"a one short", 1, {Array::column(std::vector<double>(F.a.begin(), F.a.end() - 1)), iw, b}, "ldlsubst: iw(1..3) are not a valid factor header for a"},
        {"iw cut", 1, {a, Array::column(ldltest::toDoubles(std::vector<mfint>(F.iw.begin(), F.iw.end() - 1))), b}, "ldlsubst: a block record runs past the end of iw"},
    };
    for (const Row& r : rows) {
        auto res = subst(r.nlhs, r.args);
        EXPECT_FALSE(res.ok) << r.name;
        // The whole text is compared, not a substring, so any change of wording in the module has
        // to be made here too.
        EXPECT_EQ(res.error, r.text) << r.name;
    }
}

TEST(LdlsubstModule, CorruptFactorArraysGiveTheirMessages) {
    const Factors F = sample();
    const Array a = Array::column(F.a);
    const Array b = Array::column(randomVector(F.n, 3));
    // Positions: first record at iw(4): full, ncols 8, npiv 3, list iw(6..13).
    struct Row {
        const char* name;
        // Counted from 0, so word at is iw(at+1) in the messages: word 4 is iw(5), the npiv of the
        // first record.
        std::size_t at;  // 0-based word
        double value;
        const char* text;
    };
    // The first record's list starts at word 5 with a 1x1 pivot, followed by the 2x2 pair in words
    // 6 and 7, both negative. Flipping the sign of word 7 alone breaks the pair. Words 8 to 12 are
    // the trailing variables, so copying word 10 into word 9 makes a duplicate. Lowering iw(1) or
    // iw(2) by one leaves the records intact and only breaks the totals they must add up to.
    const std::vector<Row> rows = {
        {"iw(1) NaN", 0, NAN, "ldlsubst: iw(1..3) are not a valid factor header for a"},
        {"iw(3) huge", 2, 1e300, "ldlsubst: iw has more blocks than b has entries"},
        {"npiv 0", 4, 0, "ldlsubst: iw holds an invalid block descriptor"},
        {"ncols far too many", 3, 1e6, "ldlsubst: a block of iw has more variables than b has entries"},
        {"index -inf", 6, -INFINITY, "ldlsubst: iw holds a variable index outside 1..n, n the length of b"},
        {"pair member positive", 7, static_cast<double>(-F.iw[7]), "ldlsubst: iw holds pivot signs that do not form 2x2 pivots"},
        {"repeated variable", 9, static_cast<double>(F.iw[10]), "ldlsubst: iw repeats a variable or lists one after its elimination"},
        {"iw(1) low", 0, static_cast<double>(F.iw[0] - 1), "ldlsubst: the block lengths of iw do not add up to iw(1)-1"},
        {"iw(2) low", 1, static_cast<double>(F.iw[1] - 1), "ldlsubst: iw(2) does not match the number of full 2x2 pivots"},
    };
    // These assertions pin the layout the table relies on. If the sample changed, the rows would
    // damage other words and the expected messages would no longer fit.
    ASSERT_EQ(F.iw[3], 8);
    ASSERT_EQ(F.iw[4], 3);
    ASSERT_LT(F.iw[6], 0);
    for (const Row& r : rows) {
        // A fresh copy for each row keeps the defects from piling up, so the message belongs to
        // one changed word.
        std::vector<double> iw = ldltest::toDoubles(F.iw);
        iw[r.at] = r.value;
        auto res = subst(1, {a, Array::column(iw), b});
        EXPECT_FALSE(res.ok) << r.name;
        EXPECT_EQ(res.error, r.text) << r.name;
    }
    // Non-integral words are truncated toward zero, as the factorization's
    // doubles always are integral: 8.9 reads as 8.
    std::vector<double> iw = ldltest::toDoubles(F.iw);
    iw[3] = 8.9;
    EXPECT_TRUE(subst(1, {a, Array::column(iw), b}).ok);
}

TEST(LdlsubstModule, EveryFormOfBAndIcntl) {
    const Factors F = sample();
    const int n = F.n;
    const Array a = Array::column(F.a), iw = Array::column(ldltest::toDoubles(F.iw));
    std::vector<double> bv = randomVector(n, 5);
    bv[3] = 0.0;  // sparse forms store no entry there
    const std::vector<double> ref = solve(F, bv, 4);
    // ref serves as the yardstick for the comparisons below, so it is first checked against A
    // itself; otherwise module and kernel could agree on a wrong answer.
    EXPECT_LT(scaledResidual(F.A, ref, bv, n), 1e-14);
    std::vector<int> rows, cols, zeros;
    std::vector<double> vals;
    for (int i = n - 1; i >= 0; --i)  // stored in descending row order: placement, not order, counts
        if (bv[i] != 0.0) {
            rows.push_back(i);
            zeros.push_back(0);
            vals.push_back(bv[i]);
        }
    const Array bcol = Array::column(bv), brow = Array::row(bv);
    const Array bsp = Array::sparseTriplets(n, 1, rows, zeros, vals);
    // The same triplets with row and column lists exchanged, which turns the column into a 1 x n
    // row.
    const Array bsprow = Array::sparseTriplets(1, n, zeros, rows, vals);
    // x with the default ICNTL(7) = 4 equals the kernel's bit for bit.
    for (const Array& b : {bcol, brow, bsp, bsprow}) EXPECT_EQ(solution(subst(1, {a, iw, b}), n), ref);
    // n x k right-hand sides, dense and sparse: every column solved, each
    // bit for bit the single solve of that column.
    {
        // The third column is all zero: the sparse form stores nothing for it, and its solution
        // must be zero and not leftovers from the column solved before it.
        std::vector<double> second = randomVector(n, 9), third(static_cast<std::size_t>(n), 0.0);
        // Columns are laid end to end, so entry i of column c is three[c * n + i], which is also
        // how the result is cut up below.
        std::vector<double> three(bv);
        three.insert(three.end(), second.begin(), second.end());
        three.insert(three.end(), third.begin(), third.end());
        std::vector<int> sr, sc;
        std::vector<double> sv;
        for (int c = 0; c < 3; ++c)
            for (int i = n - 1; i >= 0; --i)
                if (three[c * n + i] != 0.0) {
                    sr.push_back(i);
                    sc.push_back(c);
                    sv.push_back(three[c * n + i]);
                }
        // Exact equality is intended: the columns have to go through the same kernel arithmetic as
        // a single solve, so a blocked multi-column solve that rounds differently would fail here.
        const std::vector<std::vector<double>> want = {ref, solve(F, second, 4), third};
        for (const Array& b : {Array::dense(n, 3, three), Array::sparseTriplets(n, 3, sr, sc, sv)}) {
            ldlbox::CallResult r = subst(1, {a, iw, b});
            ASSERT_TRUE(r.ok) << r.error;
            ASSERT_EQ(r.outputs[0].rows(), n);
            ASSERT_EQ(r.outputs[0].cols(), 3);
            const std::vector<double> x = r.outputs[0].values();
            for (int c = 0; c < 3; ++c)
                EXPECT_EQ(std::vector<double>(x.begin() + c * n, x.begin() + (c + 1) * n), want[c]) << c;
        }
        // n x 0: no right-hand side, an n x 0 result (after the record check).
        ldlbox::CallResult r = subst(1, {a, iw, Array::dense(n, 0)});
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(r.outputs[0].rows(), n);
        EXPECT_EQ(r.outputs[0].cols(), 0);
        // Even without a right-hand side the row count of b still sets n. With n - 1 rows an index
        // in iw is out of range, so the records must be checked before the empty result is
        // returned.
        EXPECT_EQ(subst(1, {a, iw, Array::dense(n - 1, 0)}).error,
                  "ldlsubst: iw holds a variable index outside 1..n, n the length of b");
    }
    // ICNTL as a 1 x 7 row and a 7 x 1 column; ICNTL(7) chooses the paths.
    for (mfint t : {mfint{0}, mfint{4}, mfint{1000}, mfint{-5}}) {
        // 0 and -5 put all blocks on the BLAS path, 1000 puts them on the loops, and 4 splits them
        // by size. The paths may round differently, so each threshold has its own reference.
        const std::vector<double> want = solve(F, bv, t);
        EXPECT_EQ(solution(subst(1, {a, iw, bcol, icntl(t)}), n), want) << t;
        EXPECT_EQ(solution(subst(1, {a, iw, bsp, icntl(t, true)}), n), want) << t;
    }
    // ICNTL(7) given as a non-integer is truncated toward zero: 4.7 -> 4.
    std::vector<double> ic = {6, 6, 1, 0, 5, 5, 4.7};
    EXPECT_EQ(solution(subst(1, {a, iw, bcol, Array::column(ic)}), n), ref);
    // Longer arrays than the factors need (the whole arrays of the
    // factorization) are fine.
    std::vector<double> along(F.a), iwlong = ldltest::toDoubles(F.iw);
    // The padding would be noticed if used: -9 is out of place as a record or index. The module
    // has to take the used lengths from the header and the records, not from the array sizes.
    along.insert(along.end(), 5, 3.0);
    iwlong.insert(iwlong.end(), 4, -9.0);
    EXPECT_EQ(solution(subst(1, {Array::column(along), Array::row(iwlong), bcol}), n), ref);
}

TEST(LdlsubstModule, EmptySparseBGivesZeroAndNoFactorsGiveB) {
    const Factors F = sample();
    const int n = F.n;
    const Array a = Array::column(F.a), iw = Array::column(ldltest::toDoubles(F.iw));
    // Both column pointers are 0, so the column has n rows and no stored entry.
    const Array empty = Array::sparse(n, 1, {0, 0}, {}, {});
    std::vector<double> x = solution(subst(1, {a, iw, empty}), n);
    for (double v : x) {
        EXPECT_EQ(v, 0.0);
    }
    // A factorization that eliminated nothing: x = b, also for an empty a.
    const std::vector<double> b = randomVector(6, 8);
    EXPECT_EQ(solution(subst(1, {Array::dense(0, 0), Array::column({1, 0, 0}), Array::column(b)}), 6), b);
    // Both arrays are longer than the header needs, and ICNTL(7) = 0 asks for BLAS; with no blocks
    // neither may change b.
    EXPECT_EQ(solution(subst(1, {Array::column({0, 0}), Array::row({1, 0, 0, 0}), Array::column(b), icntl(0)}), 6), b);
    // Arrays with no elements: an m x k b gives an m x k x (a 1 x 0 row:
    // 0 x 1), and empty a, iw or ICNTL are never read.
    struct Empty {
        Array b;
        int rows, cols;
    };
    // The 1 x 0 case is the odd one: a single row is read as a right-hand side lying on its side,
    // so it becomes n = 0 with one column. The others keep their own shape, as with 5 x 0.
    for (const Empty& e : {Empty{Array::dense(0, 0), 0, 0}, Empty{Array::dense(0, 1), 0, 1},
                           Empty{Array::dense(1, 0), 0, 1}, Empty{Array::dense(5, 0), 5, 0},
                           Empty{Array::sparse(0, 4, {0, 0, 0, 0, 0}, {}, {}), 0, 4}}) {
        // The header declares zero blocks, so it stays valid even when b gives n = 0; one block
        // would already exceed the order.
        auto r = subst(1, {Array::dense(0, 0), Array::column({1, 0, 0}), e.b});
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(r.outputs[0].rows(), e.rows);
        EXPECT_EQ(r.outputs[0].cols(), e.cols);
    }
    // The counterpart of the cases above: b has entries here, so an empty iw has to be refused.
    EXPECT_EQ(subst(1, {Array::column(F.a), Array::dense(0, 3), Array::column(b)}).error,
              "ldlsubst: iw is too short to hold the factor header");
    // 7 x 0 and, below, 0 x 7 have a dimension of 7 but no elements. The checks must count
    // elements, or the 0 x 7 ICNTL would pass as seven parameters.
    EXPECT_EQ(subst(1, {Array::dense(7, 0), iw, Array::column(randomVector(n, 2))}).error,
              "ldlsubst: iw(1..3) are not a valid factor header for a");
    EXPECT_EQ(subst(1, {a, iw, Array::column(b), Array::dense(0, 7)}).error,
              "ldlsubst: ICNTL requires 7 parameters");
}

TEST(LdlsubstModule, TwoByTwoFormatExamplesThroughTheModule) {
    // The tile example: A = [1 2; 2 0], x = A \ b exactly for this b.
    auto r = subst(1, {Array::column({0.5, -0.25, 0.0}), Array::column({4, 3, 1, -2, 2, 0, -2, -1}),
                       Array::column({3.0, 2.0})});
    // 1*1 + 2*1 = 3 and 2*1 + 0*1 = 2. The stored reals 0.5 and -0.25 are entries of the inverse
    // [0 0.5; 0.5 -0.25], and the products are exact in binary, so no tolerance is needed.
    EXPECT_EQ(solution(r, 2), (std::vector<double>{1.0, 1.0}));
    // The oxo example: A = [0 2; 2 0].
    r = subst(1, {Array::column({0.5, 0.0, 0.0}), Array::column({4, 3, 1, -2, -2, 0, 0, -2, -1}),
                  Array::sparse(2, 1, {0, 1}, {1}, {4.0})});
    // The sparse b is (0, 4), with its one entry in row 2 (index 1). The inverse [0 0.5; 0.5 0]
    // swaps and halves it to (2, 0).
    EXPECT_EQ(solution(r, 2), (std::vector<double>{2.0, 0.0}));
}

TEST(LdlsubstModule, ArgumentsAreNotModified) {
    const Factors F = sample();
    const std::vector<Array> args = {Array::column(F.a), Array::column(ldltest::toDoubles(F.iw)),
                                     Array::column(randomVector(F.n, 4)), icntl(0)};
    // Clones are taken before the call, so a write into an argument shows as a difference
    // afterwards.
    std::vector<Array> copies;
    for (const Array& x : args) copies.push_back(x.clone());
    ASSERT_TRUE(subst(1, args).ok);
    for (std::size_t i = 0; i < args.size(); ++i) EXPECT_TRUE(args[i].sameAs(copies[i])) << i;
}

TEST(LdlsubstModule, FailedAllocationsReleaseEverything) {
    const Factors F = sample();
    const int n = F.n;
    std::vector<double> bv = randomVector(n, 6);
    // The two calls take different routes through the argument handling: a dense b with ICNTL
    // given, and a sparse b with the default ICNTL.
    const std::vector<std::vector<Array>> calls = {
        {Array::column(F.a), Array::column(ldltest::toDoubles(F.iw)), Array::column(bv), icntl(0)},
        {Array::column(F.a), Array::column(ldltest::toDoubles(F.iw)), Array::sparse(n, 1, {0, 1}, {2}, {1.0})},
    };
    for (const auto& args : calls) {
        // Taken after the arguments exist, so they belong to the baseline and anything above it
        // later was left by the call.
        const long blocks = ldlbox::host::liveBlocks();
        const long arrays = ldlbox::host::liveArrays();
        // Allocations are numbered from 1, so 0 selects none and this run succeeds. It tells how
        // many there are to fail in turn.
        ldlbox::host::failCallocAt(0);
        auto ref = subst(1, args);
        ASSERT_TRUE(ref.ok) << ref.error;
        const long count = ldlbox::host::callocCount();
        ASSERT_GE(count, 6);  // ICNTL, CNTL, rhs, iw, w, iw1
        // Drops the result of the counting run; its output array would otherwise still be live and
        // push the totals above the baseline.
        ref = ldlbox::CallResult();
        // Failing each allocation in turn tests the release at each stage: at k = 1 nothing has
        // been obtained yet, at k = count all the earlier blocks are held.
        for (long k = 1; k <= count; ++k) {
            ldlbox::host::failCallocAt(k);
            auto r = subst(1, args);
            // Switched off before any check, so the setting cannot reach the code that follows,
            // including the final call after the loop.
            ldlbox::host::failCallocAt(0);
            EXPECT_FALSE(r.ok) << "allocation " << k;
            EXPECT_EQ(r.error, "Out of memory: mxCalloc failed.");
            EXPECT_EQ(ldlbox::host::liveBlocks(), blocks) << "allocation " << k;
            EXPECT_EQ(ldlbox::host::liveArrays(), arrays) << "allocation " << k;
        }
        // A plain call after all the failures shows that they left no state behind that stops the
        // module from working.
        auto again = subst(1, args);
        ASSERT_TRUE(again.ok);
        // The result owns live memory, so it has to go before the count is compared with the
        // baseline.
        again = ldlbox::CallResult();
        EXPECT_EQ(ldlbox::host::liveBlocks(), blocks);
    }
}
