// The ldlnumeric module through the loader: argument errors and their texts
// in order, the outputs, the retry that enlarges a and iw, status 4, the
// default threshold, the upper triangle being ignored, failing allocations.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "factor_fixture.h"
#include "testutil.h"

using ldltest::Entry;
using ldlbox::Array;
using ldlbox::CallResult;

namespace {


// Sparse host matrix with both triangles of the (lower) entries e, stored
// column by column with rows ascending, so the lower entries come in e's
// order when e is sorted by (column, row).
Array hostMatrix(int n, const std::vector<Entry>& e, const std::vector<Entry>& upper = {}) {
    std::vector<int> r, c;
    std::vector<double> v;
    for (auto& x : e) {
        r.push_back(x.i - 1); c.push_back(x.j - 1); v.push_back(x.v);
        if (x.i != x.j && upper.empty()) { r.push_back(x.j - 1); c.push_back(x.i - 1); v.push_back(x.v); }
    }
    for (auto& x : upper) { r.push_back(x.i - 1); c.push_back(x.j - 1); v.push_back(x.v); }
    return ldltest::hostArray(ldltest::fromTriplets(n, n, r, c, v));
}

Array lsymb(const ldltest::Symbolic& s, double la, double liw) {
    return Array::structure({{"keep", Array::column(ldltest::toDoubles(s.keep))},
                             {"Jcn", Array::column(ldltest::toDoubles(s.jcn))},
                             {"La", Array::scalar(la)},
                             {"Liw", Array::scalar(liw)}});
}

// The 3x3 case: lower entries in column order.
const std::vector<Entry> E3 = {{1, 1, 4.0}, {2, 1, 1.0}, {2, 2, -3.0}, {3, 2, 2.0}, {3, 3, 5.0}};

ldltest::Symbolic sym3() { return ldltest::symbolic(3, E3, {1, 2, 3}, ldltest::singletons(3)); }

CallResult numeric(int nlhs, const std::vector<Array>& args) { return ldltest::call("ldlnumeric", nlhs, args); }

// The cast truncates, which loses nothing as long as the doubles hold whole numbers, as the
// integer factor does.
std::vector<mfint> ints(const Array& x) {
    std::vector<mfint> v;
    for (double d : x.values()) v.push_back(static_cast<mfint>(d));
    return v;
}

TEST(FactorModule, ArgumentErrorsInOrder) {
    const auto s = sym3();
    const Array A = hostMatrix(3, E3), L = lsymb(s, 100, 100);
    auto without = [&](const std::string& skip) {
        std::vector<std::pair<std::string, Array>> f;
        for (const char* name : {"keep", "Jcn", "La", "Liw"})
            if (skip.find(name) == std::string::npos) f.push_back({name, L.field(name)});
        return Array::structure(f);
    };
    auto withKeep = [&](std::vector<mfint> keep, std::vector<mfint> jcn) {
        return Array::structure({{"keep", Array::column(ldltest::toDoubles(keep))}, {"Jcn", Array::column(ldltest::toDoubles(jcn))},
                                 {"La", Array::scalar(100)}, {"Liw", Array::scalar(100)}});
    };
    auto badPerm = s.keep;
    badPerm[1] = 1;
    auto badFather = s.keep;
    badFather[4 * 3 + 1] = 1;
    auto badMap = s.keep;
    badMap[5 * 3 + 2] = badMap[5 * 3 + 3];
    auto badLrow = s.keep;
    badLrow[3] += 1;
    // The record is read from the host's doubles as they stand: values no
    // integer holds must fail the record check, not reach the kernel.
    auto withKeepValue = [&](std::size_t at, double value) {
        std::vector<double> keep = ldltest::toDoubles(s.keep);
        keep[at] = value;
        return Array::structure({{"keep", Array::column(keep)}, {"Jcn", Array::column(ldltest::toDoubles(s.jcn))},
                                 {"La", Array::scalar(100)}, {"Liw", Array::scalar(100)}});
    };
    const double nan = std::nan("");
    auto badJcn = s.jcn;
    badJcn[1] = 4;
    auto earlyJcn = s.jcn;
    earlyJcn[3] = 1;  // entry (3,2) claims variable 1, eliminated before its node
    const std::string record = "ldlnumeric: Lsymb.keep and Lsymb.Jcn are not a valid analysis of A";
    struct Case {
        const char* what;
        int nlhs;
        std::vector<Array> args;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"one input", 2, {A}, "ldlnumeric requires at least 2 input arguments"},
        {"one output", 1, {A, L}, "ldlnumeric requires at least 2 output arguments"},
        {"dense A", 2, {Array::dense(3, 3, std::vector<double>(9, 1.0)), L}, "ldlnumeric:  A must be sparse"},
        {"rectangular A", 2, {ldltest::hostArray(ldltest::fromTriplets(3, 2, {0}, {0}, {1.0})), L}, "ldlnumeric:  A must be square"},
        {"Lsymb not a struct", 2, {A, Array::scalar(1)}, "ldlnumeric: 2nd input should be a structure."},
        {"Lsymb 0-by-0", 2, {A, Array::structArray(0, 0, L.fieldNames())}, "ldlnumeric: 2nd input should be a 1-by-1 structure."},
        {"five outputs", 5, {A, L}, "ldlnumeric returns at most 4 output arguments"},
        {"no keep, no Jcn", 2, {A, without("keep Jcn")}, "Missing field Lsymb.keep"},
        {"no Jcn", 2, {A, without("Jcn")}, "Missing field Lsymb.Jcn"},
        {"no La", 2, {A, without("La Liw")}, "Missing field Lsymb.La"},
        {"no Liw", 2, {A, without("Liw")}, "Missing field Lsymb.Liw"},
        {"CNTL of 3", 2, {A, L, Array::column({1e-3, 0, 0}), Array::column({6, 6, 1, 0, 5, 5, 4})},
         "ldlnumeric: CNTL requires 2 parameters"},
        {"ICNTL of 6", 2, {A, L, Array::column({1e-3, 0}), Array::column({6, 6, 1, 0, 5, 5})},
         "ldlnumeric: ICNTL requires 7 parameters"},
        {"ICNTL(5) = 0", 2, {A, L, Array::column({1e-3, 0}), Array::column({6, 6, 1, 0, 0, 5, 4})},
         "ldlnumeric: ICNTL(5) (block size) must be at least 1"},
        {"entry count", 2, {hostMatrix(3, {{1, 1, 4.0}, {2, 1, 1.0}, {3, 3, 5.0}}), L},
         "ldlnumeric: the number of entries of A on or below the diagonal differs from the length of Lsymb.Jcn"},
        {"keep length", 2, {A, withKeep(std::vector<mfint>(s.keep.begin(), s.keep.end() - 1), s.jcn)},
         "ldlnumeric: Lsymb.keep must have 5n+ne+2 entries (n the order of A, ne the length of Lsymb.Jcn)"},
        {"perm", 2, {A, withKeep(badPerm, s.jcn)}, record},
        {"father", 2, {A, withKeep(badFather, s.jcn)}, record},
        {"map", 2, {A, withKeep(badMap, s.jcn)}, record},
        {"lrow", 2, {A, withKeep(badLrow, s.jcn)}, record},
        {"Jcn range", 2, {A, withKeep(s.keep, badJcn)}, record},
        {"Jcn order", 2, {A, withKeep(s.keep, earlyJcn)}, record},
        {"NaN in node", 2, {A, withKeepValue(2 * 3 + 1, nan)}, record},
        {"1e300 in father", 2, {A, withKeepValue(4 * 3, 1e300)}, record},
        {"-Inf in map", 2, {A, withKeepValue(5 * 3 + 2, -HUGE_VAL)}, record},
        {"2^63 in perm", 2, {A, withKeepValue(0, 9223372036854775808.0)}, record},
    };
    for (const auto& c : cases) {
        CallResult r = numeric(c.nlhs, c.args);
        EXPECT_FALSE(r.ok) << c.what;
        EXPECT_EQ(r.error, c.text) << c.what;
    }
}

// The entries of A (lower triangle, 1-based) of the record tests below: a
// tree with two branches, variables 1, 2 below 3, and 3 and 5 below 6, 4
// below 5.
std::vector<Entry> twoBranchEntries() {
    return {{1, 1, 4.0}, {3, 1, 1.0}, {2, 2, 5.0}, {3, 2, 1.0}, {3, 3, 6.0}, {6, 3, 1.0},
            {4, 4, 4.0}, {5, 4, 1.0}, {5, 5, 5.0}, {6, 5, 1.0}, {6, 6, 7.0}};
}

// Lsymb with the given keep and Jcn, and room enough for those records.
Array recordOf(const std::vector<mfint>& keep, const std::vector<mfint>& jcn) {
    return Array::structure({{"keep", Array::column(ldltest::toDoubles(keep))},
                             {"Jcn", Array::column(ldltest::toDoubles(jcn))},
                             {"La", Array::scalar(200)}, {"Liw", Array::scalar(200)}});
}

// Records with faults the other tests leave out, alone and two at once:
// each is refused with the text of the first check it fails (the record,
// then the entry count, then A's pattern), and two records that are valid
// are accepted.  The record is the one of twoBranchEntries() with two
// ignored entries after A's.
TEST(FactorModule, FaultyRecordsAreNamedByTheFirstFailingCheck) {
    const int n = 6;
    const std::vector<Entry> e = twoBranchEntries();
    const ldltest::Symbolic s0 = ldltest::symbolic(n, e, {1, 2, 3, 4, 5, 6}, ldltest::singletons(n));
    ASSERT_EQ(std::vector<mfint>(s0.keep.begin() + 4 * n, s0.keep.begin() + 5 * n),
              std::vector<mfint>({3, 3, 6, 5, 6, 7}));
    // The same record with two ignored entries: map values 1 and 2, Jcn 0.
    const int lower = static_cast<int>(e.size()), ne = lower + 2, mapAt = 5 * n + 2;
    std::vector<mfint> keep(s0.keep.begin(), s0.keep.begin() + mapAt), jcn = s0.jcn;
    keep[5 * n] = 2;
    for (int k = 0; k < lower; ++k) keep.push_back(s0.keep[mapAt + k] + 2);
    keep.insert(keep.end(), {1, 2});
    jcn.insert(jcn.end(), {0, 0});
    const Array A = hostMatrix(n, e);
    const Array lastMissing = hostMatrix(n, std::vector<Entry>(e.begin(), e.end() - 1));
    std::vector<Entry> e51 = e;  // (5,1) for (3,1): outside the tree's branch of 1
    e51[1] = {5, 1, 1.0};
    const Array moved = hostMatrix(n, e51);
    const std::string record = "ldlnumeric: Lsymb.keep and Lsymb.Jcn are not a valid analysis of A";
    const std::string count =
        "ldlnumeric: the number of entries of A on or below the diagonal differs from the length of Lsymb.Jcn";
    const std::string pattern = "ldlnumeric: A does not have the pattern Lsymb was analysed for";
    // A fault: keep(at) or, with at < 0, Jcn(-at) set to value (1-based).
    struct Fault {
        int at;
        mfint value;
    };
    auto swapEntries = [](std::vector<Fault>& f, const std::vector<mfint>& kp, const std::vector<mfint>& jc, int a,
                          int b) {
        f.push_back({mapAt + a + 1, kp[mapAt + b]});
        f.push_back({mapAt + b + 1, kp[mapAt + a]});
        f.push_back({-(a + 1), jc[b]});
        f.push_back({-(b + 1), jc[a]});
    };
    std::vector<Fault> pairSwap;  // entries (3,1) and (5,4) trade map and Jcn
    swapEntries(pairSwap, keep, jcn, 1, 7);
    std::vector<Fault> keptIgnoredSwap = {{mapAt + 1, keep[mapAt + 11]}, {mapAt + 12, keep[mapAt]}};
    std::vector<Fault> sameVariableSwap = {{mapAt + 1, keep[mapAt + 1]}, {mapAt + 2, keep[mapAt]}};
    // Variables 1 and 2 trade pivot positions with their entries' slots:
    // only the node order along perm is wrong.
    const std::vector<Fault> nodeOrder = {{1, 2}, {2, 1}, {mapAt + 1, 5},
                                          {mapAt + 2, 6}, {mapAt + 3, 3}, {mapAt + 4, 4}};
    // Entry (3,1) filed under variable 3 (Jcn 1), lrow and map to match:
    // only the earlier node being filed under the later is wrong.
    const std::vector<Fault> filedLater = {{n + 1, 1}, {n + 3, 3}, {mapAt + 2, 6},
                                           {mapAt + 3, 4}, {mapAt + 4, 5}, {-2, 1}};
    std::vector<Fault> pairSwapNodeOrder = pairSwap;
    pairSwapNodeOrder.push_back({2 * n + 4, 2});
    struct Case {
        const char* what;
        std::vector<Fault> faults;
        const Array* a;
        std::string text;  // empty: accepted
    };
    const std::vector<Case> cases = {
        {"valid", {}, nullptr, ""},
        {"two entries of one variable trade map", sameVariableSwap, nullptr, ""},
        {"node out of order along perm", nodeOrder, nullptr, record},
        {"node beyond the node count", {{2 * n + 6, 7}}, nullptr, record},
        {"node count above n", {{5 * n + 2, 7}}, nullptr, record},
        {"ignored count above ne", {{5 * n + 1, ne + 1}}, nullptr, record},
        {"father leaves a subtree with a gap", {{4 * n + 2, 4}}, nullptr, record},
        {"lrow negative, sum kept", {{n + 1, -1}, {n + 2, 5}}, nullptr, record},
        {"lrow moves a slot to the next variable, sum kept", {{n + 1, 3}, {n + 2, 1}}, nullptr, record},
        {"lrow of the last position one more", {{n + 6, 2}}, nullptr, record},
        {"map beyond ne", {{mapAt + 3, ne + 1}}, nullptr, record},
        {"kept entry takes an ignored map value", keptIgnoredSwap, nullptr, record},
        {"Jcn of a kept entry zero", {{-1, 0}}, nullptr, record},
        {"Jcn in another branch of the tree", {{-2, 5}}, nullptr, record},
        {"A's entry and Jcn in another branch", {{-2, 5}}, &moved, record},
        {"Jcn the earlier variable", filedLater, nullptr, record},
        {"Jcn of an ignored entry nonzero", {{-(lower + 1), 1}}, nullptr, pattern},
        {"Jcn of a diagonal entry another variable", {{-1, 3}}, nullptr, pattern},
        {"pair swapped with another entry's", pairSwap, nullptr, pattern},
        {"A without its last entry", {}, &lastMissing, count},
        {"pattern and record faults", pairSwapNodeOrder, nullptr, record},
        {"pattern fault, A without its last entry", pairSwap, &lastMissing, count},
        {"record fault, A without its last entry", {{-(lower + 2), n + 1}}, &lastMissing, record},
    };
    for (const auto& c : cases) {
        std::vector<mfint> k2 = keep, j2 = jcn;
        for (const Fault& f : c.faults) (f.at > 0 ? k2[f.at - 1] : j2[-f.at - 1]) = f.value;
        const Array L = recordOf(k2, j2);
        CallResult r = numeric(3, {c.a ? *c.a : A, L});
        if (c.text.empty()) {
            ASSERT_TRUE(r.ok) << c.what << ": " << r.error;
            EXPECT_EQ(r.outputs[2].scalarValue(), 0.0) << c.what;
        } else {
            EXPECT_FALSE(r.ok) << c.what;
            EXPECT_EQ(r.error, c.text) << c.what;
        }
    }
}

// Faults that no entry of A can show, because they sit at variables
// without any entry (7 and 8 below, each a root node of its own): a pivot
// position naming the empty variable 7 again in place of 8, and lrow moving
// nothing from one empty variable to the other through a negative count.
TEST(FactorModule, FaultsAtEmptyVariablesAreRefused) {
    const int n = 8;
    const std::vector<Entry> e = twoBranchEntries();
    const ldltest::Symbolic s = ldltest::symbolic(n, e, {1, 2, 3, 4, 5, 6, 7, 8}, ldltest::singletons(n));
    // The two empty variables come last in the pivot order, with no slots.
    ASSERT_EQ(std::vector<mfint>(s.keep.begin() + 6, s.keep.begin() + 8), std::vector<mfint>({7, 8}));
    ASSERT_EQ(s.keep[n + 6], 0);
    ASSERT_EQ(s.keep[n + 7], 0);
    const std::string record = "ldlnumeric: Lsymb.keep and Lsymb.Jcn are not a valid analysis of A";
    struct Case {
        const char* what;
        std::vector<std::pair<int, mfint>> faults;  // keep(at) = value, 1-based
        bool refused;
    };
    const std::vector<Case> cases = {
        {"valid", {}, false},
        {"perm names 7 twice and 8 nowhere", {{8, 7}}, true},
        {"lrow -1 at 7 and 1 at 8, sum kept", {{n + 7, -1}, {n + 8, 1}}, true},
    };
    for (const auto& c : cases) {
        std::vector<mfint> keep = s.keep;
        for (const auto& f : c.faults) keep[f.first - 1] = f.second;
        const Array L = recordOf(keep, s.jcn);
        CallResult r = numeric(3, {hostMatrix(n, e), L});
        if (!c.refused) {
            EXPECT_TRUE(r.ok) << c.what << ": " << r.error;
        } else {
            EXPECT_FALSE(r.ok) << c.what;
            EXPECT_EQ(r.error, record) << c.what;
        }
    }
}

// The record's values are truncated toward zero as they are read: a record
// whose values carry fractions (0.75 away from zero, node numbers negative
// too) factorizes exactly as the integral one.
TEST(FactorModule, RecordValuesAreTruncatedTowardZero) {
    // A saddle point [I B'; B 0]: the analysis pairs the zero diagonal with
    // structured pivots, so node numbers in keep are negative too.
    const int m = 6, n = 2 * m;
    std::vector<Entry> e;
    for (int j = 1; j <= m; ++j) e.push_back({j, j, 1.0 + j});
    for (int j = 1; j <= m; ++j) {
        e.push_back({m + j, j, 1.0});
        if (j < m) e.push_back({m + j + 1, j, 0.5});
    }
    std::sort(e.begin(), e.end(), [](const Entry& x, const Entry& y) { return x.j != y.j ? x.j < y.j : x.i < y.i; });
    const ldltest::Analysed an = ldltest::analyseEntries(n, e);
    ASSERT_GE(an.istats[0], 0);
    const ldltest::Symbolic& s = an.s;
    ASSERT_TRUE(std::any_of(s.keep.begin() + 2 * n, s.keep.begin() + 3 * n, [](mfint v) { return v < 0; }));
    const Array A = hostMatrix(n, e);
    std::vector<double> keep = ldltest::toDoubles(s.keep), jcn = ldltest::toDoubles(s.jcn);
    for (double& v : keep) v += v < 0 ? -0.75 : 0.75;
    for (double& v : jcn) v += 0.75;
    const Array frac = Array::structure({{"keep", Array::column(keep)}, {"Jcn", Array::column(jcn)},
                                         {"La", Array::scalar(300.9)}, {"Liw", Array::scalar(300.9)}});
    CallResult plain = numeric(4, {A, lsymb(s, 300, 300)});
    CallResult fr = numeric(4, {A, frac});
    ASSERT_TRUE(plain.ok) << plain.error;
    ASSERT_TRUE(fr.ok) << fr.error;
    EXPECT_EQ(plain.outputs[2].scalarValue(), 0.0);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(fr.outputs[k].values(), plain.outputs[k].values()) << k;
}

TEST(FactorModule, OutputsAndRetry) {
    const auto s = sym3();
    const Array A = hostMatrix(3, E3);
    const auto dense = ldltest::denseOf(3, E3);
    CallResult big = numeric(4, {A, lsymb(s, 200, 200)});
    ASSERT_TRUE(big.ok) << big.error;
    ASSERT_EQ(big.outputs.size(), 4u);
    EXPECT_EQ(big.outputs[0].rows(), 200);
    EXPECT_EQ(big.outputs[1].rows(), 200);
    EXPECT_EQ(big.outputs[2].scalarValue(), 0.0);
    EXPECT_EQ(big.outputs[3].rows(), 0);
    EXPECT_EQ(big.outputs[3].cols(), 1);
    auto d = ldltest::decode(3, big.outputs[0].values(), ints(big.outputs[1]));
    ASSERT_EQ(d.error, "");
    EXPECT_LT(ldltest::relDiff(d.ldl, dense), 1e-12);
    // Far too small lengths: enlarged, same factors.
    CallResult small = numeric(2, {A, lsymb(s, 1, 1)});
    ASSERT_TRUE(small.ok) << small.error;
    const auto a1 = small.outputs[0].values(), a2 = big.outputs[0].values();
    const auto i1 = ints(small.outputs[1]), i2 = ints(big.outputs[1]);
    ASSERT_GT(a1.size(), 1u);
    ASSERT_GT(i1.size(), 1u);
    for (mfint k = 0; k < i2[1]; ++k) EXPECT_EQ(a1[k], a2[k]);
    // Integer factor length: the header and nblk descriptors.
    mfint end = 3;
    for (mfint b = 0; b < i2[2]; ++b) {
        mfint m = i2[end], p = i2[end + 1];
        end += m > 0 ? 2 + m : (p < 0 ? 4 : 3) - m;
    }
    ASSERT_GE(static_cast<mfint>(i1.size()), end);
    for (mfint k = 0; k < end; ++k) EXPECT_EQ(i1[k], i2[k]);
}

// After an enlargement the arrays come back at the lengths the
// factorization needs.  Handed back as La and Liw, they let the next
// factorization of the pattern (new values, the same pivot sequence) run
// in one pass: the entry point calls the kernel again only after enlarging
// an array, so outputs of exactly the given lengths mean a single call.
TEST(FactorModule, ReturnedLengthsAreEnoughForTheNextFactorization) {
    // Tridiagonal, every other diagonal tiny: those pivots are delayed.
    const int n = 40;
    std::vector<Entry> e;
    for (int j = 1; j <= n; ++j) {
        e.push_back({j, j, j % 2 ? 1e-12 : 2.0 + j});
        if (j < n) e.push_back({j + 1, j, 1.0});
    }
    auto s = ldltest::symbolic(n, e, [&] { std::vector<int> p; for (int j = 1; j <= n; ++j) p.push_back(j); return p; }(),
                              ldltest::singletons(n));
    auto roomy = ldltest::factor(s, e, 100000, 100000);
    ASSERT_EQ(roomy.istats[0], 0);
    CallResult first = numeric(2, {hostMatrix(n, e), lsymb(s, 1, 1)});
    ASSERT_TRUE(first.ok) << first.error;
    const double la = static_cast<double>(first.outputs[0].numel()), liw = static_cast<double>(first.outputs[1].numel());
    EXPECT_EQ(la, static_cast<double>(std::max<mfint>(2 * s.ne, roomy.istats[5])));
    EXPECT_EQ(liw, static_cast<double>(std::max<mfint>(2 * s.ne, roomy.istats[6])));
    const auto a1 = first.outputs[0].values();
    const auto i1 = ints(first.outputs[1]);
    for (mfint k = 0; k < roomy.istats[15]; ++k) ASSERT_EQ(a1[k], roomy.a[k]);
    for (mfint k = 0; k < roomy.istats[16]; ++k) ASSERT_EQ(i1[k], roomy.iw[k]);
    // New values, the same pattern.
    for (auto& x : e) x.v *= x.i == x.j ? 3.0 : 0.5;
    CallResult second = numeric(2, {hostMatrix(n, e), lsymb(s, la, liw)});
    ASSERT_TRUE(second.ok) << second.error;
    EXPECT_EQ(static_cast<double>(second.outputs[0].numel()), la);
    EXPECT_EQ(static_cast<double>(second.outputs[1].numel()), liw);
    auto d = ldltest::decode(n, second.outputs[0].values(), ints(second.outputs[1]));
    ASSERT_EQ(d.error, "");
    EXPECT_LT(ldltest::relDiff(d.ldl, ldltest::denseOf(n, e)), 1e-12);
}

// Without an enlargement the module returns the kernel's whole arrays word
// for word, also where the factorization wrote nothing: the entry point's
// record checks, which work inside a and iw before the factorization, leave
// no trace there.
TEST(FactorModule, WithoutEnlargementTheWholeArraysAreTheKernels) {
    const int n = 40;
    std::vector<Entry> e;
    for (int j = 1; j <= n; ++j) {
        e.push_back({j, j, j % 2 ? 1e-12 : 2.0 + j});
        if (j < n) e.push_back({j + 1, j, 1.0});
    }
    std::vector<int> order;
    for (int j = 1; j <= n; ++j) order.push_back(j);
    auto s = ldltest::symbolic(n, e, order, ldltest::singletons(n));
    for (mfint len : {static_cast<mfint>(4 * s.ne), static_cast<mfint>(5000)}) {
        auto direct = ldltest::factor(s, e, len, len);
        ASSERT_EQ(direct.istats[0], 0);
        CallResult r = numeric(2, {hostMatrix(n, e), lsymb(s, static_cast<double>(len), static_cast<double>(len))});
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(r.outputs[0].values(), direct.a) << len;
        EXPECT_EQ(ints(r.outputs[1]), direct.iw) << len;
    }
}

TEST(FactorModule, UneliminatedVariablesReportStatusFour) {
    // Variable 3 has no entry at all.
    std::vector<Entry> e = {{1, 1, 2.0}, {2, 1, 1.0}, {2, 2, 3.0}};
    auto s = ldltest::symbolic(3, e, {1, 2, 3}, ldltest::singletons(3));
    CallResult r = numeric(4, {hostMatrix(3, e), lsymb(s, 100, 100)});
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.outputs[2].scalarValue(), 4.0);
    ASSERT_EQ(r.outputs[3].numel(), 1u);
    EXPECT_EQ(r.outputs[3].scalarValue(), 1.0);
}

TEST(FactorModule, KernelStatusesGoToTheCaller) {
    // ne = 0: status -2, the arrays as passed.
    auto empty = ldltest::hostArray(ldltest::fromTriplets(2, 2, {}, {}, {}));
    Array L = Array::structure({{"keep", Array::column({})}, {"Jcn", Array::column({})},
                                {"La", Array::scalar(5)}, {"Liw", Array::scalar(6)}});
    CallResult r = numeric(3, {empty, L});
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.outputs[2].scalarValue(), -2.0);
    EXPECT_EQ(r.outputs[0].rows(), 5);
    EXPECT_EQ(r.outputs[1].rows(), 6);
}

// Default threshold 1e-5: the small pivot of [1e-4 1; 1 1] passes as 1x1;
// with CNTL(1) = 1e-3 the two form a 2x2 pivot.
TEST(FactorModule, DefaultThreshold) {
    std::vector<Entry> e = {{1, 1, 1e-4}, {2, 1, 1.0}, {2, 2, 1.0}};
    auto s = ldltest::symbolic(2, e, {1, 2}, {{2, 0}});
    const Array A = hostMatrix(2, e), L = lsymb(s, 100, 100);
    CallResult def = numeric(2, {A, L});
    ASSERT_TRUE(def.ok);
    auto iw = ints(def.outputs[1]);
    EXPECT_GT(iw[5], 0);
    EXPECT_GT(iw[6], 0);
    CallResult tight = numeric(2, {A, L, Array::column({1e-3, 0})});
    ASSERT_TRUE(tight.ok);
    iw = ints(tight.outputs[1]);
    EXPECT_LT(iw[5], 0);
    EXPECT_LT(iw[6], 0);
}

// Entries above the diagonal never reach the factorization.
TEST(FactorModule, UpperTriangleIgnored) {
    const auto s = sym3();
    // These contradict the lower triangle, where (2,1) is 1 and (3,2) is 2, so reading either
    // would change the factors.
    std::vector<Entry> junk = {{1, 2, 99.0}, {2, 3, -7.0}};
    CallResult r1 = numeric(2, {hostMatrix(3, E3), lsymb(s, 100, 100)});
    CallResult r2 = numeric(2, {hostMatrix(3, E3, junk), lsymb(s, 100, 100)});
    ASSERT_TRUE(r1.ok);
    ASSERT_TRUE(r2.ok);
    EXPECT_TRUE(r1.outputs[0].sameAs(r2.outputs[0]));
    EXPECT_TRUE(r1.outputs[1].sameAs(r2.outputs[1]));
}

TEST(FactorModule, FailingAllocationReleasesEverything) {
    const auto s = sym3();
    // Lengths of 1 bring the enlargement into the run, so its allocations are among those made to
    // fail. The arguments are built before the baseline counts are taken and stay alive
    // throughout.
    std::vector<Array> args = {hostMatrix(3, E3), lsymb(s, 1, 1)};
    const long blocks = ldlbox::host::liveBlocks(), arrays = ldlbox::host::liveArrays();
    // A position far beyond the real number of allocations lets this run succeed while they are
    // counted. That count then bounds the loop.
    ldlbox::host::failCallocAt(1000000);
    ASSERT_TRUE(numeric(2, args).ok);
    const long count = ldlbox::host::callocCount();
    ASSERT_GT(count, 10);
    // Failing the first, second and later allocations in turn stops the call at every stage. After
    // each failure the live counts must equal the baseline, so whatever was obtained before it has
    // been released.
    for (long k = 1; k <= count; ++k) {
        ldlbox::host::failCallocAt(k);
        CallResult r = numeric(2, args);
        EXPECT_FALSE(r.ok) << k;
        EXPECT_NE(r.error.find("Out of memory"), std::string::npos) << k << ": " << r.error;
        EXPECT_EQ(ldlbox::host::liveBlocks(), blocks) << k;
        EXPECT_EQ(ldlbox::host::liveArrays(), arrays) << k;
    }
    // Switches the forced failure off so that later tests in the process allocate normally.
    ldlbox::host::failCallocAt(0);
    EXPECT_EQ(ldlbox::host::liveBlocks(), blocks);
    EXPECT_EQ(ldlbox::host::liveArrays(), arrays);
}

}  // namespace
