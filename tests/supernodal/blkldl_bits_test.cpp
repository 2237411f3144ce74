// Blocked update kernels against the plain kernels they replace: identical
// bits on every element, for every block size, short and long columns.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "blkldl.h"

namespace {

// Comparing bytes is stricter than ==: 0.0 and -0.0 differ, while NaNs with equal bits match.
bool sameBits(const std::vector<double>& x, const std::vector<double>& y) {
    return x.size() == y.size() && std::memcmp(x.data(), y.data(), x.size() * sizeof(double)) == 0;
}

}  // namespace

TEST(BlockedKernels, SuboutprodBlkEqualsPlainCalls) {
    std::mt19937 gen(3);
    std::uniform_real_distribution<double> u(-1, 1);
    for (int n : {0, 1, 2, 3, 5, 7, 8, 9, 15, 16, 17, 40, 133})
        for (int cnt : {0, 1, 2, n / 2, n})
            for (int nq = 1; nq <= 4; ++nq)
                for (bool init : {false, true}) {
                    // The cnt list is shared by all n, so n = 1 drops cnt = 2 here.
                    if (cnt > n) continue;
                    // isminoutprod takes no column length besides n, so init runs need a equal to
                    // n.
                    const int a = init ? n : n + 3;  // target columns may be longer
                    // For n = 5, cnt = 2 without init, a is 8 and p holds 25 doubles, beyond two
                    // columns of 8; a stray write there by one side alone shows up in the
                    // comparison.
                    std::vector<double> q(static_cast<std::size_t>(nq) * n), piv(nq), p(static_cast<std::size_t>(a) * (cnt + 1) + 1);
                    for (double& x : q) x = u(gen);
                    // Pivots lie between 0.5 and 1.5, away from zero.
                    for (double& x : piv) x = 0.5 + std::fabs(u(gen));
                    for (double& x : p) x = u(gen);
                    std::vector<double> q1 = q, p1 = p, q2 = q, p2 = p;
                    std::vector<double*> ptr;
                    for (int c = 0; c < nq; ++c) ptr.push_back(q1.data() + static_cast<std::size_t>(c) * n);
                    suboutprodBlk(p1.data(), a, cnt, ptr.data(), piv.data(), nq, n, init);
                    // Rounding depends on the order of updates, so the plain calls run from column
                    // 0 upward.
                    for (int c = 0; c < nq; ++c) {
                        double* qc = q2.data() + static_cast<std::size_t>(c) * n;
                        if (init && c == 0)
                            isminoutprod(p2.data(), cnt, qc, n, piv[c]);
                        else
                            suboutprod(p2.data(), a, cnt, qc, n, piv[c]);
                    }
                    EXPECT_TRUE(sameBits(p1, p2)) << n << " " << cnt << " " << nq << " " << init;
                    // Both sides get the columns of q through writable pointers, so their final
                    // contents must match too.
                    EXPECT_TRUE(sameBits(q1, q2)) << n << " " << cnt << " " << nq << " " << init;
                }
}
