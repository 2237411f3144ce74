// solve_fixture.h: indefinite factor arrays built by hand for the solve tests.
//
// makeFactors draws a random L D L' in the stored block format: a random
// elimination order, blocks of the requested kinds (full blocks with 1x1 and
// full 2x2 pivots, tile and oxo blocks with their halves, couplings and
// rectangles), every variable eliminated once.  It returns the two factor
// arrays exactly as the factorization would leave them (after its final
// pass) together with the dense matrix A = L D L' (original numbering) they
// represent, so a solve can be checked against a dense solve of A.
#ifndef LDLBOX_TESTS_INDEFINITE_SOLVE_FIXTURE_H
#define LDLBOX_TESTS_INDEFINITE_SOLVE_FIXTURE_H

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "mfsolve.h"
#include "testutil.h"

namespace ldltest {

// The kinds of stored block: full, tile, oxo.
enum class Kind { Full, Tile, Oxo };

// One block.  Full: `piv` lists the pivot sizes in order (1 or 2).
// Structured: h pairs, num1 (oxo only) and num3 requested (clamped to k).
// k others are requested (clamped to the variables still uneliminated).
// fullAfter > 0 on a structured block: the next block is a full block of
// the same node whose pivots are the structured block's first fullAfter
// "both" rows (the next variables of the elimination order) and whose list
// is the structured block's other variables; that full block is described
// by the next block description, whose k is ignored.
struct Block {
    Kind kind = Kind::Full;
    std::vector<int> piv;
    int h = 0;
    int k = 0;
    int num1 = 0;
    int num3 = 0;
    int fullAfter = 0;
};

// Factor arrays drawn by makeFactors and the matrix they factor.
struct Factors {
    int n = 0;
    std::vector<double> a;   // la = a.size()
    std::vector<mfint> iw;   // liw = iw.size()
    std::vector<double> A;   // dense n x n, column-major
    int pairs = 0;           // full 2x2 pivots
};

// Block descriptions: a full block with pivot sizes piv, a tile block and
// an oxo block of h pairs, each with k others requested.
inline Block full(std::vector<int> piv, int k) {
    Block b;
    b.kind = Kind::Full;
    b.piv = std::move(piv);
    b.k = k;
    return b;
}
inline Block tile(int h, int k, int num3 = 0, int fullAfter = 0) {
    Block b;
    b.kind = Kind::Tile;
    b.h = h;
    b.k = k;
    b.num3 = num3;
    b.fullAfter = fullAfter;
    return b;
}
inline Block oxo(int h, int k, int num1 = 0, int num3 = 0, int fullAfter = 0) {
    Block b;
    b.kind = Kind::Oxo;
    b.h = h;
    b.k = k;
    b.num1 = num1;
    b.num3 = num3;
    b.fullAfter = fullAfter;
    return b;
}

// Pivot count of a block description.
inline int pivots(const Block& b) {
    if (b.kind != Kind::Full) return 2 * b.h;
    return std::accumulate(b.piv.begin(), b.piv.end(), 0);
}

// The state of makeFactors while it draws the blocks one by one: the
// random source, the dense factors drawn so far and the arrays written so far.
struct FactorDraw {
    int n = 0;
    bool negateOthers = false;
    std::mt19937 gen;
    std::uniform_real_distribution<double> u{-0.5, 0.5}, mag{0.5, 2.0}, coin{0.0, 1.0};
    std::vector<double> L, D;        // dense n x n: unit lower in elimination order (original numbering), and D
    std::vector<double> reals, offd; // the block reals, and the 2x2 off-diagonals stored after them
    std::vector<mfint> recs;         // the block records of iw
    int pairs = 0;                   // full 2x2 pivots drawn

    FactorDraw(int order, unsigned seed, bool negate)
        : n(order), negateOthers(negate), gen(seed),
          L(static_cast<std::size_t>(order) * order, 0.0), D(L.size(), 0.0) {
        for (int v = 0; v < n; ++v) at(L, v, v) = 1.0;
    }
    double& at(std::vector<double>& M, int r, int c) { return M[static_cast<std::size_t>(c) * n + r]; }
    // A random sign, and a stored index (1-based, negated when neg).
    double sign() { return coin(gen) < 0.5 ? -1.0 : 1.0; }
    static mfint idx(int v, bool neg) { return static_cast<mfint>(neg ? -(v + 1) : (v + 1)); }
    // An other variable's index, negated at random when negateOthers.
    mfint othIdx(int v) { return idx(v, negateOthers && coin(gen) < 0.5); }
};

// The other variables of block B, whose pivots end at position e + np of
// the elimination order: a random choice among the later variables, with
// the next full block's pivots (fullAfter) reserved; in a structured block
// laid out as [num1 rows | reserved | both rows | num3 rows].
inline std::vector<int> drawOthers(FactorDraw& W, const Block& B, const std::vector<int>& order, int e, int np) {
    std::vector<int> rest(order.begin() + e + np, order.end());
    int reserve = B.kind != Kind::Full ? B.fullAfter : 0;
    std::vector<int> later(rest.begin() + reserve, rest.end());
    std::shuffle(later.begin(), later.end(), W.gen);
    int k = std::min<int>(std::max(B.k, reserve), static_cast<int>(rest.size()));
    int extra = k - reserve;
    std::vector<int> oth(later.begin(), later.begin() + extra);
    if (B.kind == Kind::Full) return oth;
    int num3 = std::min(B.num3, extra);
    int num1 = B.kind == Kind::Oxo ? std::min(B.num1, extra - num3) : 0;
    std::vector<int> o;
    o.insert(o.end(), oth.begin(), oth.begin() + num1);
    o.insert(o.end(), rest.begin(), rest.begin() + reserve);
    o.insert(o.end(), oth.begin() + num1, oth.end());
    return o;
}

// A full block on pivots piv with others oth: its record, D (1x1 pivots
// and 2x2 pivots, whose off-diagonals go to offd), the triangle's
// multipliers and the rectangle below it.
inline void drawFullBlock(FactorDraw& W, const Block& B, const std::vector<int>& piv, const std::vector<int>& oth) {
    auto& u = W.u;
    auto& mag = W.mag;
    auto& gen = W.gen;
    const int p = static_cast<int>(piv.size()), k = static_cast<int>(oth.size());
    W.recs.push_back(p + k);
    W.recs.push_back(p);
    std::vector<bool> neg(static_cast<std::size_t>(p), false), firstOfPair(neg);
    for (int c = 0, s = 0; s < static_cast<int>(B.piv.size()); c += B.piv[s], ++s)
        if (B.piv[s] == 2) {
            neg[c] = neg[c + 1] = true;
            firstOfPair[c] = true;
        }
    for (int c = 0; c < p; ++c) W.recs.push_back(FactorDraw::idx(piv[c], neg[c]));
    for (int v : oth) W.recs.push_back(W.othIdx(v));
    // D and the triangle's diagonal, with the pair off-diagonals.
    std::vector<double> dg(static_cast<std::size_t>(p));
    for (int c = 0; c < p; ++c) {
        if (firstOfPair[c]) {
            double d1 = u(gen), d2 = u(gen), ee = W.sign() * mag(gen);
            double det = d1 * d2 - ee * ee;
            W.at(W.D, piv[c], piv[c]) = d1;
            W.at(W.D, piv[c + 1], piv[c + 1]) = d2;
            W.at(W.D, piv[c], piv[c + 1]) = W.at(W.D, piv[c + 1], piv[c]) = ee;
            dg[c] = d2 / det;
            dg[c + 1] = d1 / det;
            W.offd.push_back(-ee / det);
            ++W.pairs;
            ++c;
        } else {
            double d = W.sign() * mag(gen);
            W.at(W.D, piv[c], piv[c]) = d;
            dg[c] = 1.0 / d;
        }
    }
    for (int c = 0; c < p; ++c) {
        W.reals.push_back(dg[c]);
        for (int q = c + 1; q < p; ++q) {
            double l = (q == c + 1 && firstOfPair[c]) ? 0.0 : u(gen);
            W.at(W.L, piv[q], piv[c]) = l;
            W.reals.push_back(l);
        }
    }
    for (int c = 0; c < p; ++c)
        for (int j = 0; j < k; ++j) {
            double l = u(gen);
            W.at(W.L, oth[j], piv[c]) = l;
            W.reals.push_back(-l);
        }
}

// A tile or oxo block of h pairs on pivots piv (first halves, then second
// halves) with others oth: its record, D, the square of multipliers and
// inverse couplings, the tile's coupling triangle, the diagonal reals and
// the two rectangles.  Returns the list the next full block of the same
// node takes (its pivots first), or an empty list without fullAfter.
inline std::vector<int> drawStructuredBlock(FactorDraw& W, const Block& B, const std::vector<int>& piv,
                                            const std::vector<int>& oth) {
    auto& u = W.u;
    auto& mag = W.mag;
    auto& gen = W.gen;
    const int k = static_cast<int>(oth.size());
    const bool isOxo = B.kind == Kind::Oxo;
    const int h = B.h;
    const int extra = k - (B.fullAfter > 0 ? std::min(B.fullAfter, k) : 0);
    int num3 = std::min(B.num3, extra);
    int num1 = isOxo ? std::min(B.num1, extra - num3) : 0;
    W.recs.push_back(-(2 * h + k));
    W.recs.push_back(isOxo ? -2 * h : 2 * h);
    W.recs.push_back(num3);
    if (isOxo) W.recs.push_back(num1);
    for (int c = 0; c < 2 * h; ++c) W.recs.push_back(FactorDraw::idx(piv[c], true));
    for (int v : oth) W.recs.push_back(W.othIdx(v));
    const int* Fv = piv.data();
    const int* Sv = piv.data() + h;
    std::vector<double> sq(static_cast<std::size_t>(h) * h), bval(h), cval(h, 0.0);
    for (int q = 0; q < h; ++q) {
        bval[q] = W.sign() * mag(gen);
        if (!isOxo) cval[q] = 2.0 * u(gen);
        W.at(W.D, Fv[q], Sv[q]) = W.at(W.D, Sv[q], Fv[q]) = bval[q];
        W.at(W.D, Sv[q], Sv[q]) = cval[q];
    }
    for (int c = 0; c < h; ++c)
        for (int r = 0; r < h; ++r) {
            double& s = sq[static_cast<std::size_t>(c) * h + r];
            if (r == c) {
                s = 1.0 / bval[c];
            } else if (r < c) {  // U(r, c): first half, L_FF = U'
                s = u(gen);
                W.at(W.L, Fv[c], Fv[r]) = s;
            } else {  // L(r, c): second half
                s = u(gen);
                W.at(W.L, Sv[r], Sv[c]) = s;
            }
        }
    W.reals.insert(W.reals.end(), sq.begin(), sq.end());
    if (!isOxo)
        for (int c = 0; c < h; ++c)
            for (int r = c + 1; r < h; ++r) {
                double t = u(gen);
                W.at(W.L, Sv[r], Fv[c]) = -t;
                W.reals.push_back(t);
            }
    for (int q = 0; q < h; ++q)
        W.reals.push_back(isOxo ? 0.0 : -cval[q] / (bval[q] * bval[q]));
    for (int q = 0; q < h; ++q) W.reals.push_back(0.0);
    for (int q = 0; q < h; ++q)
        for (int j = num1; j < k; ++j) {
            double r = u(gen);
            W.at(W.L, oth[j], Fv[q]) = -r;
            W.reals.push_back(r);
        }
    for (int q = 0; q < h; ++q)
        for (int j = 0; j < k - num3; ++j) {
            double r = u(gen);
            W.at(W.L, oth[j], Sv[q]) = -r;
            W.reals.push_back(r);
        }
    std::vector<int> carried;
    if (B.fullAfter > 0) {
        // The following full block: pivots are the reserved rows, which
        // sit right after the num1 rows; list = others without them.
        carried.insert(carried.end(), oth.begin() + num1, oth.begin() + num1 + B.fullAfter);
        carried.insert(carried.end(), oth.begin(), oth.begin() + num1);
        carried.insert(carried.end(), oth.begin() + num1 + B.fullAfter, oth.end());
    }
    return carried;
}

// L D L' of dense n x n factors (column-major).
inline std::vector<double> ldlProduct(const std::vector<double>& L, const std::vector<double>& D, int n) {
    auto at = [n](const std::vector<double>& M, int r, int c) { return M[static_cast<std::size_t>(c) * n + r]; };
    std::vector<double> LD(L.size(), 0.0), A(L.size(), 0.0);
    for (int j = 0; j < n; ++j)
        for (int l = 0; l < n; ++l) {
            double d = at(D, l, j);
            if (d == 0.0) continue;
            for (int i = 0; i < n; ++i) LD[static_cast<std::size_t>(j) * n + i] += at(L, i, l) * d;
        }
    for (int j = 0; j < n; ++j)
        for (int l = 0; l < n; ++l) {
            double x = at(L, j, l);
            if (x == 0.0) continue;
            for (int i = 0; i < n; ++i)
                A[static_cast<std::size_t>(j) * n + i] += LD[static_cast<std::size_t>(l) * n + i] * x;
        }
    return A;
}

// Builds the factors.  n must equal the total pivot count of the blocks.
// negateOthers: store other-variable indices negated at random (the passes
// read them through their magnitude).
inline Factors makeFactors(const std::vector<Block>& blocks, unsigned seed,
                           bool negateOthers = false) {
    int n = 0;
    for (const Block& b : blocks) n += pivots(b);
    FactorDraw W(n, seed, negateOthers);
    std::vector<int> order(static_cast<std::size_t>(n));
    std::iota(order.begin(), order.end(), 0);
    std::shuffle(order.begin(), order.end(), W.gen);
    int e = 0;                 // next position of the elimination order
    std::vector<int> carried;  // list handed from a structured block to its full block
    bool useCarried = false;
    for (const Block& B : blocks) {
        const int np = pivots(B);
        std::vector<int> piv(order.begin() + e, order.begin() + e + np);
        // After a structured block with fullAfter, the pivots are the first
        // np of the carried list and the others the rest.
        std::vector<int> oth = useCarried ? std::vector<int>(carried.begin() + np, carried.end())
                                          : drawOthers(W, B, order, e, np);
        e += np;
        useCarried = false;
        if (B.kind == Kind::Full) {
            drawFullBlock(W, B, piv, oth);
        } else {
            carried = drawStructuredBlock(W, B, piv, oth);
            useCarried = B.fullAfter > 0;
        }
    }
    Factors F;
    F.n = n;
    F.pairs = W.pairs;
    F.A = ldlProduct(W.L, W.D, n);
    const mfint nreal = static_cast<mfint>(W.reals.size());
    F.iw = {nreal + 1, nreal + F.pairs, static_cast<mfint>(blocks.size())};
    F.iw.insert(F.iw.end(), W.recs.begin(), W.recs.end());
    F.a = W.reals;
    F.a.insert(F.a.end(), W.offd.begin(), W.offd.end());
    return F;
}

// How randomIndefinite joins each j to j+1 (which keeps the matrix
// irreducible): the (j+1, j) pair drawn like any other, or a unit pair
// added beside the random entries.
enum class Neighbours { drawn, unitPath };

// Random symmetric indefinite matrix of order n, both triangles: about 70%
// of the diagonal present with values diagScale * [-1, 1), off-diagonal
// pairs of the given density with values in [-1, 1), and j joined to j+1.
inline Csc randomIndefinite(int n, double density, unsigned seed, double diagScale, Neighbours nb) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> u(0.0, 1.0), v(-1.0, 1.0);
    std::vector<int> r, c;
    std::vector<double> x;
    for (int j = 0; j < n; ++j) {
        if (u(gen) > 0.3) {
            r.push_back(j); c.push_back(j); x.push_back(diagScale * v(gen));
        }
        for (int i = j + 1; i < n; ++i)
            if (u(gen) < density || (nb == Neighbours::drawn && i == j + 1)) {
                double y = v(gen);
                r.push_back(i); c.push_back(j); x.push_back(y);
                r.push_back(j); c.push_back(i); x.push_back(y);
            }
        if (nb == Neighbours::unitPath && j + 1 < n) {
            r.push_back(j + 1); c.push_back(j); x.push_back(1.0);
            r.push_back(j); c.push_back(j + 1); x.push_back(1.0);
        }
    }
    return fromTriplets(n, n, r, c, x);
}

// Dense solve of A x = b (n x n column-major) by Gaussian elimination with
// partial pivoting.
inline std::vector<double> denseSolve(std::vector<double> A, std::vector<double> b, int n) {
    for (int c = 0; c < n; ++c) {
        int p = c;
        for (int r = c + 1; r < n; ++r)
            if (std::fabs(A[static_cast<std::size_t>(c) * n + r]) > std::fabs(A[static_cast<std::size_t>(c) * n + p])) p = r;
        if (p != c) {
            for (int j = 0; j < n; ++j)
                std::swap(A[static_cast<std::size_t>(j) * n + c], A[static_cast<std::size_t>(j) * n + p]);
            std::swap(b[c], b[p]);
        }
        double piv = A[static_cast<std::size_t>(c) * n + c];
        for (int r = c + 1; r < n; ++r) {
            double f = A[static_cast<std::size_t>(c) * n + r] / piv;
            if (f == 0.0) continue;
            for (int j = c; j < n; ++j) A[static_cast<std::size_t>(j) * n + r] -= f * A[static_cast<std::size_t>(j) * n + c];
            b[r] -= f * b[c];
        }
    }
    for (int c = n - 1; c >= 0; --c) {
        double s = b[c];
        for (int j = c + 1; j < n; ++j) s -= A[static_cast<std::size_t>(j) * n + c] * b[j];
        b[c] = s / A[static_cast<std::size_t>(c) * n + c];
    }
    return b;
}

// Scaled residual ||A x - b||_inf / (||A||_1 ||x||_inf + ||b||_inf).
inline double scaledResidual(const std::vector<double>& A, const std::vector<double>& x,
                             const std::vector<double>& b, int n) {
    double rmax = 0, xmax = 0, bmax = 0, anorm = 0;
    for (int i = 0; i < n; ++i) {
        double s = -b[i];
        for (int j = 0; j < n; ++j) s += A[static_cast<std::size_t>(j) * n + i] * x[j];
        rmax = std::max(rmax, std::fabs(s));
        xmax = std::max(xmax, std::fabs(x[i]));
        bmax = std::max(bmax, std::fabs(b[i]));
    }
    for (int j = 0; j < n; ++j) {
        double s = 0;
        for (int i = 0; i < n; ++i) s += std::fabs(A[static_cast<std::size_t>(j) * n + i]);
        anorm = std::max(anorm, s);
    }
    double den = anorm * xmax + bmax;
    return den == 0 ? rmax : rmax / den;
}

// Runs mfcd on copies sized exactly (so a sanitizer sees any stray access)
// with ICNTL(7) = threshold and returns the solution.
inline std::vector<double> solve(const Factors& F, const std::vector<double>& b, mfint threshold) {
    const mfint n = F.n, la = static_cast<mfint>(F.a.size()), liw = static_cast<mfint>(F.iw.size());
    std::vector<double> a(F.a), rhs(b), w(static_cast<std::size_t>(std::max(1, F.n)));
    std::vector<mfint> iw(F.iw), iw1(static_cast<std::size_t>(std::max(1, F.n)));
    mfint icntl[7] = {6, 6, 1, 0, 5, 5, threshold};
    mfcd(&n, a.data(), &la, iw.data(), &liw, w.data(), rhs.data(), iw1.data(), icntl);
    return rhs;
}

// Runs mfchk on F (order n, default F.n): its status, and where the first
// fault lies in *where.
inline mfint check(const Factors& F, mfint* where = nullptr, mfint n = -1) {
    const mfint nn = n < 0 ? F.n : n, la = static_cast<mfint>(F.a.size()),
                liw = static_cast<mfint>(F.iw.size());
    std::vector<mfint> mark(static_cast<std::size_t>(std::max<mfint>(1, nn)));
    mfint status = 1, pos = -1;
    mfchk(&nn, &la, F.iw.data(), &liw, mark.data(), &status, &pos);
    if (where) *where = pos;
    return status;
}

}  // namespace ldltest

#endif
