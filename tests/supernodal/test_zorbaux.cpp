// The dense vector kernels against plain loops: identical bits for every
// length from 0 to 16 (each combination of the unrolled blocks) and for
// long vectors, nothing touched outside the vector, and the sequential
// rounding of the sums.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "zorbaux.h"

namespace {

const int kGuard = 3;                 // sentinel elements on each side
const double kSentinel = -12345.678;  // value no kernel writes

// Lengths: 0 .. 16, then long vectors ending in every remainder block.
std::vector<int> lengths() {
    std::vector<int> v;
    for (int n = 0; n <= 16; ++n) v.push_back(n);
    for (int n : {1000, 1001, 1002, 1003, 1004, 1005, 1006, 1007}) v.push_back(n);
    return v;
}

// A vector of n random values between kGuard sentinels on both sides;
// data() points at the first real element.
struct Guarded {
    std::vector<double> buf;
    Guarded(int n, std::mt19937& gen) : buf(static_cast<std::size_t>(n > 0 ? n : 0) + 2 * kGuard, kSentinel) {
        std::uniform_real_distribution<double> u(-3.0, 3.0);
        for (int k = 0; k < n; ++k) buf[kGuard + k] = u(gen) * std::ldexp(1.0, k % 7 - 3);
    }
    double* data() { return buf.data() + kGuard; }
};

bool sameBits(const std::vector<double>& a, const std::vector<double>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

using ElemKernel = void (*)(double*, const double*, int, double);
using ElemRef = double (*)(double y, double x, double alpha);

struct ElemCase {
    const char* name;
    ElemKernel kernel;
    ElemRef ref;
};

double refScalarmul(double, double x, double a) { return a * x; }
double refAdd(double y, double x, double a) {
    double p = a * x;
    return p + y;
}
double refSub(double y, double x, double a) {
    double p = a * x;
    return y - p;
}

const ElemCase kElemCases[] = {
    {"scalarmul", scalarmul, refScalarmul},
    {"addscalarmul", addscalarmul, refAdd},
    {"subscalarmul", subscalarmul, refSub},
};

TEST(Zorbaux, ElementwiseKernelsMatchPlainLoops) {
    std::mt19937 gen(7);
    for (const ElemCase& c : kElemCases)
        for (int n : lengths()) {
            Guarded y(n, gen), x(n, gen);
            const double alpha = 0.1 + 1.0 / 3.0;
            std::vector<double> expect = y.buf;
            for (int k = 0; k < n; ++k)
                expect[kGuard + k] = c.ref(y.data()[k], x.data()[k], alpha);
            const std::vector<double> xBefore = x.buf;
            c.kernel(y.data(), x.data(), n, alpha);
            EXPECT_TRUE(sameBits(y.buf, expect)) << c.name << " n=" << n;
            EXPECT_TRUE(sameBits(x.buf, xBefore)) << c.name << " modified its source, n=" << n;
        }
}

TEST(Zorbaux, FzerosClearsExactlyNElements) {
    std::mt19937 gen(8);
    for (int n : lengths()) {
        Guarded x(n, gen);
        std::vector<double> expect = x.buf;
        for (int k = 0; k < n; ++k) expect[kGuard + k] = 0.0;
        fzeros(x.data(), n);
        EXPECT_TRUE(sameBits(x.buf, expect)) << "n=" << n;
    }
}

TEST(Zorbaux, SumsMatchSequentialLoop) {
    std::mt19937 gen(9);
    for (int n : lengths()) {
        Guarded x(n, gen), y(n, gen);
        double dot = 0.0, ssq = 0.0;
        for (int k = 0; k < n; ++k) {
            double p = x.data()[k] * y.data()[k];
            dot += p;
            double q = x.data()[k] * x.data()[k];
            ssq += q;
        }
        const double gotDot = realdot(x.data(), y.data(), n);
        const double gotSsq = realssqr(x.data(), n);
        EXPECT_EQ(std::memcmp(&gotDot, &dot, sizeof dot), 0) << "realdot n=" << n;
        EXPECT_EQ(std::memcmp(&gotSsq, &ssq, sizeof ssq), 0) << "realssqr n=" << n;
    }
}

TEST(Zorbaux, EmptyAndNegativeLengthsTouchNothing) {
    std::mt19937 gen(10);
    for (int n : {0, -1, -8, -1000}) {
        Guarded y(4, gen), x(4, gen);
        const std::vector<double> before = y.buf;
        scalarmul(y.data(), x.data(), n, 2.0);
        addscalarmul(y.data(), x.data(), n, 2.0);
        subscalarmul(y.data(), x.data(), n, 2.0);
        fzeros(y.data(), n);
        EXPECT_TRUE(sameBits(y.buf, before)) << "n=" << n;
        // +0.0, not -0.0.
        const double d = realdot(x.data(), y.data(), n);
        const double s = realssqr(x.data(), n);
        EXPECT_EQ(d, 0.0);
        EXPECT_FALSE(std::signbit(d));
        EXPECT_EQ(s, 0.0);
        EXPECT_FALSE(std::signbit(s));
        int iv[4] = {-7, -7, -7, -7};
        fromto(iv, 5, n);
        fromto(iv, 1, INT32_MIN);  // n - i would overflow
        fromto(iv, INT32_MAX, n);
        for (int v : iv) EXPECT_EQ(v, -7);
    }
}

TEST(Zorbaux, FromtoWritesTheRange) {
    struct Case {
        int i, n;
    };
    // The documented cases, every remainder, a negative start, long ranges.
    std::vector<Case> cases = {{3, 7}, {5, 5}, {6, 5}, {-4, 3}, {0, 1000}, {10, 1013}};
    for (int len = 0; len <= 16; ++len) cases.push_back({2, 2 + len});
    for (const Case& c : cases) {
        const int cnt = c.n > c.i ? c.n - c.i : 0;
        std::vector<int> x(static_cast<std::size_t>(cnt) + 2, -99);
        fromto(x.data() + 1, c.i, c.n);
        EXPECT_EQ(x.front(), -99);
        EXPECT_EQ(x.back(), -99) << "i=" << c.i << " n=" << c.n;
        for (int k = 0; k < cnt; ++k) ASSERT_EQ(x[k + 1], c.i + k) << "i=" << c.i << " n=" << c.n;
    }
    int x[4] = {0, 0, 0, 0};
    fromto(x, 3, 7);
    EXPECT_EQ(std::vector<int>(x, x + 4), (std::vector<int>{3, 4, 5, 6}));
}

TEST(Zorbaux, DocumentedScalarCases) {
    std::mt19937 gen(11);
    for (int n : lengths()) {
        Guarded y(n, gen), x(n, gen);
        std::vector<double> before = y.buf;
        addscalarmul(y.data(), x.data(), n, 0.0);
        EXPECT_TRUE(sameBits(y.buf, before)) << "n=" << n;
        for (int k = 0; k < n; ++k) before[kGuard + k] = y.data()[k] - x.data()[k];
        subscalarmul(y.data(), x.data(), n, 1.0);
        EXPECT_TRUE(sameBits(y.buf, before)) << "n=" << n;
    }
}

TEST(Zorbaux, SumsRoundSequentiallyNotPairwise) {
    const double u = std::ldexp(1.0, -53);  // half an ulp of 1.0
    {
        // 1 + u rounds back to 1 (tie to even) at every step; pairing the
        // two halves first would give 1 + 2u.
        std::vector<double> x = {1.0, 0.0, u, u};
        std::vector<double> y = {1.0, 1.0, 1.0, 1.0};
        EXPECT_EQ(realdot(x.data(), y.data(), 4), 1.0);
        EXPECT_NE((x[0] + x[1]) + (x[2] + x[3]), 1.0);
    }
    {
        // Through the block of 8: eight halves after 1.0.
        std::vector<double> x(9, u), y(9, 1.0);
        x[0] = 1.0;
        EXPECT_EQ(realdot(x.data(), y.data(), 9), 1.0);
        // Squares: (2^-27)^2 = 2^-54, four of them after 1.0.
        std::vector<double> s = {1.0, std::ldexp(1.0, -27), std::ldexp(1.0, -27), std::ldexp(1.0, -27),
                                 std::ldexp(1.0, -27)};
        EXPECT_EQ(realssqr(s.data(), 5), 1.0);
    }
}

}  // namespace
