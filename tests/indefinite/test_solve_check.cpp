// mfchk, the factor-record checker run before every solve: valid records
// pass, each kind of corruption is refused with its status, and nothing the
// checker accepts can make the solve leave its arrays (the arrays here are
// sized exactly, so the sanitizer build sees any stray access).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "mfsolve.h"
#include "solve_fixture.h"

using namespace ldltest;

namespace {

constexpr mfint kMin = std::numeric_limits<mfint>::min();
constexpr mfint kMax = std::numeric_limits<mfint>::max();
constexpr mfint kAny = 99;  // any refusal

// 0-based offsets of the block records of valid factors.
std::vector<std::size_t> records(const Factors& F) {
    std::vector<std::size_t> r;
    std::size_t pos = 3;
    for (mfint b = 0; b < F.iw[2]; ++b) {
        r.push_back(pos);
        mfint ncols = F.iw[pos];
        if (ncols > 0)
            pos += 2 + static_cast<std::size_t>(ncols);
        else
            pos += (F.iw[pos + 1] < 0 ? 4 : 3) + static_cast<std::size_t>(-ncols);
    }
    return r;
}

// A base with one block of each form: full (1x1 and a 2x2 pair), tile, oxo
// with num1 and num3, and a final full block.
Factors base() {
    return makeFactors({full({1, 2}, 4), tile(2, 4, 1), oxo(2, 3, 1, 1), full({1, 1, 1}, 0)}, 77);
}

struct Corruption {
    const char* name;
    std::function<void(Factors&, mfint& n)> apply;
    mfint status;
    mfint where;  // 1-based position expected in iw, -1: not checked
};

}  // namespace

TEST(IndefiniteSolveCheck, ValidRecordsPass) {
    Factors F = base();
    mfint where = -1;
    EXPECT_EQ(check(F, &where), MFCHK_OK);
    EXPECT_EQ(where, 0);
    // Extra words after the last record (iw is the whole integer array of
    // the factorization) and extra reals after the pair area are allowed,
    // as is a rhs longer than the variables the records name.
    F.iw.insert(F.iw.end(), {kMin, 0, 5});
    F.a.insert(F.a.end(), {1.0, 2.0});
    EXPECT_EQ(check(F), MFCHK_OK);
    EXPECT_EQ(check(F, nullptr, F.n + 3), MFCHK_OK);
}

TEST(IndefiniteSolveCheck, CorruptionsAreRefused) {
    const Factors F0 = base();
    const std::vector<std::size_t> r = records(F0);
    ASSERT_EQ(r.size(), 4u);
    const std::size_t f1 = r[0], t = r[1], o = r[2], f2 = r[3];
    // f1: full, ncols 7, npiv 3: list f1+2.., pivots (1x1, pair).
    // t: tile -8, 4, num3; list t+3..  o: oxo -7, -4, num3, num1; list o+4..
    ASSERT_EQ(F0.iw[f1 + 1], 3);
    ASSERT_LT(F0.iw[f1 + 3], 0);
    ASSERT_GT(F0.iw[t + 1], 0);
    ASSERT_LT(F0.iw[o + 1], 0);
    auto pos = [](std::size_t p) { return static_cast<mfint>(p + 1); };
    auto var = [](mfint v) { return v < 0 ? -v : v; };
    const std::vector<Corruption> table = {
        {"liw 2", [](Factors& F, mfint&) { F.iw.resize(2); }, MFCHK_SHORT, 0},
        {"liw 0", [](Factors& F, mfint&) { F.iw.clear(); }, MFCHK_SHORT, 0},
        {"iw(1) 0", [](Factors& F, mfint&) { F.iw[0] = 0; }, MFCHK_HEADER, 1},
        {"iw(1) past a", [](Factors& F, mfint&) { F.iw[0] = static_cast<mfint>(F.a.size()) + 2; }, MFCHK_HEADER, 1},
        {"iw(2) negative", [](Factors& F, mfint&) { F.iw[1] = -1; }, MFCHK_HEADER, 2},
        {"iw(2) past a", [](Factors& F, mfint&) { F.iw[1] = static_cast<mfint>(F.a.size()) + 1; }, MFCHK_HEADER, 2},
        {"a shorter than iw(2)", [](Factors& F, mfint&) { F.a.pop_back(); }, MFCHK_HEADER, 2},
        {"iw(3) negative", [](Factors& F, mfint&) { F.iw[2] = -1; }, MFCHK_HEADER, 3},
        {"iw(3) above n", [](Factors& F, mfint& n) { F.iw[2] = n + 1; }, MFCHK_BLOCKS, 3},
        {"one block more than stored", [](Factors& F, mfint&) { F.iw[2] += 1; }, MFCHK_TRUNCATED, -1},
        {"last record cut", [](Factors& F, mfint&) { F.iw.pop_back(); }, MFCHK_TRUNCATED, pos(f2)},
        {"ncols 0", [=](Factors& F, mfint&) { F.iw[f1] = 0; }, MFCHK_DESCRIPTOR, pos(f1)},
        {"npiv 0", [=](Factors& F, mfint&) { F.iw[f1 + 1] = 0; }, MFCHK_DESCRIPTOR, pos(f1 + 1)},
        {"npiv > ncols", [=](Factors& F, mfint&) { F.iw[f1 + 1] = F.iw[f1] + 1; }, MFCHK_DESCRIPTOR, pos(f1 + 1)},
        {"full npiv negative", [=](Factors& F, mfint&) { F.iw[f1 + 1] = -2; }, MFCHK_DESCRIPTOR, pos(f1 + 1)},
        {"nstruc odd", [=](Factors& F, mfint&) { F.iw[t + 1] = 3; }, MFCHK_DESCRIPTOR, pos(t + 1)},
        {"nstruc 0", [=](Factors& F, mfint&) { F.iw[t + 1] = 0; }, MFCHK_DESCRIPTOR, pos(t + 1)},
        {"nstruc > ncols", [=](Factors& F, mfint&) { F.iw[t + 1] = -F.iw[t] + 2; }, MFCHK_DESCRIPTOR, pos(t + 1)},
        {"oxo nstruc huge", [=](Factors& F, mfint&) { F.iw[o + 1] = kMin; }, MFCHK_DESCRIPTOR, pos(o + 1)},
        {"num3 negative", [=](Factors& F, mfint&) { F.iw[t + 2] = -1; }, MFCHK_DESCRIPTOR, pos(t + 2)},
        {"num3 > k", [=](Factors& F, mfint&) { F.iw[t + 2] = -F.iw[t] - F.iw[t + 1] + 1; }, MFCHK_DESCRIPTOR, pos(t + 2)},
        {"num1 negative", [=](Factors& F, mfint&) { F.iw[o + 3] = -1; }, MFCHK_DESCRIPTOR, pos(o + 3)},
        {"num1 + num3 > k", [=](Factors& F, mfint&) { F.iw[o + 3] = -F.iw[o] + F.iw[o + 1] - F.iw[o + 2] + 1; }, MFCHK_DESCRIPTOR, pos(o + 3)},
        {"ncols above n", [=](Factors& F, mfint& n) { F.iw[f1] = n + 1; }, MFCHK_WIDTH, pos(f1)},
        {"ncols most negative", [=](Factors& F, mfint&) { F.iw[t] = kMin; }, MFCHK_WIDTH, pos(t)},
        {"ncols grown into next record", [=](Factors& F, mfint&) { F.iw[f1] += 1; }, kAny, -1},
        {"index 0", [=](Factors& F, mfint&) { F.iw[f1 + 4] = 0; }, MFCHK_INDEX, pos(f1 + 4)},
        {"index n+1", [=](Factors& F, mfint& n) { F.iw[t + 5] = n + 1; }, MFCHK_INDEX, pos(t + 5)},
        {"index most negative", [=](Factors& F, mfint&) { F.iw[o + 4] = kMin; }, MFCHK_INDEX, pos(o + 4)},
        {"index -n-1", [=](Factors& F, mfint& n) { F.iw[o + 9] = -n - 1; }, MFCHK_INDEX, pos(o + 9)},
        {"b one shorter", [](Factors&, mfint& n) { n -= 1; }, MFCHK_INDEX, -1},
        {"tile pivot positive", [=](Factors& F, mfint&) { F.iw[t + 4] = -F.iw[t + 4]; }, MFCHK_SIGN, pos(t + 4)},
        {"oxo partner positive", [=](Factors& F, mfint&) { F.iw[o + 7] = -F.iw[o + 7]; }, MFCHK_SIGN, pos(o + 7)},
        {"pair second member positive", [=](Factors& F, mfint&) { F.iw[f1 + 4] = -F.iw[f1 + 4]; }, MFCHK_SIGN, pos(f1 + 4)},
        {"lone negated 1x1 at the end", [=](Factors& F, mfint&) { F.iw[f2 + 4] = -F.iw[f2 + 4]; }, MFCHK_SIGN, pos(f2 + 4)},
        {"pair crossing the pivot end", [=](Factors& F, mfint&) {
             F.iw[f1 + 2] = -F.iw[f1 + 2];  // (1, 2) now a pair, 3 opens one
         }, MFCHK_SIGN, pos(f1 + 4)},
        {"variable twice in a block", [=](Factors& F, mfint&) { F.iw[f1 + 6] = F.iw[f1 + 5]; }, MFCHK_REPEAT, pos(f1 + 6)},
        {"pivot twice", [=](Factors& F, mfint&) { F.iw[f2 + 2] = var(F.iw[f1 + 2]); }, MFCHK_REPEAT, pos(f2 + 2)},
        {"eliminated variable as a later row", [=](Factors& F, mfint&) {
             F.iw[o + 8] = var(F.iw[t + 3]);
         }, MFCHK_REPEAT, pos(o + 8)},
        {"fewer reals announced", [](Factors& F, mfint&) { F.iw[0] -= 1; F.iw[1] -= 1; }, MFCHK_LENGTH, -1},
        {"more reals announced", [](Factors& F, mfint&) { F.iw[0] += 1; F.iw[1] += 1; F.a.push_back(0); }, MFCHK_LENGTH, 1},
        {"num3 changed within range", [=](Factors& F, mfint&) { F.iw[t + 2] -= 1; }, MFCHK_LENGTH, -1},
        {"iw(2) one low", [](Factors& F, mfint&) { F.iw[1] -= 1; }, MFCHK_PAIRS, 2},
        {"iw(2) one high", [](Factors& F, mfint&) { F.iw[1] += 1; F.a.push_back(0); }, MFCHK_PAIRS, 2},
        {"iw(2) 0 with blocks", [](Factors& F, mfint&) { F.iw[1] = 0; }, MFCHK_PAIRS, 2},
    };
    for (const Corruption& c : table) {
        SCOPED_TRACE(c.name);
        Factors F = F0;
        mfint n = F.n;
        c.apply(F, n);
        mfint where = -1;
        const mfint got = check(F, &where, n);
        if (c.status == kAny) {
            EXPECT_NE(got, MFCHK_OK);
        } else {
            EXPECT_EQ(got, c.status);
        }
        if (c.where >= 0) {
            EXPECT_EQ(where, c.where);
        }
    }
}

namespace {

// Runs the checker on F with order n and, when it accepts, the solve on
// exactly sized arrays.  Returns the checker's status.
mfint checkThenSolve(const Factors& F, mfint n) {
    const mfint la = static_cast<mfint>(F.a.size()), liw = static_cast<mfint>(F.iw.size());
    const std::size_t len = static_cast<std::size_t>(n > 0 ? n : 0);
    std::vector<mfint> iw1(len ? len : 1);
    mfint status = 1, where = -1;
    mfchk(&n, &la, F.iw.data(), &liw, iw1.data(), &status, &where);
    if (status != MFCHK_OK) return status;
    // Heap copies of the exact lengths (vectors of length 0 own no storage).
    std::vector<double> a(F.a), w(len), rhs(len, 1.0);
    std::vector<mfint> iw(F.iw);
    for (mfint t : {mfint{0}, mfint{1000}}) {
        mfint icntl[7] = {6, 6, 1, 0, 5, 5, t};
        mfcd(&n, a.data(), &la, iw.data(), &liw, w.data(), rhs.data(), iw1.data(), icntl);
    }
    return status;
}

}  // namespace

TEST(IndefiniteSolveCheck, EveryAcceptedMutationSolvesInBounds) {
    std::vector<Factors> bases = {
        base(),
        makeFactors({tile(5, 3, 1, 2), full({2}, 0), oxo(5, 2, 1, 1), full({1, 2, 2, 1}, 0)}, 8),
        makeFactors({oxo(1, 0)}, 3),
    };
    const std::vector<mfint> values = {0, 1, -1, 2, -2, 3, 7, kMin, kMax, mfint{1} << 40};
    for (const Factors& F0 : bases) {
        const mfint n0 = F0.n;
        int accepted = 0, refused = 0;
        auto tally = [&](mfint s) { (s == MFCHK_OK ? accepted : refused)++; };
        for (std::size_t j = 0; j < F0.iw.size(); ++j) {
            std::vector<mfint> repl(values);
            const mfint v = F0.iw[j];
            for (mfint d : {mfint{1}, mfint{-1}}) repl.push_back(v + d);
            repl.push_back(-v);
            repl.push_back(n0);
            repl.push_back(n0 + 1);
            repl.push_back(-n0);
            repl.push_back(-n0 - 1);
            for (mfint x : repl) {
                if (x == v) continue;
                Factors F = F0;
                F.iw[j] = x;
                tally(checkThenSolve(F, n0));
            }
        }
        // Every shortening of iw, of a and of b is refused.
        for (std::size_t l = 0; l < F0.iw.size(); ++l) {
            Factors F = F0;
            F.iw.resize(l);
            EXPECT_NE(checkThenSolve(F, n0), MFCHK_OK) << "liw " << l;
        }
        for (std::size_t l = 0; l < F0.a.size(); ++l) {
            Factors F = F0;
            F.a.resize(l);
            EXPECT_NE(checkThenSolve(F, n0), MFCHK_OK) << "la " << l;
        }
        for (mfint m = 0; m < n0; ++m) EXPECT_NE(checkThenSolve(F0, m), MFCHK_OK) << "n " << m;
        std::printf("mutations: %d refused, %d accepted\n", refused, accepted);
        EXPECT_GT(refused, accepted);
    }
}
