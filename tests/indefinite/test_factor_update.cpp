// The element-building loops of the factorization against the plain loops
// they stand for, word for word: the element columns no dgemm panel covers
// (lowRankColumns, scalar and AVX2 paths) and the addition of a stacked
// record's column into the element (addRecordColumn, with and without the
// runs found beforehand).  Values span many binades with signed zeros, so
// any change in the order of the additions or a fused multiply-add shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "cpu.h"
#include "mfrank.h"
#include "mfscatter.h"

namespace {

using mfkern::addRecordColumn;
using mfkern::lowRankColumns;
using mfkern::recordRuns;

struct Gen {
    std::uint64_t x;
    explicit Gen(unsigned seed) : x(0x9E3779B97F4A7C15ULL * (seed + 1)) {}
    std::uint64_t next() {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        return x;
    }
    mfint below(mfint n) { return static_cast<mfint>(next() % static_cast<std::uint64_t>(n)); }
    // Signed values over 2^-40 .. 2^40, one in sixteen a signed zero.
    double value() {
        const std::uint64_t r = next();
        const double sign = (r & 1) ? -1.0 : 1.0;
        if ((r >> 1) % 16 == 0) return sign * 0.0;
        const int e = static_cast<int>((r >> 8) % 81) - 40;
        const double mant = 1.0 + static_cast<double>((r >> 20) & 0xFFFFF) / 1048576.0;
        return sign * std::ldexp(mant, e);
    }
    std::vector<double> values(std::size_t n) {
        std::vector<double> v(n);
        for (double& x : v) x = value();
        return v;
    }
};

bool sameWords(const std::vector<double>& a, const std::vector<double>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

std::vector<bool> paths() {
    std::vector<bool> p{false};
    if (ldlbox::cpuHasAvx2()) p.push_back(true);
    return p;
}

TEST(UpdateKernels, LowRankColumnsAsThePlainLoop) {
    struct Case {
        mfint L, c0, c1, m;
        bool add;
    };
    // Column ranges that start and end inside and at the edges of the
    // four-column groups, row counts around the vector widths, one to many
    // pivots.
    const Case cases[] = {{1, 1, 1, 1, false}, {3, 1, 3, 2, true},   {7, 2, 7, 3, false},  {16, 1, 16, 1, false},
                          {17, 5, 17, 4, true}, {33, 30, 33, 4, false}, {40, 1, 40, 9, true},  {61, 6, 58, 2, false},
                          {64, 61, 64, 1, true}, {100, 3, 100, 37, false}, {130, 126, 130, 70, true}};
    Gen g(3);
    for (const Case& c : cases)
        for (bool avx2 : paths()) {
            SCOPED_TRACE("L=" + std::to_string(c.L) + " columns " + std::to_string(c.c0) + ".." +
                         std::to_string(c.c1) + " m=" + std::to_string(c.m) + (c.add ? " add" : "") +
                         (avx2 ? " avx2" : ""));
            const mfint lda = c.L + 3, ldw = c.L + 1, lds = c.L + 2;
            const std::vector<double> A = g.values(static_cast<std::size_t>(lda * c.m));
            const std::vector<double> W = g.values(static_cast<std::size_t>(ldw * c.m));
            std::vector<double> want = g.values(static_cast<std::size_t>(lds * c.L));
            std::vector<double> got = want;
            for (mfint col = c.c0; col <= c.c1; ++col)
                for (mfint k = 1; k <= c.m; ++k)
                    for (mfint r = col; r <= c.L; ++r) {
                        double& t = want[(col - 1) * lds + (r - 1)];
                        const double v = A[(k - 1) * lda + (r - 1)] * W[(k - 1) * ldw + (col - 1)];
                        if (k == 1 && !c.add) t = v;
                        else t += v;
                    }
            lowRankColumns(c.L, c.c0, c.c1, c.m, A.data(), lda, W.data(), ldw, got.data(), lds, c.add, avx2);
            EXPECT_TRUE(sameWords(got, want));
        }
}

TEST(UpdateKernels, RecordColumnAddsAsThePlainLoop) {
    // Element of L positions; a record with rows at positions made of runs
    // of consecutive positions in shuffled order, some cancelled (-1); its
    // column paired with position p1 from its row w0 on.  off > 0 is the
    // element of a node with structured pivots only, whose rectangle starts
    // at row off+1 (every record row lies beyond off).
    struct Case {
        mfint L, off, rows, p1, w0;
    };
    const Case cases[] = {{1, 0, 1, 1, 0},      {12, 0, 12, 1, 0},   {12, 0, 12, 12, 0},  {40, 0, 25, 17, 3},
                          {40, 0, 40, 20, 39},  {200, 0, 150, 77, 0}, {200, 0, 199, 1, 60}, {60, 10, 45, 5, 0},
                          {60, 10, 50, 33, 7},  {60, 10, 30, 60, 2}};
    Gen g(8);
    for (const Case& c : cases) {
        SCOPED_TRACE("L=" + std::to_string(c.L) + " off=" + std::to_string(c.off) + " rows=" +
                     std::to_string(c.rows) + " p1=" + std::to_string(c.p1) + " w0=" + std::to_string(c.w0));
        // Positions off+1 .. L in runs of 1 to 12, runs shuffled, the first
        // `rows` taken; every seventh one cancelled.
        std::vector<std::vector<mfint>> runs;
        for (mfint p = c.off + 1; p <= c.L;) {
            const mfint len = std::min<mfint>(1 + g.below(12), c.L - p + 1);
            runs.emplace_back();
            for (mfint t = 0; t < len; ++t) runs.back().push_back(p + t);
            p += len;
        }
        for (std::size_t i = runs.size(); i > 1; --i) std::swap(runs[i - 1], runs[g.below(static_cast<mfint>(i))]);
        std::vector<mfint> pr;
        for (const auto& r : runs)
            for (mfint p : r)
                if (static_cast<mfint>(pr.size()) < c.rows) pr.push_back(g.below(7) == 0 ? -1 : p);
        const mfint n = static_cast<mfint>(pr.size());
        const mfint ld = c.L - c.off;
        const std::vector<double> x = g.values(static_cast<std::size_t>(n));
        const std::vector<double> start = g.values(static_cast<std::size_t>(ld * c.L));
        std::vector<double> want = start;
        for (mfint w = c.w0; w < n; ++w) {
            const mfint p2 = pr[w];
            if (p2 <= 0) continue;
            want[(std::max(c.p1, p2) - c.off - 1) + (std::min(c.p1, p2) - 1) * ld] += x[w];
        }
        std::vector<std::int32_t> runEnd(static_cast<std::size_t>(n));
        recordRuns(pr.data(), n, runEnd.data());
        const std::int32_t* found[] = {nullptr, runEnd.data()};
        for (const std::int32_t* ends : found) {
            SCOPED_TRACE(ends ? "runs found beforehand" : "runs found per column");
            std::vector<double> got = start;
            addRecordColumn(pr.data(), ends, c.w0, n, c.p1, x.data(), got.data(), ld, c.off);
            EXPECT_TRUE(sameWords(got, want));
        }
    }
}

}  // namespace
