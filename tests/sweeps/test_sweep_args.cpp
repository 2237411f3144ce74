// lsweep and ltsweep argument handling through the loader: every message in
// its order, the refusals of malformed records and patterns, release of
// every block when an allocation fails, arguments left unchanged.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "sweeps_fixture.h"
#include "testutil.h"

using ldlbox::Array;
using ldltest::Factor;

namespace {

// n = 8; supernodes {0,1,2} {3} {4,5} {6,7}.
Factor smallFactor() {
    Factor F;
    F.n = 8;
    F.xsuper = {0, 3, 4, 6, 8};
    // Supernode rows: {0,1,2,4,6}, {3,5,7}, {4,5,6,7}, {6,7}.
    std::vector<std::vector<int>> cols = {{0, 1, 2, 4, 6}, {1, 2, 4, 6}, {2, 4, 6}, {3, 5, 7},
                                          {4, 5, 6, 7},    {5, 6, 7},    {6, 7},    {7}};
    // Within a supernode each column is the one before it without its first row: {0,1,2,4,6}, then
    // {1,2,4,6}, then {2,4,6}. The column starts come out as 0, 5, 9, 12, 15, 19, 22, 24, 25.
    // MalformedRecordsAreRefused edits rowind and colptr by these fixed positions, so changing the
    // pattern here also changes what those cases break.
    F.colptr = {0};
    for (int j = 0; j < 8; ++j) {
        for (int r : cols[j]) {
            F.rowind.push_back(r);
            // Below the diagonal r > j, so no stored value is zero: row 4 of column 1 gets 0.1 * 5
            // - 0.05 * 1 = 0.45.
            F.values.push_back(r == j ? 1.0 : 0.1 * (r + 1) - 0.05 * j);
        }
        F.colptr.push_back(static_cast<int>(F.rowind.size()));
    }
    F.perm = {3, 1, 8, 2, 5, 7, 4, 6};
    // dense is left empty, so at(), forward() and backward() must not be used on this factor.
    return F;
}

// Builds the factor record with single fields left out or exchanged, while the remaining fields
// keep the order L, perm, xsuper. A name in both lists is dropped, the last of several
// replacements for one name wins, and a replacement for any other name is ignored, so this cannot
// add a field.
Array recordWith(const Factor& F, const std::vector<std::string>& drop = {},
                 const std::vector<std::pair<std::string, Array>>& replace = {}) {
    // xsuper is shifted to 1-based here; perm is held 1-based already and goes in unchanged.
    std::vector<std::pair<std::string, Array>> fields = {
        {"L", Array::sparse(F.n, F.n, F.colptr, F.rowind, F.values)},
        {"perm", Array::column(ldltest::toDoubles(F.perm, 0))},
        {"xsuper", Array::column(ldltest::toDoubles(F.xsuper, 1))},
    };
    std::vector<std::pair<std::string, Array>> out;
    for (auto& f : fields) {
        bool dropped = false;
        for (auto& d : drop) dropped = dropped || d == f.first;
        if (dropped) continue;
        for (auto& r : replace)
            if (r.first == f.first) f.second = r.second;
        out.push_back(f);
    }
    return Array::structure(out);
}

using ldltest::colPattern;

// One call and the error text it must give. args is a function, so the arrays are built anew for
// each module; the lambdas capture locals of the test by reference and must not outlive it.
struct MsgCase {
    const char* what;
    int nlhs;
    std::function<std::vector<Array>()> args;
    std::string expect;  // "%" stands for the module name
};

// Puts the module name in place of the first "%", so "% requires more inputs in case of sparse b."
// starts with lsweep or ltsweep. Text without "%" comes back unchanged. One replacement is enough
// because no expected message holds two.
std::string named(const std::string& text, const std::string& mod) {
    std::string s = text;
    auto p = s.find('%');
    if (p != std::string::npos) s.replace(p, 1, mod);
    return s;
}

// The order of the checks is pinned by calls with two faults at once: the expected text belongs to
// the check that comes first. A record without perm and L must report L.perm, and one without L
// and xsuper must report L.L. Reordering the checks in a module breaks these cases even if every
// message stays the same.
TEST(SweepArgs, MessagesInOrder) {
    const Factor F = smallFactor();
    const int n = F.n;
    auto rec = [&] { return recordWith(F); };
    auto b = [&] { return Array::dense(n, 2); };
    // Two columns, the second one empty, so a matching y needs n rows and 2 columns. The dense
    // n-by-3 y is therefore wrong in size and in storage, and the size is reported first.
    auto bs = [&] { return colPattern(n, {{0}, {}}); };
    const std::vector<MsgCase> cases = {
        {"no inputs", 1, [] { return std::vector<Array>{}; }, "% requires more input arguments."},
        {"one input, two outputs", 2, [&] { return std::vector<Array>{rec()}; }, "% requires more input arguments."},
        {"two outputs", 2, [&] { return std::vector<Array>{rec(), b()}; }, "% generates only 1 output argument."},
        {"record not a structure, two outputs", 2, [&] { return std::vector<Array>{Array::scalar(1), b()}; },
         "% generates only 1 output argument."},
        {"record not a structure", 1, [&] { return std::vector<Array>{Array::scalar(1), b()}; },
         "Parameter `L' should be a structure."},
        {"record 0-by-0", 1, [&] { return std::vector<Array>{Array::structArray(0, 0, rec().fieldNames()), b()}; },
         "Parameter `L' should be a 1-by-1 structure."},
        {"no perm, no L", 1, [&] { return std::vector<Array>{recordWith(F, {"perm", "L"}), b()}; },
         "Missing field L.perm."},
        {"no L, no xsuper", 1, [&] { return std::vector<Array>{recordWith(F, {"L", "xsuper"}), b()}; },
         "Missing field L.L."},
        {"L.L wrong size and dense", 1,
         [&] { return std::vector<Array>{recordWith(F, {}, {{"L", Array::dense(n, n + 1)}}), b()}; },
         "Size L.L mismatch."},
        {"L.L too many rows", 1,
         [&] { return std::vector<Array>{recordWith(F, {}, {{"L", Array::sparse(n + 1, n, std::vector<int>(n + 1, 0), {})}}), b()}; },
         "Size L.L mismatch."},
        {"L.L dense, no xsuper", 1,
         [&] { return std::vector<Array>{recordWith(F, {"xsuper"}, {{"L", Array::dense(n, n)}}), b()}; },
         "L.L should be sparse."},
        {"no xsuper, b wrong size", 1, [&] { return std::vector<Array>{recordWith(F, {"xsuper"}), Array::dense(n + 1, 1)}; },
         "Missing field L.xsuper."},
        {"xsuper longer than n+1, b wrong size", 1,
         [&] {
             // With n = 8 this xsuper has 10 entries, one more than the 9 needed when every
             // supernode is a single column. b has the wrong size too, which places the xsuper
             // length check before the check of b.
             return std::vector<Array>{recordWith(F, {}, {{"xsuper", Array::column(std::vector<double>(n + 2, 1.0))}}),
                                       Array::dense(n + 1, 1)};
         },
         "Size L.xsuper mismatch."},
        {"b wrong size, sparse, no y", 1, [&] { return std::vector<Array>{rec(), colPattern(n - 1, {{0}})}; },
         "Size mismatch b."},
        {"sparse b without y", 1, [&] { return std::vector<Array>{rec(), bs()}; }, "% requires more inputs in case of sparse b."},
        {"y wrong column count and dense", 1, [&] { return std::vector<Array>{rec(), bs(), Array::dense(n, 3)}; },
         "Size mismatch y."},
        {"y wrong row count", 1, [&] { return std::vector<Array>{rec(), bs(), colPattern(n + 1, {{0}, {}})}; },
         "Size mismatch y."},
        {"y dense", 1, [&] { return std::vector<Array>{rec(), bs(), Array::dense(n, 2)}; }, "y should be sparse."},
        // After the fixed checks: the refusals of malformed input.
        {"perm sparse", 1,
         [&] { return std::vector<Array>{recordWith(F, {}, {{"perm", colPattern(n, {{0, 1, 2, 3, 4, 5, 6, 7}})}}), b()}; },
         "L.perm should be a full double vector."},
        {"xsuper sparse, perm duplicate", 1,
         [&] {
             // Two faults again: the storage of xsuper must be refused before the repeated 1 in
             // perm is noticed, so both vectors are checked for type before the values of perm are
             // read.
             return std::vector<Array>{recordWith(F, {}, {{"perm", Array::column({1, 1, 2, 3, 4, 5, 6, 7})},
                                                          {"xsuper", colPattern(5, {{0, 1, 2, 3, 4}})}}),
                                       b()};
         },
         "L.xsuper should be a full double vector."},
        {"empty xsuper", 1, [&] { return std::vector<Array>{recordWith(F, {}, {{"xsuper", Array::dense(0, 1)}}), b()}; },
         "L.xsuper should start at 1, increase strictly and end at n+1."},
    };
    // Both modules share one table; their texts differ only in the name put in for "%".
    for (const char* mod : {"lsweep", "ltsweep"})
        for (const MsgCase& c : cases) {
            auto r = ldltest::call(mod, c.nlhs, c.args());
            ASSERT_FALSE(r.ok) << mod << ": " << c.what;
            EXPECT_EQ(r.error, named(c.expect, mod)) << mod << ": " << c.what;
        }
}

// Each case spoils one part of a good record, either the matrix L or the values of perm or xsuper.
// Both modules must refuse it with the same text, whether b is dense or sparse.
TEST(SweepArgs, MalformedRecordsAreRefused) {
    const Factor F = smallFactor();
    const int n = F.n;
    const std::string perm = "L.perm should be a permutation of 1..n.";
    const std::string xs = "L.xsuper should start at 1, increase strictly and end at n+1.";
    const std::string layout = "L.L does not match the supernodes of L.xsuper.";
    const std::string order = "L.L must list each column's diagonal first and its rows in ascending order.";
    const std::string corrupt = "L.L is not a valid sparse matrix.";
    // f supplies only the matrix L of the record; perm and xsuper come from the unmodified F
    // unless the two value lists replace them. They are doubles so that 0.5, NaN and 1e300 can be
    // given as the record would hold them.
    struct Case {
        const char* what;
        Factor f;
        std::vector<double> permValues;    // empty: F.perm
        std::vector<double> xsuperValues;  // empty: F.xsuper + 1
        std::string expect;
    };
    // Edits a copy, so F and the other cases stay as they were.
    auto with = [&](std::function<void(Factor&)> edit) {
        Factor g = F;
        edit(g);
        return g;
    };
    // In the merging case, xsuper {1, 5, 7, 9} makes columns 0 to 3 one supernode, but column 0
    // lists rows 0, 1, 2, 4, 6 and lacks row 3, so the columns do not nest. In the last case
    // colptr[2] becomes 12 + 1 = 13, past the start 12 of column 3.
    std::vector<Case> cases = {
        {"perm with a repeated value", F, {3, 1, 8, 2, 5, 7, 4, 4}, {}, perm},
        {"perm value n+1", F, {3, 1, 9, 2, 5, 7, 4, 6}, {}, perm},
        {"perm value 0", F, {3, 1, 0, 2, 5, 7, 4, 6}, {}, perm},
        {"perm value 0.5 (truncates to 0)", F, {3, 1, 0.5, 2, 5, 7, 4, 6}, {}, perm},
        {"perm value NaN", F, {3, 1, std::nan(""), 2, 5, 7, 4, 6}, {}, perm},
        {"perm value -1", F, {3, 1, -1, 2, 5, 7, 4, 6}, {}, perm},
        {"perm value 1e300", F, {3, 1, 1e300, 2, 5, 7, 4, 6}, {}, perm},
        {"xsuper 0-based", F, {}, {0, 3, 4, 6, 8}, xs},
        {"xsuper not ending at n+1", F, {}, {1, 4, 5, 7}, xs},
        {"xsuper past n+1", F, {}, {1, 4, 5, 7, 10}, xs},
        {"xsuper repeated start", F, {}, {1, 4, 4, 7, 9}, xs},
        {"xsuper decreasing", F, {}, {1, 5, 4, 7, 9}, xs},
        {"xsuper single entry for n > 0", F, {}, {1}, xs},
        {"xsuper merging supernodes that are not one trapezoid", F, {}, {1, 5, 7, 9}, layout},
        {"diagonal not first", with([](Factor& g) { std::swap(g.rowind[0], g.rowind[1]); }), {}, {}, order},
        {"rows below out of order", with([](Factor& g) { std::swap(g.rowind[3], g.rowind[4]); }), {}, {}, order},
        {"column of a supernode with a missing row",
         with([](Factor& g) {
             // Column 1 loses row 6 (its last entry).
             g.rowind.erase(g.rowind.begin() + 8);
             // Position 8 is the last entry of column 1, which occupies 5 to 8; rowind and values
             // have to lose the same position to stay aligned.
             g.values.erase(g.values.begin() + 8);
             // Column 1 ends at colptr[2], so the shift begins there: 9 becomes 8, and the total
             // colptr[8] goes from 25 to 24.
             for (int j = 2; j <= g.n; ++j) g.colptr[j] -= 1;
         }),
         {}, {}, layout},
        {"column of a supernode with other rows",
         with([](Factor& g) { g.rowind[8] = 7; }),  // column 1: 1 2 4 7 instead of 1 2 4 6
         {}, {}, layout},
        {"entry above the diagonal",
         with([](Factor& g) {
             // Column 3 (single column supernode) gets row 0 in front.
             g.rowind.insert(g.rowind.begin() + g.colptr[3], 0);
             // colptr[3] is still 12 here, so the value lands at the same position as the row
             // index inserted just before.
             g.values.insert(g.values.begin() + g.colptr[3], 1.0);
             // colptr[3] keeps its value, which makes the new entry the first of column 3; only
             // the later starts move up.
             for (int j = 4; j <= g.n; ++j) g.colptr[j] += 1;
         }),
         {}, {}, order},
        {"empty column",
         with([](Factor& g) {
             // Column 7 (the diagonal entry, last) removed.
             g.rowind.pop_back();
             g.values.pop_back();
             // The end of column 7 drops from 25 to 24, equal to its start, so the column has no
             // diagonal entry to find.
             g.colptr[8] -= 1;
         }),
         {}, {}, order},
        {"row index out of range", with([](Factor& g) { g.rowind[4] = 8; }), {}, {}, corrupt},
        {"negative row index", with([](Factor& g) { g.rowind[4] = -1; }), {}, {}, corrupt},
        {"column starts decreasing", with([](Factor& g) { g.colptr[2] = g.colptr[3] + 1; }), {}, {}, corrupt},
    };
    for (const char* mod : {"lsweep", "ltsweep"})
        for (const Case& c : cases) {
            // L is always replaced, even by an identical matrix when the case only changes perm or
            // xsuper.
            std::vector<std::pair<std::string, Array>> rep = {
                {"L", Array::sparse(c.f.n, c.f.n, c.f.colptr, c.f.rowind, c.f.values)}};
            if (!c.permValues.empty()) rep.push_back({"perm", Array::column(c.permValues)});
            if (!c.xsuperValues.empty()) rep.push_back({"xsuper", Array::column(c.xsuperValues)});
            for (bool sparse : {false, true}) {
                std::vector<Array> args = {recordWith(F, {}, rep)};
                if (sparse) {
                    args.push_back(colPattern(n, {{0}}));
                    // y lists every row, so it holds whole supernodes and covers row 0 of b.
                    // Nothing but the record can then be the reason for a refusal.
                    args.push_back(colPattern(n, {{0, 1, 2, 3, 4, 5, 6, 7}}));
                } else {
                    args.push_back(Array::dense(n, 1, std::vector<double>(n, 1.0)));
                }
                auto r = ldltest::call(mod, 1, args);
                ASSERT_FALSE(r.ok) << mod << ": " << c.what;
                EXPECT_EQ(r.error, c.expect) << mod << ": " << c.what << (sparse ? " (sparse b)" : "");
            }
        }
    // The unmodified record is accepted, and perm values are truncated.
    for (const char* mod : {"lsweep", "ltsweep"}) {
        auto ok = ldltest::call(mod, 1, {recordWith(F), Array::dense(n, 1, std::vector<double>(n, 1.0))});
        EXPECT_TRUE(ok.ok) << ok.error;
        // Truncation gives back exactly the good record: 3.9, 1.2, 8.5 become 3, 1, 8, and 1.5,
        // 4.2, 9.9 become 1, 4, 9. The result must therefore equal that of the unmodified record,
        // not merely be accepted.
        auto tr = ldltest::call(mod, 1,
                                {recordWith(F, {}, {{"perm", Array::column({3.9, 1.2, 8.5, 2, 5, 7, 4, 6})},
                                                    {"xsuper", Array::column({1.5, 4.2, 5, 7, 9.9})}}),
                                 Array::dense(n, 1, std::vector<double>(n, 1.0))});
        ASSERT_TRUE(tr.ok) << tr.error;
        EXPECT_TRUE(tr.outputs[0].sameAs(ok.outputs[0]));
    }
}

// The two modules put opposite demands on y, so each case carries an expectation for either one. A
// y that lists whole supernodes meets both.
TEST(SweepArgs, MalformedPatternsAreRefused) {
    const Factor F = smallFactor();
    const int n = F.n;
    const std::string asc = "y should list ascending rows in every column.";
    const std::string later = "y should list, after any column of a supernode, all later columns of that supernode.";
    const std::string earlier = "y should list, before any column of a supernode, all earlier columns of that supernode.";
    const std::string outside = "y should list the row of every nonzero of b.";
    struct Case {
        const char* what;
        std::vector<std::vector<int>> b, y;
        std::vector<std::vector<double>> bvals;  // empty: all 1.0
        std::string lsweep, ltsweep;              // expected; "" = accepted
    };
    // For the gap {0, 2} in supernode {0,1,2}, column 1 is missing after 0, which the forward
    // solve refuses, and before 2, which the backward solve refuses. Row 5 alone is the last
    // column of {4,5}: nothing has to follow it, but column 4 is missing before it.
    const std::vector<Case> cases = {
        {"descending rows", {{0}}, {{1, 0, 2}}, {}, asc, asc},
        {"repeated row", {{0}}, {{0, 1, 2, 2}}, {}, asc, asc},
        {"unsorted in a later column", {{0}, {0}}, {{0, 1, 2}, {4, 3}}, {}, asc, asc},
        {"y row out of range", {{0}}, {{0, 1, 2, 8}}, {}, "y is not a valid sparse matrix.",
         "y is not a valid sparse matrix."},
        {"b row out of range", {{9}}, {{0, 1, 2}}, {}, "b is not a valid sparse matrix.", "b is not a valid sparse matrix."},
        // Supernode {0,1,2}: forward needs the columns after a listed one,
        // backward the ones before it.
        {"first column of a supernode alone", {{0}}, {{0}}, {}, later, ""},
        {"last column of a supernode alone", {{2}}, {{2}}, {}, "", earlier},
        {"middle column alone", {{1}}, {{1}}, {}, later, earlier},
        {"gap inside a supernode", {{0}}, {{0, 2}}, {}, later, earlier},
        {"whole supernodes", {{0}, {4}}, {{0, 1, 2}, {4, 5}}, {}, "", ""},
        {"second column listed (later columns in a later supernode)", {{5}}, {{5}}, {}, "", earlier},
        {"empty y column", {{}}, {{}}, {}, "", ""},
        // b outside y: ignored by the forward solve, refused by the backward
        // one unless the stored value is zero.
        {"nonzero of b outside y", {{0, 3}}, {{3}}, {}, "", outside},
        {"stored zero of b outside y", {{0, 3}}, {{3}}, {{0.0, 1.0}}, "", ""},
        {"NaN of b outside y", {{0, 3}}, {{3}}, {{std::nan(""), 1.0}}, "", outside},
    };
    for (const Case& c : cases)
        for (const char* mod : {"lsweep", "ltsweep"}) {
            const std::string& expect = std::string(mod) == "lsweep" ? c.lsweep : c.ltsweep;
            // The record is good in every case, so a refusal can come only from b or y.
            auto r = ldltest::call(mod, 1, {recordWith(F), colPattern(n, c.b, c.bvals), colPattern(n, c.y)});
            if (expect.empty()) {
                EXPECT_TRUE(r.ok) << mod << ": " << c.what << ": " << r.error;
            } else {
                ASSERT_FALSE(r.ok) << mod << ": " << c.what;
                EXPECT_EQ(r.error, expect) << mod << ": " << c.what;
            }
        }
}

// Arguments for each module and mode.
std::vector<std::pair<std::string, std::vector<Array>>> allCalls() {
    const Factor F = smallFactor();
    const int n = F.n;
    // Column 0 lists all rows and column 1 the whole supernodes {4,5} and {6,7}, so the pattern
    // suits both solves. It also covers the rows of b used below, 2 and 5 in the first column and
    // 7 in the second.
    Array all = colPattern(n, {{0, 1, 2, 3, 4, 5, 6, 7}, {4, 5, 6, 7}});
    return {
        {"lsweep", {recordWith(F), Array::dense(n, 2, std::vector<double>(2 * n, 0.5))}},
        {"lsweep", {recordWith(F), colPattern(n, {{2, 5}, {7}}, {{1.0, 2.0}, {3.0}}), all}},
        {"ltsweep", {recordWith(F), Array::dense(n, 2, std::vector<double>(2 * n, 0.5))}},
        {"ltsweep", {recordWith(F), colPattern(n, {{2, 5}, {7}}, {{1.0, 2.0}, {3.0}}), all}},
    };
}

TEST(SweepArgs, ArgumentsAreNotModified) {
    for (auto& c : allCalls()) {
        std::vector<Array> copies;
        // The copies are taken before the call, so a write into an argument shows up as a
        // difference afterwards.
        for (auto& a : c.second) copies.push_back(a.clone());
        auto r = ldltest::call(c.first, 1, c.second);
        ASSERT_TRUE(r.ok) << r.error;
        for (std::size_t k = 0; k < copies.size(); ++k)
            EXPECT_TRUE(c.second[k].sameAs(copies[k])) << c.first << " argument " << k + 1;
    }
}

// Runs each call once to count its allocations, then repeats it with the first, second and every
// further allocation failing in turn. After each failure the error text must be right and the
// counts of live blocks and arrays must be back at their starting values.
TEST(SweepArgs, FailingAllocationReleasesEverything) {
    for (auto& c : allCalls()) {
        // The starting counts are read once the arguments exist, so these are part of the baseline
        // and need not be released.
        const long blocks = ldlbox::host::liveBlocks();
        const long arrays = ldlbox::host::liveArrays();
        ldlbox::host::failCallocAt(0);
        auto ref = ldltest::call(c.first, 1, c.second);
        ASSERT_TRUE(ref.ok) << ref.error;
        const long count = ldlbox::host::callocCount();
        // Without this check a count of zero would skip the loop and the test would pass having
        // tried no failure.
        ASSERT_GT(count, 0);
        // Lets go of the reference result, whose output array would otherwise still be alive when
        // the counts are compared.
        ref = ldlbox::CallResult();
        for (long k = 1; k <= count; ++k) {
            ldlbox::host::failCallocAt(k);
            auto r = ldltest::call(c.first, 1, c.second);
            // Switched off before the checks, so a failed expectation leaves no pending allocation
            // failure for later calls.
            ldlbox::host::failCallocAt(0);
            EXPECT_FALSE(r.ok) << c.first << " allocation " << k;
            EXPECT_EQ(r.error, "Out of memory: mxCalloc failed.");
            EXPECT_EQ(ldlbox::host::liveBlocks(), blocks) << c.first << " allocation " << k;
            EXPECT_EQ(ldlbox::host::liveArrays(), arrays) << c.first << " allocation " << k;
        }
        // A successful call frees its scratch itself.
        auto again = ldltest::call(c.first, 1, c.second);
        ASSERT_TRUE(again.ok);
        // Only blocks are compared here, because again still holds its output array.
        EXPECT_EQ(ldlbox::host::liveBlocks(), blocks);
    }
}

}  // namespace
