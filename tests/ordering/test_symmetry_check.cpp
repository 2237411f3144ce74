// The structural-symmetry check of the entry units, through permfill: it
// has a one-pass path for columns stored in increasing row order and a
// general path for any other storage order.  Random patterns, sorted or
// shuffled, each intact or with one entry removed, added or repeated, are
// judged against a dense reference.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "testutil.h"

namespace {

const std::string kNotSymmetric = "X must be structurally symmetric with no repeated entries.";

// Symmetric with no repeat, judged on a dense count of the entries.
bool referenceSymmetric(int n, const std::vector<int>& jc, const std::vector<int>& ir) {
    std::vector<int> count(static_cast<std::size_t>(n) * n, 0);
    for (int j = 0; j < n; ++j)
        for (int k = jc[j]; k < jc[j + 1]; ++k) ++count[static_cast<std::size_t>(j) * n + ir[k]];
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            const int a = count[static_cast<std::size_t>(j) * n + i];
            if (a > 1 || a != count[static_cast<std::size_t>(i) * n + j]) return false;
        }
    return true;
}

}  // namespace

TEST(SymmetryCheck, AgreesWithDenseReference) {
    std::mt19937 gen(2026);
    int judged[2][2] = {{0, 0}, {0, 0}};  // [sorted][symmetric]
    for (int trial = 0; trial < 400; ++trial) {
        const int n = 1 + static_cast<int>(gen() % 12);
        ldltest::Csc a = ldltest::randomSymmetric(n, 0.35, static_cast<unsigned>(trial), trial % 3 ? 1.0 : -1.0);
        std::vector<std::vector<int>> cols(static_cast<std::size_t>(n));
        for (int j = 0; j < n; ++j) cols[j].assign(a.rowind.begin() + a.colptr[j], a.rowind.begin() + a.colptr[j + 1]);
        const int j = static_cast<int>(gen() % n);
        switch (trial % 4) {
            case 0: break;                                                         // intact
            case 1: if (!cols[j].empty()) cols[j].erase(cols[j].begin() + gen() % cols[j].size()); break;
            case 2: cols[j].push_back(static_cast<int>(gen() % n)); break;         // may repeat
            case 3: if (!cols[j].empty()) cols[j].push_back(cols[j][gen() % cols[j].size()]); break;
        }
        const bool sorted = (trial / 4) % 2 == 0;
        for (auto& c : cols) {
            if (sorted)
                std::sort(c.begin(), c.end());
            else
                std::shuffle(c.begin(), c.end(), gen);
        }
        std::vector<int> jc = {0}, ir;
        for (auto& c : cols) {
            ir.insert(ir.end(), c.begin(), c.end());
            jc.push_back(static_cast<int>(ir.size()));
        }
        const bool expect = referenceSymmetric(n, jc, ir);
        ldlbox::CallResult r = ldltest::call("permfill", 1, {ldlbox::Array::sparse(n, n, jc, ir)});
        ++judged[sorted][expect];
        if (expect) {
            EXPECT_TRUE(r.ok) << "trial " << trial << ": " << r.error;
        } else {
            EXPECT_FALSE(r.ok) << "trial " << trial;
            EXPECT_EQ(r.error, kNotSymmetric) << "trial " << trial;
        }
    }
    // Both storage orders met both answers.
    for (auto& s : judged)
        for (int c : s) EXPECT_GT(c, 20);
}
