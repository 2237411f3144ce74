// The structplan module through the loader: argument checks in order, the
// factor record on hand-checked cases and on random patterns against the
// dense symbolic elimination, allocation failures, and the refusal of
// inputs the kernels cannot take.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "symbolic_fixture.h"

using namespace ldltest;
using ldlbox::Array;
using ldlbox::CallResult;
using V = std::vector<int>;
using D = std::vector<double>;

namespace {

// Goes through the loader by module name, so argument checks and error texts are exercised as a
// caller meets them. A refusal comes back as a result with ok false and the message in error.
CallResult structplan(int nlhs, const std::vector<Array>& args) {
    return ldltest::call("structplan", nlhs, args);
}

// Each double is cut toward zero, so this suits only orderings and partitions whose values are
// already whole numbers in int range.
V toInts(const D& v) { return V(v.begin(), v.end()); }

// The record's fields, checked for shape and field order.
struct Record {
    // jc and ir are 0-based as in the sparse array, while perm and xsuper hold 1-based values. The
    // checks below shift by one wherever the two meet.
    V jc, ir, perm, xsuper;
    D values;
    int n = 0;
};
// A failed call is recorded as a test failure and yields an empty record with n = 0. The checks
// here are non-fatal, so callers must look at r.ok themselves before they read the status or
// compare fields.
Record unpack(const CallResult& r, int n) {
    Record rec;
    EXPECT_TRUE(r.ok) << r.error;
    if (!r.ok) return rec;
    const Array& L = r.outputs.at(0);
    EXPECT_TRUE(L.isStruct());
    EXPECT_EQ(L.fieldNames(), (std::vector<std::string>{"L", "perm", "xsuper"}));
    Array pat = L.field("L"), perm = L.field("perm"), xs = L.field("xsuper");
    EXPECT_TRUE(pat.isSparse());
    EXPECT_EQ(pat.rows(), n);
    EXPECT_EQ(pat.cols(), n);
    EXPECT_EQ(perm.rows(), n);
    EXPECT_EQ(perm.cols(), 1);
    EXPECT_EQ(xs.cols(), 1);
    rec.n = n;
    rec.jc = pat.jc();
    rec.ir = pat.ir();
    // Keeps just the entries that the columns cover, so that spare slots at the end of the storage
    // cannot upset a comparison of the whole list.
    rec.ir.resize(static_cast<std::size_t>(rec.jc.back()));
    rec.values = pat.values();
    rec.perm = toInts(perm.values());
    rec.xsuper = toInts(xs.values());
    return rec;
}

// Needs a successful call made with nlhs = 2. With fewer requested results there is no second
// output, and at(1) throws.
double status(const CallResult& r) { return r.outputs.at(1).scalarValue(); }

// Every invariant of a record for X and the ordering it was given.
void checkRecord(const Csc& a, const V& given, const Record& rec) {
    const int n = a.n;
    // An ASSERT in a helper leaves only the helper, not the calling test. Size and permutation are
    // settled first because the ordering is handed to brute and its results are indexed by column
    // below.
    ASSERT_EQ(static_cast<int>(rec.perm.size()), n);
    V sorted = rec.perm;
    std::sort(sorted.begin(), sorted.end());
    ASSERT_EQ(sorted, identity(n)) << "refined ordering is not a permutation";
    // The module may return another ordering than the one given, but only one with the same fill.
    // From here on the record is compared with the elimination under its own perm, not under the
    // given one.
    Brute same = brute(a, given), got = brute(a, rec.perm);
    EXPECT_EQ(got.nnz, same.nnz) << "refined ordering changes the fill";
    ASSERT_EQ(rec.jc.back(), got.nnz);
    for (double v : rec.values) EXPECT_EQ(v, 1.0);
    for (int j = 0; j < n; ++j) {
        // The record's rows are 0-based and brute's are 1-based, hence the increment before
        // comparing.
        V rows(rec.ir.begin() + rec.jc[j], rec.ir.begin() + rec.jc[j + 1]);
        for (int& r : rows) ++r;
        // Diagonal first, rows increasing: exactly the dense elimination's.
        EXPECT_EQ(rows, got.rows[j]) << "column " << j + 1;
    }
    // Guards front() and back(), which are undefined on an empty vector. For n = 0 the partition
    // is the single entry 1, which is both the first value and n + 1.
    ASSERT_GE(rec.xsuper.size(), 1u);
    EXPECT_EQ(rec.xsuper.front(), 1);
    EXPECT_EQ(rec.xsuper.back(), n + 1);
    for (std::size_t s = 0; s + 1 < rec.xsuper.size(); ++s) {
        const int f = rec.xsuper[s], next = rec.xsuper[s + 1];
        // Strictly increasing starts from 1 to n + 1 mean that no supernode is empty and that each
        // column belongs to exactly one.
        ASSERT_LT(f, next);
        // Dense trapezoid: column c holds column f's rows from c on.
        for (int c = f + 1; c < next; ++c) {
            // For a full 3x3 pattern xsuper is {1, 4} and column 1 has rows 1, 2, 3. Column 2 must
            // then hold the tail 2, 3 and column 3 the tail 3.
            V tail(got.rows[f - 1].begin() + (c - f), got.rows[f - 1].end());
            EXPECT_EQ(got.rows[c - 1], tail) << "supernode at " << f << ", column " << c;
            // parent is 1-based in a 0-based vector, so parent[c - 2] belongs to column c - 1.
            // Inside a supernode each column's parent has to be the next column.
            EXPECT_EQ(got.parent[c - 2], c);
        }
    }
}

// Odd seeds pass 1.0 and even seeds -1.0 as the last argument, so consecutive trials alternate
// between the two.
Csc symmetricShuffled(int n, double density, unsigned seed) {
    // Same pattern as randomSymmetric, rows stored in a scrambled order.
    Csc a = ldltest::randomSymmetric(n, density, seed, seed % 2 ? 1.0 : -1.0);
    std::mt19937 gen(seed);
    for (int j = 0; j < n; ++j) std::shuffle(a.rowind.begin() + a.colptr[j], a.rowind.begin() + a.colptr[j + 1], gen);
    // Only the row indices were shuffled, so the old values would sit beside the wrong rows. The
    // pattern is what the tests need.
    a.values.clear();
    return a;
}

}  // namespace

// Several cases break more than one rule, and the expected message fixes which check comes first.
// A dense 2x3 X with three perm entries must report the shape, and an unsymmetric X with an
// all-zero perm must report the symmetry.
TEST(StructplanModule, ArgumentErrorsInOrder) {
    Csc t = tridiagonal(3);
    Array X = hostArray(t), p = Array::column({1, 2, 3});
    Array dense = Array::dense(3, 3, D(9, 1.0));
    Array rect = Array::sparse(2, 3, {0, 1, 2, 2}, {0, 1});
    // The diagonal plus entry (1,0) without its mirror (0,1).
    Csc asym = ldltest::fromTriplets(3, 3, {0, 1, 2, 1}, {0, 1, 2, 0}, {});
    Csc repeated = t;  // column 1 lists row 0 twice
    // The extra row makes column 1 one entry longer, so each later column start moves up by one.
    // Apart from the duplicate the pattern is still symmetric, which leaves the repetition as the
    // sole reason for refusal.
    repeated.colptr = {0, 3, 6, 8};
    repeated.rowind = {0, 0, 1, 0, 1, 2, 1, 2};
    repeated.values.clear();
    struct Case {
        const char* name;
        int nlhs;
        std::vector<Array> args;
        const char* message;
    };
    // Perm values are truncated before the check, so 2.7 and 2.0 both become 2 and collide.
    // 4294967299 is 2^32 + 3, which would pass as 3 if it were wrapped to 32 bits. The sparse perm
    // stores 2 and 1 and leaves its third entry an implicit 0.
    const std::vector<Case> cases = {
        {"no argument", 1, {}, "structplan requires more input arguments"},
        {"one argument, three results", 3, {X}, "structplan requires more input arguments"},
        {"three results", 3, {X, p}, "structplan produces less output arguments"},
        {"dense and not square", 1, {Array::dense(2, 3), p}, "X must be square"},
        {"sparse, not square", 1, {rect, Array::column({1, 2})}, "X must be square"},
        {"dense, wrong perm size", 1, {dense, Array::column({1})}, "X must be sparse"},
        {"perm too short", 1, {X, Array::column({1, 2})}, "perm size mismatch"},
        {"perm too long", 2, {X, Array::row({1, 2, 3, 4})}, "perm size mismatch"},
        {"perm a structure", 1, {Array::sparse(1, 1, {0, 1}, {0}), Array::structure({})},
         "perm must be a double array"},
        {"not symmetric", 1, {hostArray(asym), p},
         "X must be structurally symmetric with no repeated entries."},
        {"not symmetric, bad perm", 1, {hostArray(asym), Array::column({0, 0, 0})},
         "X must be structurally symmetric with no repeated entries."},
        {"repeated row", 1, {hostArray(repeated), p},
         "X must be structurally symmetric with no repeated entries."},
        {"perm value 0", 1, {X, Array::column({0, 1, 2})}, "perm must be a permutation of 1..n"},
        {"perm value n+1", 1, {X, Array::column({1, 2, 4})}, "perm must be a permutation of 1..n"},
        {"perm repeats after truncation", 1, {X, Array::column({1, 2.7, 2.0})},
         "perm must be a permutation of 1..n"},
        {"perm negative", 1, {X, Array::column({-1, 2, 3})}, "perm must be a permutation of 1..n"},
        {"perm NaN", 1, {X, Array::column({NAN, 2, 3})}, "perm must be a permutation of 1..n"},
        {"perm huge", 1, {X, Array::column({1, 2, 4294967299.0})},
         "perm must be a permutation of 1..n"},
        {"perm sparse with a zero", 1, {X, Array::sparse(3, 1, {0, 2}, {0, 1}, {2, 1})},
         "perm must be a permutation of 1..n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CallResult r = structplan(c.nlhs, c.args);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.error, c.message);
    }
}

TEST(StructplanModule, HandCheckedRecords) {
    struct Case {
        const char* name;
        Csc a;
        Array perm;
        V jc, ir, perm1, xsuper;
    };
    // Expected jc and ir are 0-based, perm1 and xsuper 1-based. In the last case the ordering 1,
    // 3, 2 puts the middle node third: columns 1 and 2 each hold their diagonal and row 3. Column
    // 1's parent is thus 3, not 2, so it stands alone, while columns 2 and 3 join, giving xsuper
    // {1, 2, 4}.
    const std::vector<Case> cases = {
        {"empty", graph(0, {}, Diagonal::stored), Array::dense(0, 0), {0}, {}, {}, {1}},
        {"diagonal keeps the ordering", graph(3, {}, Diagonal::stored), Array::column({3, 1, 2}), {0, 1, 2, 3},
         {0, 1, 2}, {3, 1, 2}, {1, 2, 3, 4}},
        {"tridiagonal, identity", tridiagonal(5), Array::column({1, 2, 3, 4, 5}),
         {0, 2, 4, 6, 8, 9}, {0, 1, 1, 2, 2, 3, 3, 4, 4}, {1, 2, 3, 4, 5}, {1, 2, 3, 4, 6}},
        {"tridiagonal, 5 1 4 2 3", tridiagonal(5), Array::row({5, 1, 4, 2, 3}),
         {0, 2, 4, 6, 8, 9}, {0, 1, 1, 4, 2, 3, 3, 4, 4}, {5, 4, 1, 2, 3}, {1, 2, 3, 4, 6}},
        // The middle of the path first: the factor is full.
        {"ordering given as 2.7", tridiagonal(3), Array::column({2.7, 1.2, 3.9}),
         {0, 3, 5, 6}, {0, 1, 2, 1, 2, 2}, {2, 1, 3}, {1, 4}},
        {"ordering given as 2.0", tridiagonal(3), Array::column({2.0, 1.0, 3.0}),
         {0, 3, 5, 6}, {0, 1, 2, 1, 2, 2}, {2, 1, 3}, {1, 4}},
        {"ordering in a 2x2 block", graph(4, {}, Diagonal::stored), Array::dense(2, 2, {4, 3, 2, 1}),
         {0, 1, 2, 3, 4}, {0, 1, 2, 3}, {4, 3, 2, 1}, {1, 2, 3, 4, 5}},
        {"full 3x3", full(3), Array::column({1, 2, 3}), {0, 3, 5, 6}, {0, 1, 2, 1, 2, 2},
         {1, 2, 3}, {1, 4}},
        {"arrow, hub first", arrow(4, 1), Array::column({1, 2, 3, 4}), {0, 4, 7, 9, 10},
         {0, 1, 2, 3, 1, 2, 3, 2, 3, 3}, {1, 2, 3, 4}, {1, 5}},
        {"path 1-2-3 and a lone node", graph(4, {{0, 1}, {1, 2}}, Diagonal::stored), Array::column({1, 2, 3, 4}),
         {0, 2, 4, 5, 6}, {0, 1, 1, 2, 2, 3}, {1, 2, 3, 4}, {1, 2, 4, 5}},
        // Tree postorder 2 4 1 3, then the root 4's tree (path 2-4) first.
        {"paths 1-3 and 2-4", graph(4, {{0, 2}, {1, 3}}, Diagonal::stored), Array::column({1, 2, 3, 4}),
         {0, 2, 3, 5, 6}, {0, 1, 1, 2, 3, 3}, {1, 3, 2, 4}, {1, 3, 5}},
        {"single node", graph(1, {}, Diagonal::stored), Array::scalar(1.5), {0, 1}, {0}, {1}, {1, 2}},
        {"sparse ordering, all stored", tridiagonal(3),
         Array::sparse(3, 1, {0, 3}, {0, 1, 2}, {1, 3, 2}), {0, 2, 4, 5}, {0, 2, 1, 2, 2}, {1, 3, 2},
         {1, 2, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CallResult r = structplan(2, {hostArray(c.a), c.perm});
        Record rec = unpack(r, c.a.n);
        // unpack has already reported the failure. Skipping the rest avoids reading outputs that
        // are not there and lets the remaining cases run.
        if (!r.ok) continue;
        EXPECT_EQ(status(r), 0.0);
        EXPECT_EQ(rec.jc, c.jc);
        EXPECT_EQ(rec.ir, c.ir);
        EXPECT_EQ(rec.perm, c.perm1);
        EXPECT_EQ(rec.xsuper, c.xsuper);
        EXPECT_EQ(rec.values, D(c.ir.size(), 1.0));
    }
}

TEST(StructplanModule, BothResultsStoredForAnyRequestCount) {
    Csc t = tridiagonal(4);
    for (int nlhs : {0, 1, 2}) {
        // The third argument is surplus and must not make the call fail. Requesting no result
        // still delivers one, hence max(nlhs, 1) below.
        CallResult r = structplan(nlhs, {hostArray(t), Array::column({4, 3, 2, 1}), Array::scalar(9)});
        ASSERT_TRUE(r.ok) << nlhs << r.error;
        ASSERT_EQ(r.outputs.size(), static_cast<std::size_t>(std::max(nlhs, 1)));
        EXPECT_TRUE(r.outputs[0].isStruct());
        if (nlhs == 2) {
            EXPECT_EQ(status(r), 0.0);
        }
    }
}

// Random symmetric patterns (diagonal stored or not, rows in scrambled
// storage order) under random and permfill orderings; the inputs come back
// unchanged.
TEST(StructplanModule, RandomPatternsAgainstDenseElimination) {
    std::mt19937 gen(31);
    for (int trial = 0; trial < 80; ++trial) {
        const int n = 1 + trial % 45;
        Csc a = symmetricShuffled(n, (trial % 5 + 1) * 0.035, 900u + trial);
        V given = randomPerm(n, gen);
        // The random ordering is drawn even when permfill replaces it, so the generator advances
        // in every trial whichever ordering is used.
        if (trial % 3 == 0) {
            CallResult o = ldltest::call("permfill", 1, {hostArray(a)});
            ASSERT_TRUE(o.ok) << o.error;
            given = toInts(o.outputs[0].values());
        }
        SCOPED_TRACE(testing::Message() << "trial " << trial << " n " << n);
        Array X = hostArray(a), P = Array::column(toDoubles(given));
        // Set aside before the call, so that a write into either input shows up in the comparisons
        // at the end of the trial.
        Array X0 = X.clone(), P0 = P.clone();
        CallResult r = structplan(2, {X, P});
        Record rec = unpack(r, n);
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(status(r), 0.0);
        checkRecord(a, given, rec);
        EXPECT_TRUE(X.sameAs(X0));
        EXPECT_TRUE(P.sameAs(P0));
    }
}

TEST(StructplanModule, LaplacianUnderPermfill) {
    Csc a = ldltest::laplacian2d(12);
    CallResult o = ldltest::call("permfill", 1, {hostArray(a)});
    ASSERT_TRUE(o.ok) << o.error;
    V given = toInts(o.outputs[0].values());
    CallResult r = structplan(2, {hostArray(a), o.outputs[0]});
    Record rec = unpack(r, a.n);
    ASSERT_TRUE(r.ok);
    checkRecord(a, given, rec);
}

TEST(StructplanModule, AllocationFailuresReleaseEverything) {
    Csc a = ldltest::randomSymmetric(25, 0.15, 4);
    std::vector<Array> args = {hostArray(a), Array::column(toDoubles(identity(25)))};
    // Taken after the arguments exist, so they are part of the baseline and only what a call
    // leaves behind can change the counts.
    const long blocks = ldlbox::host::liveBlocks(), arrays = ldlbox::host::liveArrays();
    // A position far beyond the calls really made lets the run succeed while its allocations are
    // counted. The loop below relies on the count starting afresh with each setting.
    ldlbox::host::failCallocAt(1000000);
    ASSERT_TRUE(structplan(2, args).ok);
    const long count = ldlbox::host::callocCount();
    // Keeps the loop from passing without having tested much.
    ASSERT_GT(count, 10);
    // Fails the first allocation, then the second, and so on to the last, so each point of failure
    // has to clean up what was acquired before it.
    for (long k = 1; k <= count; ++k) {
        ldlbox::host::failCallocAt(k);
        CallResult r = structplan(2, args);
        EXPECT_FALSE(r.ok) << k;
        EXPECT_NE(r.error.find("Out of memory"), std::string::npos) << k << ": " << r.error;
        EXPECT_EQ(ldlbox::host::liveBlocks(), blocks) << k;
        EXPECT_EQ(ldlbox::host::liveArrays(), arrays) << k;
    }
    ldlbox::host::failCallocAt(0);
    CallResult ok = structplan(2, args);
    EXPECT_TRUE(ok.ok);
    // Drops the returned record first, since its arrays would otherwise still count as live.
    ok = CallResult();
    EXPECT_EQ(ldlbox::host::liveBlocks(), blocks);
    EXPECT_EQ(ldlbox::host::liveArrays(), arrays);
}

// A factor with more entries than 32-bit column starts can address is
// refused before the pattern is created; a successful call leaves no
// scratch behind.
TEST(StructplanModule, FactorTooLargeIsRefused) {
    const int n = 66000;  // arrow, hub first: n(n+1)/2 = 2178033000 entries
    Csc a = arrow(n, 1);
    const long blocks = ldlbox::host::liveBlocks(), arrays = ldlbox::host::liveArrays();
    // The argument arrays are temporaries that end with this statement, so they do not disturb the
    // counts compared afterwards.
    CallResult r = structplan(2, {hostArray(a), Array::column(toDoubles(identity(n)))});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, "L has too many entries for 32-bit indices");
    EXPECT_EQ(ldlbox::host::liveBlocks(), blocks);
    EXPECT_EQ(ldlbox::host::liveArrays(), arrays);
    // With the hub last the factor is small.
    V perm = identity(n);
    // Turns 1, 2, ..., n into 2, ..., n, 1, which eliminates the hub last. Each of the n - 1 other
    // columns then has its diagonal and the hub's row, and the hub's column one entry: 2(n - 1) +
    // 1 = 2n - 1.
    std::rotate(perm.begin(), perm.begin() + 1, perm.end());
    CallResult s = structplan(2, {hostArray(a), Array::column(toDoubles(perm))});
    ASSERT_TRUE(s.ok) << s.error;
    EXPECT_EQ(s.outputs[0].field("L").jc().back(), 2 * n - 1);
}

namespace {

// Symmetric pattern of a Matrix Market coordinate file holding one triangle.
Csc readSymmetricPattern(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "r");
    // A missing file gives an empty matrix, which the caller recognises by n = 0.
    if (!f) return Csc();
    char line[512];
    do {
        // At end of file the line is emptied, which ends the loop. The size line then fails to
        // parse and the sizes stay 0.
        if (!std::fgets(line, sizeof line, f)) line[0] = 0;
    } while (line[0] == '%');
    int m = 0, n = 0, nnz = 0;
    std::sscanf(line, "%d %d %d", &m, &n, &nnz);
    std::vector<int> r, c;
    for (int k = 0; k < nnz && std::fgets(line, sizeof line, f); ++k) {
        int i = 0, j = 0;
        // Reads just the two indices, so a value after them is ignored. A line without two
        // integers is skipped but still counts toward nnz.
        if (std::sscanf(line, "%d %d", &i, &j) != 2) continue;
        r.push_back(i - 1); c.push_back(j - 1);
        // The mirrored entry is added for off-diagonal positions only. A mirrored diagonal would
        // be a repeated entry, which structplan refuses.
        if (i != j) { r.push_back(j - 1); c.push_back(i - 1); }
    }
    std::fclose(f);
    Csc a = ldltest::fromTriplets(m, n, r, c, {});
    a.values.clear();
    return a;
}

}  // namespace

TEST(StructplanModule, SharedMatricesUnderPermfill) {
    for (const char* name : {"can___24.mtx", "lund_b.mtx", "bfw398b.mtx", "bcsstk20.mtx", "1138_bus.mtx"}) {
        SCOPED_TRACE(name);
        Csc a = readSymmetricPattern(ldltest::sharedMatrix(name));
        // The skip returns from the whole test, so the first matrix that cannot be read also ends
        // the run for the names after it.
        if (a.n == 0) GTEST_SKIP() << "shared matrices not present";
        CallResult o = ldltest::call("permfill", 1, {hostArray(a)});
        ASSERT_TRUE(o.ok) << o.error;
        V given = toInts(o.outputs[0].values());
        // The module gets permfill's output array as it came, and the integer copy serves only the
        // check of the record.
        CallResult r = structplan(2, {hostArray(a), o.outputs[0]});
        Record rec = unpack(r, a.n);
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(status(r), 0.0);
        checkRecord(a, given, rec);
    }
}
