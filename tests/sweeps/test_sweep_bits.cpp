// The blocked dense sweeps against the column-at-a-time loops they replace
// (one addscalarmul per column into the gather buffer, one realdot per
// column below the supernode): identical bits on random supernodal factors
// with wide supernodes.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "sweeps_fixture.h"
#include "sweeps.h"
#include "zorbaux.h"

namespace {

// Checks that fwsolve and bwsolve match the plain loops below bit for bit. The forward loop
// finishes a supernode's own columns, then sums their updates to the rows below in fwork and
// subtracts them through lir; the backward loop visits supernodes in reverse, gathers those rows
// first and then solves inside the supernode. In both, the rows below a supernode are the last nb
// entries of each of its columns.
void fwsolvePlain(double* z, const int* ljc, const int* lir, const double* lpr, const int* xsuper,
                  int nsuper, double* fwork) {
    for (int s = 0; s < nsuper; ++s) {
        const int f = xsuper[s], e = xsuper[s + 1];
        for (int t = f; t < e - 1; ++t) subscalarmul(z + t + 1, lpr + ljc[t] + 1, e - t - 1, z[t]);
        const int nb = ljc[e] - ljc[e - 1] - 1;
        if (nb > 0) {
            scalarmul(fwork, lpr + ljc[e - 1] + 1, nb, z[e - 1]);
            // The tail of column t starts nb entries before the next column: if column t fills
            // 10..14 and nb is 2, it starts at 15 - 2 = 13. Adding the last column first and then
            // f upward fixes the rounding.
            for (int t = f; t < e - 1; ++t) addscalarmul(fwork, lpr + ljc[t + 1] - nb, nb, z[t]);
            for (int k = 0; k < nb; ++k) z[lir[ljc[e - 1] + 1 + k]] -= fwork[k];
        }
    }
}

void bwsolvePlain(double* w, const int* ljc, const int* lir, const double* lpr, const int* xsuper,
                  int nsuper, double* fwork) {
    for (int s = nsuper - 1; s >= 0; --s) {
        const int f = xsuper[s], e = xsuper[s + 1];
        const int nb = ljc[e] - ljc[e - 1] - 1;
        if (nb > 0) {
            for (int k = 0; k < nb; ++k) fwork[k] = w[lir[ljc[e - 1] + 1 + k]];
            for (int c = e - 1; c >= f; --c) w[c] -= realdot(lpr + ljc[c + 1] - nb, fwork, nb);
        }
        // Starts at e - 2 because the last column has no row below it inside the supernode, and
        // descends because w[c] needs w[c + 1..e - 1] final.
        for (int c = e - 2; c >= f; --c) w[c] -= realdot(lpr + ljc[c] + 1, w + c + 1, e - 1 - c);
    }
}

// Compares bytes because == would take 0.0 and -0.0 as equal; the empty test keeps memcmp away
// from a possibly null data().
bool sameBits(const std::vector<double>& x, const std::vector<double>& y) {
    return x.size() == y.size() &&
           (x.empty() || std::memcmp(x.data(), y.data(), x.size() * sizeof(double)) == 0);
}

}  // namespace

TEST(SweepBits, BlockedDenseSweepsEqualColumnAtATimeLoops) {
    const ldltest::Shape shapes[] = {
        {"narrow", 60, 3, 0.3, 21, true},
        {"wide", 200, 23, 0.4, 22, true},
        {"very wide", 300, 70, 0.6, 23, true},
    };
    for (const auto& sh : shapes) {
        ldltest::Factor F = ldltest::makeFactor(sh);
        const int n = F.n;
        std::mt19937 gen(sh.seed);
        std::uniform_real_distribution<double> u(-1, 1);
        std::vector<double> b(n);
        for (double& v : b) v = u(gen);
        b[n / 2] = -0.0;  // a signed zero on the way
        std::vector<double> z1 = b, z2 = b, w1(n), w2(n);
        fwsolve(z1.data(), F.colptr.data(), F.rowind.data(), F.values.data(), F.xsuper.data(), F.nsuper(), w1.data());
        fwsolvePlain(z2.data(), F.colptr.data(), F.rowind.data(), F.values.data(), F.xsuper.data(), F.nsuper(), w2.data());
        EXPECT_TRUE(sameBits(z1, z2)) << sh.name;
        z1 = b;
        z2 = b;
        bwsolve(z1.data(), F.colptr.data(), F.rowind.data(), F.values.data(), F.xsuper.data(), F.nsuper(), w1.data());
        bwsolvePlain(z2.data(), F.colptr.data(), F.rowind.data(), F.values.data(), F.xsuper.data(), F.nsuper(), w2.data());
        EXPECT_TRUE(sameBits(z1, z2)) << sh.name;
    }
}
