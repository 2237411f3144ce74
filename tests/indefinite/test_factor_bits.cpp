// Bit-for-bit regression of the factorization kernel.  The factors of a few
// small matrices (the real analysis, then mfbd with the entry point's retry
// rule) must equal, word for word, those the plain eager loops produced
// (recorded below as FNV-1a hashes of the whole real and integer arrays and
// the statistics).  The block size is above every front, so no dgemm call
// is made: only the kernel's own loops and IEEE arithmetic decide the bits,
// whatever BLAS is linked.  Guards the optimised update paths (deferred 1x1
// updates with their vector paths, element absorption, delayed pivots,
// full 2x2 and structured pivots).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "digest.h"
#include "factor_fixture.h"
#include "mfanalyse.h"

using ldltest::Entry;

namespace {

// Deterministic generator (the same numbers with every standard library).
struct Gen {
    std::uint64_t x;
    explicit Gen(unsigned seed) : x(0x9E3779B97F4A7C15ULL * (seed + 1)) {}
    std::uint64_t next() {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        return x;
    }
    double unit() { return static_cast<double>(next() >> 11) * (1.0 / 9007199254740992.0); }  // [0, 1)
};

using ldltest::fnv;

// Hash of the factorization of e (order n) at threshold u, analysed by mfad
// (with ICNTL(6) = nemin when nemin > 0), block size b5; flopsx, when given,
// receives rstats(4), the operations of the dgemm panels.
std::uint64_t factorBits(int n, const std::vector<Entry>& e, double u, mfint nemin = 0, mfint b5 = 1000000,
                         double* flopsx = nullptr) {
    const ldltest::Analysed an = ldltest::analyseEntries(n, e, nemin);
    auto r = ldltest::factorRetry(an.s, e, an.istats[5], an.istats[6], u, 0.0, b5);
    if (flopsx) *flopsx = r.rstats[3];
    // NaNs hashed as one word: which NaN an operation returns depends on the
    // operand order the compiler chose, not on the factorization.
    for (double& x : r.a)
        if (x != x) x = std::numeric_limits<double>::quiet_NaN();
    std::uint64_t h = ldltest::kFnvOffset;
    h = fnv(h, r.a.data(), r.a.size() * sizeof(double));
    h = fnv(h, r.iw.data(), r.iw.size() * sizeof(mfint));
    h = fnv(h, r.istats.data(), r.istats.size() * sizeof(mfint));
    h = fnv(h, r.rstats.data(), r.rstats.size() * sizeof(double));
    return h;
}

// Random symmetric matrix (lower triangle): off-diagonals of the given
// density in (-1, 1); diagonal dominant when `dominant`, else small with
// random signs and some zeros.
std::vector<Entry> randomSym(int n, double density, bool dominant, unsigned seed) {
    Gen g(seed);
    std::vector<Entry> e;
    std::vector<double> rs(n + 1, 0);
    for (int j = 1; j <= n; ++j)
        for (int i = j + 1; i <= n; ++i)
            if (g.unit() < density) {
                double x = 2 * g.unit() - 1;
                e.push_back({i, j, x});
                rs[i] += std::fabs(x);
                rs[j] += std::fabs(x);
            }
    for (int j = 1; j <= n; ++j) {
        double sgn = g.unit() < 0.5 ? -1 : 1;
        if (dominant) e.push_back({j, j, sgn * (1 + rs[j])});
        else if (g.unit() < 0.8) e.push_back({j, j, sgn * g.unit()});
    }
    return e;
}

// 7-point Laplacian on a k^3 grid with the diagonal 6 - shift (indefinite
// for shift > 0), a little noise on the off-diagonals.
std::vector<Entry> laplace3(int k, double shift, unsigned seed) {
    Gen g(seed);
    auto u = [&g] { return 0.01 * g.unit(); };
    auto id = [k](int x, int y, int z) { return 1 + x + k * (y + k * z); };
    std::vector<Entry> e;
    for (int z = 0; z < k; ++z)
        for (int y = 0; y < k; ++y)
            for (int x = 0; x < k; ++x) {
                int c = id(x, y, z);
                e.push_back({c, c, 6 - shift});
                if (x + 1 < k) e.push_back({id(x + 1, y, z), c, -1 + u()});
                if (y + 1 < k) e.push_back({id(x, y + 1, z), c, -1 + u()});
                if (z + 1 < k) e.push_back({id(x, y, z + 1), c, -1 + u()});
            }
    return e;
}

// KKT matrix [H B'; B 0]: H a 2-D Laplacian on a k x k grid, B (m rows)
// with three entries per row.
std::vector<Entry> kkt2(int k, int m, unsigned seed) {
    Gen g(seed);
    const int n1 = k * k;
    std::vector<Entry> e;
    for (int y = 0; y < k; ++y)
        for (int x = 0; x < k; ++x) {
            int c = 1 + x + k * y;
            e.push_back({c, c, 4});
            if (x + 1 < k) e.push_back({c + 1, c, -1});
            if (y + 1 < k) e.push_back({c + k, c, -1});
        }
    for (int r = 1; r <= m; ++r)
        for (int t = 0; t < 3; ++t) e.push_back({n1 + r, 1 + static_cast<int>(g.next() % static_cast<std::uint64_t>(n1)), 0.5 + g.unit()});
    return e;
}

// Random symmetric matrix with entries from {-2, -1, 0, 1, 2} (many equal
// magnitudes: the pivot searches' first-position rule decides the partners)
// and small or zero diagonals, so that most candidates are delayed; with
// `nan`, one off-diagonal entry is a NaN.
std::vector<Entry> tiedSym(int n, double density, bool nan, unsigned seed) {
    Gen g(seed);
    std::vector<Entry> e;
    for (int j = 1; j <= n; ++j) {
        for (int i = j + 1; i <= n; ++i)
            if (g.unit() < density) e.push_back({i, j, static_cast<double>(static_cast<int>(g.next() % 5) - 2)});
        if (g.unit() < 0.5) e.push_back({j, j, 0.25 * (static_cast<double>(g.next() % 3) - 1)});
    }
    if (nan) e[e.size() / 2].v = std::nan("");
    return e;
}

// e with every other explicit zero stored as -0 and one entry an Inf (the
// searches' magnitudes and nonzero flags, and the updates' signed zeros).
std::vector<Entry> signedZerosAndInf(std::vector<Entry> e) {
    bool neg = false;
    for (Entry& x : e)
        if (x.v == 0.0) {
            if (neg) x.v = -0.0;
            neg = !neg;
        }
    e[e.size() / 3].v = std::numeric_limits<double>::infinity();
    return e;
}

// e with one entry an Inf and no -0: the Inf meets zero multipliers (zero
// times an Inf is a NaN) without any -0 to mask it.
std::vector<Entry> withInf(std::vector<Entry> e, std::size_t at) {
    e[at].v = std::numeric_limits<double>::infinity();
    return e;
}

// Interior-point KKT matrix [-inv(D) B'; B 0] at a late iterate: D spread
// over 1e-10 .. 1e10, B with three entries per row and every fifth row a
// copy of the row before it (dependent rows), so that many pivots are
// delayed and most updates of the delayed columns have zero multipliers.
std::vector<Entry> lateKkt(int n1, int m, unsigned seed) {
    Gen g(seed);
    std::vector<Entry> e;
    for (int j = 1; j <= n1; ++j) e.push_back({j, j, -std::pow(10.0, 20 * g.unit() - 10)});
    std::vector<Entry> row;
    for (int r = 1; r <= m; ++r) {
        if (r % 5 != 0) {
            row.clear();
            for (int t = 0; t < 3; ++t)
                row.push_back({n1 + r, 1 + static_cast<int>(g.next() % static_cast<std::uint64_t>(n1)), 2 * g.unit() - 1});
        }
        for (Entry x : row) {
            x.i = n1 + r;
            e.push_back(x);
        }
    }
    return e;
}

struct Case {
    std::string name;
    int n;
    std::vector<Entry> e;
    double u;
    std::uint64_t bits;
};

TEST(FactorBits, SameWordsAsTheEagerLoops) {
    const std::vector<Case> cases = {
        {"dense indefinite, u = 0.1", 120, randomSym(120, 1.0, false, 7), 0.1, 0xf0e6ff2f6cb229dfULL},
        {"dense indefinite, u = 1e-5", 120, randomSym(120, 1.0, false, 7), 1e-5, 0x5351dacf12bab0baULL},
        // One front of 300: 1x1 pivots after interchanges and full 2x2
        // pivots whose updates cover many column passes and row chunks.
        {"dense indefinite 300, u = 0.5", 300, randomSym(300, 1.0, false, 21), 0.5, 0x526ae9e91f6f95aaULL},
        {"dense indefinite 300, u = 0.1", 300, randomSym(300, 1.0, false, 22), 0.1, 0x9f12a109739e450bULL},
        {"sparse dominant", 300, randomSym(300, 0.04, true, 3), 1e-5, 0xa965c86bd3b9e60dULL},
        {"sparse indefinite, u = 0.5", 250, randomSym(250, 0.05, false, 11), 0.5, 0x53ed5e291c8fce83ULL},
        {"3-D Laplacian 8^3", 512, laplace3(8, 0.0, 5), 1e-5, 0x6f82b635f1cec7b8ULL},
        {"shifted 3-D Laplacian 8^3, u = 0.1", 512, laplace3(8, 2.5, 5), 0.1, 0xb6ae2f4e4af8c59dULL},
        {"KKT 14x14 grid, 60 constraints", 256, kkt2(14, 60, 9), 1e-5, 0x1a3d1df7f080ff36ULL},
        {"KKT 14x14 grid, 60 constraints, u = 0.3", 256, kkt2(14, 60, 9), 0.3, 0x77a90303f417bd80ULL},
        {"tied magnitudes, u = 0.5", 300, tiedSym(300, 0.03, false, 4), 0.5, 0x7d0c0bc08432c505ULL},
        {"tied magnitudes, u = 0.1", 400, tiedSym(400, 0.02, false, 6), 0.1, 0xde9de2b5c047a04eULL},
        {"tied magnitudes with a NaN, u = 0.5", 300, tiedSym(300, 0.03, true, 4), 0.5, 0xc64cb7ee855406e0ULL},
        {"tied magnitudes, -0 entries and an Inf, u = 0.5", 300, signedZerosAndInf(tiedSym(300, 0.03, false, 4)), 0.5,
         0x9d39fb3618f1f74eULL},
        {"tied magnitudes, -0 entries and an Inf, u = 0.1", 400, signedZerosAndInf(tiedSym(400, 0.02, false, 6)), 0.1,
         0xce15491c502364eaULL},
        {"tied magnitudes with an Inf, u = 0.5", 300, withInf(tiedSym(300, 0.03, false, 4), 500), 0.5, 0x475adcdcecce45b8ULL},
        // (With no threshold the pivot columns met after the Inf hold Infs
        // and NaNs below their diagonals.)
        {"tied magnitudes with an Inf, u = 0", 300, withInf(tiedSym(300, 0.03, false, 4), 500), 0.0, 0x4443f968ade9d59bULL},
        {"late interior-point KKT, u = 0.1", 500, lateKkt(300, 200, 12), 0.1, 0x9d83053acdd4650dULL},
        {"late interior-point KKT, u = 1e-5", 500, lateKkt(300, 200, 12), 1e-5, 0xb1b18d44d03a9c59ULL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::uint64_t got = factorBits(c.n, c.e, c.u);
        EXPECT_EQ(got, c.bits) << std::hex << "0x" << got;
    }
}

// Elements larger than the block size formed in the rectangle S by the
// kernel's loops alone (every node has fewer full pivots than the block
// size, so no dgemm panel runs: rstats(4) = 0), then stacked elements
// absorbed into S and S copied onto the stack.  No amalgamation
// (ICNTL(6) = 1) keeps the nodes small.
TEST(FactorBits, RectangleElementsWithoutPanels) {
    struct Blocked {
        std::string name;
        int n;
        std::vector<Entry> e;
        double u;
        mfint b5;
        std::uint64_t bits;
    };
    const std::vector<Blocked> cases = {
        {"sparse indefinite, u = 0.5", 250, randomSym(250, 0.05, false, 11), 0.5, 24, 0xaed4a596d92e5712ULL},
        {"shifted 3-D Laplacian 8^3, u = 0.1", 512, laplace3(8, 2.5, 5), 0.1, 12, 0xbd6dc379d0955a0eULL},
        {"shifted 3-D Laplacian 10^3, u = 0.1", 1000, laplace3(10, 1.5, 5), 0.1, 24, 0xa376cae2f3550d0cULL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        double flopsx = -1;
        const std::uint64_t got = factorBits(c.n, c.e, c.u, 1, c.b5, &flopsx);
        ASSERT_EQ(flopsx, 0.0);
        EXPECT_EQ(got, c.bits) << std::hex << "0x" << got;
    }
}

}  // namespace
