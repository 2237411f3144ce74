// factor_fixture.h: helpers of the factorization tests: a small symbolic
// builder that writes keep for a chosen pivot order and node partition, a
// runner for mfbd, a decoder that rebuilds L D L' from the stored blocks,
// and a dense inertia reference.
#ifndef LDLBOX_TESTS_INDEFINITE_FACTOR_FIXTURE_H
#define LDLBOX_TESTS_INDEFINITE_FACTOR_FIXTURE_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "mfanalyse.h"
#include "mfcore.h"
#include "mffactor.h"
#include "testutil.h"

namespace ldltest {

// One entry (i, j, v) of a symmetric matrix.
struct Entry {
    int i, j;  // 1-based, any order
    double v;
};

// A node of the partition: `size` consecutive variables of the pivot order;
// kind 0 full, 1 tile (first half zero-diagonal), 2 oxo.
struct Group {
    int size;
    int kind;
};

// What the factorization takes from the analysis: order, entry count,
// keep (5n + ne + 2) and the column indices jcn.
struct Symbolic {
    mfint n = 0, ne = 0;
    std::vector<mfint> keep, jcn;
};

// The analysis driver's record for the entries e (order n) with the default
// controls (ICNTL(6) = nemin when nemin > 0), its workspace enlarged until it
// suffices: keep and jcn as the factorization takes them, and the analysis
// statistics.
struct Analysed {
    Symbolic s;
    std::vector<mfint> istats = std::vector<mfint>(24, 0);
};
// Runs mfad on e as described above.
inline Analysed analyseEntries(int n, const std::vector<Entry>& e, mfint nemin = 0) {
    Analysed r;
    mfint nn = n, ne = static_cast<mfint>(e.size());
    std::vector<mfint> irn, jcn;
    for (auto& x : e) {
        irn.push_back(x.i);
        jcn.push_back(x.j);
    }
    double CNTL[2];
    mfint ICNTL[7];
    mfid(CNTL, ICNTL);
    if (nemin > 0) ICNTL[5] = nemin;
    std::vector<mfint> keep(5 * n + ne + 2);
    double rstats[4] = {};
    mfint liw = 2 * ne + 5 * n + 10;
    for (;;) {
        std::vector<mfint> iw(liw), i2 = irn, j2 = jcn;
        mfad(&nn, &ne, i2.data(), j2.data(), iw.data(), &liw, keep.data(), ICNTL, rstats, r.istats.data());
        if (r.istats[0] != -3) {
            jcn = j2;
            break;
        }
        liw = static_cast<mfint>(1.2 * static_cast<double>(r.istats[1]));
    }
    r.s.n = n;
    r.s.ne = ne;
    r.s.keep = keep;
    r.s.jcn = jcn;
    return r;
}

// keep and jcn for the entries e, the pivot order perm (1-based variables)
// and the node partition: lrow, map and jcn from the entry list, node
// numbers signed as the analysis marks structured nodes, fathers from the
// elimination tree of the permuted pattern (father of a node = node of the
// tree parent of its last variable).  Throws when a node's variables do not
// form a chain of the tree.
inline Symbolic symbolicInOrder(int n, const std::vector<Entry>& e, const std::vector<int>& perm,
                                const std::vector<Group>& groups);

// As symbolicInOrder, after reordering the nodes into a postorder of their
// tree (children before fathers, every subtree numbered contiguously), as
// the analysis numbers them.
inline Symbolic symbolic(int n, const std::vector<Entry>& e, const std::vector<int>& perm,
                         const std::vector<Group>& groups) {
    Symbolic first = symbolicInOrder(n, e, perm, groups);
    const int nodes = static_cast<int>(groups.size());
    std::vector<std::vector<int>> sons(nodes + 2);
    std::vector<int> roots;
    for (int d = 1; d <= nodes; ++d) {
        int f = static_cast<int>(first.keep[4 * n + d - 1]);
        if (f > nodes) roots.push_back(d);
        else sons[f].push_back(d);
    }
    std::vector<int> startOf(nodes + 1, 0);
    for (int d = 1, q = 0; d <= nodes; ++d) {
        startOf[d] = q;
        q += groups[d - 1].size;
    }
    std::vector<int> order;
    // iterative postorder
    for (int r : roots) {
        std::vector<std::pair<int, std::size_t>> st = {{r, 0}};
        while (!st.empty()) {
            auto& top = st.back();
            if (top.second < sons[top.first].size()) {
                int c = sons[top.first][top.second++];
                st.push_back({c, 0});
            } else {
                order.push_back(top.first);
                st.pop_back();
            }
        }
    }
    std::vector<int> perm2;
    std::vector<Group> groups2;
    for (int d : order) {
        groups2.push_back(groups[d - 1]);
        for (int t = 0; t < groups[d - 1].size; ++t) perm2.push_back(perm[startOf[d] + t]);
    }
    return symbolicInOrder(n, e, perm2, groups2);
}

// The definition of symbolicInOrder (declared above).
inline Symbolic symbolicInOrder(int n, const std::vector<Entry>& e, const std::vector<int>& perm,
                                const std::vector<Group>& groups) {
    Symbolic s;
    s.n = n;
    s.ne = static_cast<mfint>(e.size());
    std::vector<int> pos(n + 1);
    for (int k = 0; k < n; ++k) pos[perm[k]] = k + 1;
    std::vector<mfint> lrow(n, 0), map(e.size()), jcn(e.size());
    std::vector<int> earlier(e.size());
    for (std::size_t k = 0; k < e.size(); ++k) {
        int a = e[k].i, b = e[k].j;
        if (pos[b] < pos[a]) std::swap(a, b);
        earlier[k] = pos[a];
        jcn[k] = b;
        lrow[pos[a] - 1] += 1;
    }
    std::vector<mfint> start(n + 1, 0);
    for (int k = 1; k <= n; ++k) start[k] = start[k - 1] + lrow[k - 1];
    std::vector<mfint> fill(n, 0);
    for (std::size_t k = 0; k < e.size(); ++k) {
        int p = earlier[k];
        map[k] = start[p - 1] + (++fill[p - 1]);
    }
    // Elimination tree of the permuted pattern (positions).
    std::vector<std::set<int>> str(n + 1);
    for (auto& x : e) {
        int a = pos[x.i], b = pos[x.j];
        if (a == b) continue;
        str[std::min(a, b)].insert(std::max(a, b));
    }
    std::vector<int> parent(n + 1, 0);
    for (int k = 1; k <= n; ++k) {
        if (str[k].empty()) continue;
        int p = *str[k].begin();
        parent[k] = p;
        for (int r : str[k])
            if (r != p) str[p].insert(r);
    }
    std::vector<mfint> node(n, 0), father;
    int p = 0;
    const int nodes = static_cast<int>(groups.size());
    std::vector<int> nodeOfPos(n + 1, 0);
    for (int g = 0, q = 0; g < nodes; q += groups[g].size, ++g)
        for (int t = 0; t < groups[g].size && q + t < n; ++t) nodeOfPos[q + t + 1] = g + 1;
    for (int g = 0; g < nodes; ++g) {
        const Group& gr = groups[g];
        for (int t = 1; t <= gr.size; ++t) {
            int v = perm[p + t - 1];
            mfint d = g + 1;
            if (gr.kind == 2 || (gr.kind == 1 && t <= gr.size / 2)) d = -d;
            node[v - 1] = d;
            if (t < gr.size) {
                int par = parent[p + t];
                if (par != 0 && nodeOfPos[par] != g + 1)
                    throw std::runtime_error("node is not a chain of the elimination tree");
            }
        }
        int last = p + gr.size;
        int par = parent[last];
        father.push_back(par == 0 ? nodes + 1 : nodeOfPos[par]);
        p += gr.size;
    }
    if (p != n) throw std::runtime_error("partition does not cover n");
    s.keep.assign(5 * n + s.ne + 2, 0);
    for (int k = 0; k < n; ++k) {
        s.keep[k] = perm[k];
        s.keep[n + k] = lrow[k];
        s.keep[2 * n + k] = node[k];
    }
    for (int g = 0; g < nodes; ++g) s.keep[4 * n + g] = father[g];
    s.keep[5 * n] = 0;
    s.keep[5 * n + 1] = nodes;
    for (std::size_t k = 0; k < e.size(); ++k) s.keep[5 * n + 2 + k] = map[k];
    s.jcn = jcn;
    return s;
}

// One variable per node in the given order.
inline std::vector<Group> singletons(int n) { return std::vector<Group>(n, Group{1, 0}); }

// A factorization run: the factor arrays with their lengths and the
// statistics it reported.
struct Run {
    std::vector<double> a;
    std::vector<mfint> iw;
    std::vector<mfint> istats = std::vector<mfint>(24, 0);
    std::vector<double> rstats = std::vector<double>(4, 0.0);
    mfint la = 0, liw = 0;
};

// A run's arrays before the first call: a of length la (at least ne) with
// the entries' values first, iw of length liw (at least 1).
inline Run freshRun(const Symbolic& s, const std::vector<Entry>& e, mfint la, mfint liw) {
    Run r;
    r.a.assign(static_cast<std::size_t>(std::max<mfint>(la, s.ne)), 0.0);
    r.iw.assign(static_cast<std::size_t>(std::max<mfint>(liw, 1)), 0);
    for (std::size_t k = 0; k < e.size(); ++k) r.a[k] = e[k].v;
    return r;
}

// mfbd on the entries of e with the given lengths (no retry).
inline Run factor(const Symbolic& s, const std::vector<Entry>& e, mfint la, mfint liw,
                  double cntl1 = 1e-5, double cntl2 = 0.0, mfint icntl5 = 5) {
    Run r = freshRun(s, e, la, liw);
    r.la = la;
    r.liw = liw;
    std::vector<mfint> keep = s.keep, jcn = s.jcn;
    double CNTL[2] = {cntl1, cntl2};
    mfint ICNTL[7] = {6, 6, 1, 0, icntl5, 5, 4};
    std::vector<mfint> iwork(2 * s.n + 2, 0);
    mfint n = s.n, ne = s.ne;
    mfbd(&n, &ne, jcn.data(), r.a.data(), &la, r.iw.data(), &liw, keep.data(), CNTL, ICNTL,
         iwork.data(), r.rstats.data(), r.istats.data());
    return r;
}

// mfbd with the entry point's retry rule (1.2 times the reported length);
// `retries` counts the repeated calls.
inline Run factorRetry(const Symbolic& s, const std::vector<Entry>& e, mfint la, mfint liw,
                       double cntl1, double cntl2, mfint icntl5, int* retries = nullptr) {
    Run r = factor(s, e, la, liw, cntl1, cntl2, icntl5);
    int count = 0;
    while ((r.istats[0] == -3 || r.istats[0] == -4) && count < 100) {
        if (r.istats[0] == -3) liw = static_cast<mfint>(1.2 * static_cast<double>(r.istats[1]));
        else la = static_cast<mfint>(1.2 * static_cast<double>(r.istats[1]));
        r = factor(s, e, la, liw, cntl1, cntl2, icntl5);
        ++count;
    }
    if (retries) *retries = count;
    return r;
}

// mfud from lengths la, liw, continued after every stop: the array it
// names is enlarged to `grow`(asked length, old length), the old contents
// in place (as mxRealloc leaves them, the new part garbage), then mfed and
// the next call.  `stops` counts the stops (enlargements).  With laidOut the
// start runs apart (mfue), after which jcn is overwritten with garbage and
// keep cut to its first 5n+2 entries, as the entry point releases them.
template <class Grow>
Run factorContinued(const Symbolic& s, const std::vector<Entry>& e, mfint la, mfint liw, double cntl1,
                    double cntl2, mfint icntl5, Grow grow, int* stops = nullptr, bool laidOut = false) {
    Run r = freshRun(s, e, la, liw);
    std::vector<mfint> keep = s.keep, jcn = s.jcn;
    double CNTL[2] = {cntl1, cntl2};
    mfint ICNTL[7] = {6, 6, 1, 0, icntl5, 5, 4};
    std::vector<mfint> iwork(2 * s.n + 2, 0), resume(kMfResumeWords, 0);
    mfint n = s.n, ne = s.ne;
    int count = 0;
    if (laidOut) {
        mfue(&n, &ne, jcn.data(), r.a.data(), &la, r.iw.data(), &liw, keep.data(), r.istats.data(), resume.data());
        if (resume[0] == 0) return r;
        for (mfint& j : jcn) j = -99;
        keep.resize(static_cast<std::size_t>(5 * s.n + 2));
        keep.shrink_to_fit();
    }
    mfud(&n, &ne, jcn.data(), r.a.data(), &la, r.iw.data(), &liw, keep.data(), CNTL, ICNTL, iwork.data(),
         r.rstats.data(), r.istats.data(), resume.data());
    while ((r.istats[0] == -3 || r.istats[0] == -4) && resume[0] != 0 && count < 100000) {
        if (r.istats[0] == -3) {
            liw = grow(r.istats[1], liw);
            r.iw.resize(static_cast<std::size_t>(liw), 0x5a5a5a5a);
        } else {
            la = grow(r.istats[1], la);
            r.a.resize(static_cast<std::size_t>(la), -7.25);
        }
        mfed(r.a.data(), &la, r.iw.data(), &liw, resume.data());
        mfud(&n, &ne, jcn.data(), r.a.data(), &la, r.iw.data(), &liw, keep.data(), CNTL, ICNTL, iwork.data(),
             r.rstats.data(), r.istats.data(), resume.data());
        ++count;
    }
    r.la = la;
    r.liw = liw;
    if (stops) *stops = count;
    return r;
}

// L D L' rebuilt from the factors, dense n x n (column-major) in the
// variables' own numbering.  Also checks the records' internal consistency
// (every variable pivoted at most once, block rows not yet eliminated,
// lengths adding up to iw(1)-1 and iw(2)); `error` describes the first fault.
struct Decoded {
    std::vector<double> ldl;
    std::vector<double> L, D;  // the factors themselves, dense n x n
    std::vector<int> pivoted;  // 1 for eliminated variables
    std::string error;
};

// The inverse of the symmetric 2x2 [a11 a21; a21 a22]: (11, 21, 22) entries.
inline std::vector<double> inverse2(double a11, double a21, double a22) {
    double det = a11 * a22 - a21 * a21;
    return {a22 / det, -a21 / det, a11 / det};
}

// The walk of decode over the factor arrays: read positions in a and iw
// (1-based), the dense L and D being filled and the first fault found.
struct BlockReader {
    int n;
    const std::vector<double>& a;
    const std::vector<mfint>& iw;
    Decoded& out;
    std::vector<double> L, D;
    mfint apos = 1, ipos = 4, tail;  // next real, next record, next 2x2 off-diagonal

    BlockReader(int order, const std::vector<double>& reals, const std::vector<mfint>& ints, Decoded& o)
        : n(order), a(reals), iw(ints), out(o), L(static_cast<std::size_t>(order) * order, 0.0),
          D(static_cast<std::size_t>(order) * order, 0.0), tail(IW(1)) {
        for (int i = 0; i < n; ++i) L[i + i * n] = 1.0;
        out.pivoted.assign(n + 1, 0);
    }
    double A(mfint i) const { return a.at(static_cast<std::size_t>(i - 1)); }
    mfint IW(mfint i) const { return iw.at(static_cast<std::size_t>(i - 1)); }
    double nextReal() { return A(apos++); }
    void Lset(int r, int c, double v) { L[(r - 1) + static_cast<std::size_t>(c - 1) * n] = v; }
    void Dset(int r, int c, double v) {
        D[(r - 1) + static_cast<std::size_t>(c - 1) * n] = v;
        D[(c - 1) + static_cast<std::size_t>(r - 1) * n] = v;
    }
    // v is eliminated here (once only); v is a row still uneliminated.
    void pivot(int v) {
        if (v < 1 || v > n) out.error = "index out of range";
        else if (out.pivoted[v]) out.error = "variable pivoted twice";
        else out.pivoted[v] = 1;
    }
    void other(int v) {
        if (v < 1 || v > n) out.error = "index out of range";
        else if (out.pivoted[v]) out.error = "row of an eliminated variable";
    }
    // D's inverse 2x2 pivot [d11 off; off d22] at variables (r, c).
    void set2x2(int r, int c, double d11, double off, double d22) {
        auto d = inverse2(d11, off, d22);
        Dset(r, r, d[0]);
        Dset(c, r, d[1]);
        Dset(c, c, d[2]);
    }
};

// A full block of m variables, p of them pivots: the triangle (diagonal
// and multipliers), 1x1 and 2x2 pivots of D, then the rectangle.
inline void decodeFullBlock(BlockReader& R, mfint m, mfint p) {
    std::vector<int> v(m);
    std::vector<bool> neg(m);
    for (mfint t = 0; t < m; ++t) {
        mfint x = R.IW(R.ipos + 2 + t);
        v[t] = static_cast<int>(std::abs(x));
        neg[t] = x < 0;
    }
    for (mfint t = 0; t < p; ++t) R.pivot(v[t]);
    for (mfint t = p; t < m; ++t) R.other(v[t]);
    if (!R.out.error.empty()) return;
    std::vector<double> dg(p);
    for (mfint c = 0; c < p; ++c)
        for (mfint r = c; r < p; ++r) {
            double x = R.nextReal();
            if (r == c) dg[c] = x;
            else R.Lset(v[r], v[c], x);
        }
    for (mfint c = 0; c < p;) {
        if (neg[c]) {
            if (c + 1 >= p || !neg[c + 1]) { R.out.error = "unpaired 2x2 index"; break; }
            double off = R.A(R.tail++);
            R.Lset(v[c + 1], v[c], 0.0);
            R.set2x2(v[c], v[c + 1], dg[c], off, dg[c + 1]);
            c += 2;
        } else {
            R.Dset(v[c], v[c], 1.0 / dg[c]);
            c += 1;
        }
    }
    for (mfint c = 0; c < p; ++c)
        for (mfint r = p; r < m; ++r) R.Lset(v[r], v[c], -R.nextReal());
    R.ipos += 2 + m;
}

// A tile (p2 > 0) or oxo (p2 < 0) block of m variables, |p2| of them
// pivots in h pairs: the square of multipliers and couplings, the tile's
// coupling triangle, D's diagonals, then the two rectangles.
inline void decodeStructuredBlock(BlockReader& R, mfint m, mfint p2) {
    const bool oxo = p2 < 0;
    const mfint r2 = std::abs(p2), h = r2 / 2, num3 = R.IW(R.ipos + 2), num1 = oxo ? R.IW(R.ipos + 3) : 0;
    const mfint list = R.ipos + (oxo ? 4 : 3), k = m - r2;
    std::vector<int> v(m);
    for (mfint t = 0; t < m; ++t) {
        mfint x = R.IW(list + t);
        if (t < r2 && x >= 0) R.out.error = "structured pivot not negated";
        v[t] = static_cast<int>(std::abs(x));
    }
    for (mfint t = 0; t < r2; ++t) R.pivot(v[t]);
    for (mfint t = r2; t < m; ++t) R.other(v[t]);
    if (!R.out.error.empty()) return;
    auto P = [&](mfint i) { return v[i - 1]; };
    auto Q = [&](mfint i) { return v[h + i - 1]; };
    auto O = [&](mfint j) { return v[r2 + j - 1]; };
    std::vector<double> off(h + 1), d1(h + 1), d2(h + 1);
    for (mfint i = 1; i <= h; ++i)
        for (mfint j = 1; j <= h; ++j) {
            double x = R.nextReal();
            if (j == i) off[i] = x;
            else if (j < i) R.Lset(P(i), P(j), x);
            else R.Lset(Q(j), Q(i), x);
        }
    if (!oxo)
        for (mfint c = 1; c <= h; ++c)
            for (mfint r = c + 1; r <= h; ++r) R.Lset(Q(r), P(c), -R.nextReal());
    for (mfint i = 1; i <= h; ++i) d1[i] = R.nextReal();
    for (mfint i = 1; i <= h; ++i) d2[i] = R.nextReal();
    for (mfint i = 1; i <= h; ++i)
        for (mfint j = num1 + 1; j <= k; ++j) R.Lset(O(j), P(i), -R.nextReal());
    for (mfint i = 1; i <= h; ++i)
        for (mfint j = 1; j <= k - num3; ++j) R.Lset(O(j), Q(i), -R.nextReal());
    for (mfint i = 1; i <= h; ++i) R.set2x2(P(i), Q(i), d1[i], off[i], d2[i]);
    R.ipos = list + m;
}

// L D L' of dense n x n factors (column-major), skipping zero entries.
inline std::vector<double> ldlOf(const std::vector<double>& L, const std::vector<double>& D, int n) {
    std::vector<double> LD(static_cast<std::size_t>(n) * n, 0.0), ldl(static_cast<std::size_t>(n) * n, 0.0);
    for (int j = 0; j < n; ++j)
        for (int k = 0; k < n; ++k) {
            double d = D[k + static_cast<std::size_t>(j) * n];
            if (d == 0) continue;
            for (int i = 0; i < n; ++i) LD[i + static_cast<std::size_t>(j) * n] += L[i + static_cast<std::size_t>(k) * n] * d;
        }
    for (int j = 0; j < n; ++j)
        for (int k = 0; k < n; ++k) {
            double l = L[j + static_cast<std::size_t>(k) * n];
            if (l == 0) continue;
            for (int i = 0; i < n; ++i) ldl[i + static_cast<std::size_t>(j) * n] += LD[i + static_cast<std::size_t>(k) * n] * l;
        }
    return ldl;
}

// Decodes the factor arrays (a, iw) of order n into a Decoded.
inline Decoded decode(int n, const std::vector<double>& a, const std::vector<mfint>& iw) {
    Decoded out;
    BlockReader R(n, a, iw, out);
    const mfint nblk = R.IW(3);
    for (mfint b = 1; b <= nblk && out.error.empty(); ++b) {
        mfint m = R.IW(R.ipos), p = R.IW(R.ipos + 1);
        if (m > 0) decodeFullBlock(R, m, p);
        else decodeStructuredBlock(R, -m, p);
    }
    if (out.error.empty()) {
        if (R.apos != R.IW(1)) out.error = "block lengths do not add up to iw(1)-1";
        else if (R.tail - 1 != R.IW(2)) out.error = "iw(2) does not match the 2x2 pivots";
    }
    out.L = R.L;
    out.D = R.D;
    out.ldl = ldlOf(R.L, R.D, n);
    return out;
}

// Dense symmetric matrix of the entries (both triangles).
inline std::vector<double> denseOf(int n, const std::vector<Entry>& e) {
    std::vector<double> d(static_cast<std::size_t>(n) * n, 0.0);
    for (auto& x : e) {
        d[(x.i - 1) + static_cast<std::size_t>(x.j - 1) * n] += x.v;
        if (x.i != x.j) d[(x.j - 1) + static_cast<std::size_t>(x.i - 1) * n] += x.v;
    }
    return d;
}

// Eigenvalues of a dense symmetric matrix by cyclic Jacobi rotations.
inline std::vector<double> eigenvalues(int n, std::vector<double> a) {
    auto at = [&](int i, int j) -> double& { return a[i + static_cast<std::size_t>(j) * n]; };
    for (int sweep = 0; sweep < 100; ++sweep) {
        double off = 0;
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j)
                if (i != j) off += at(i, j) * at(i, j);
        if (off < 1e-30) break;
        for (int p = 0; p < n; ++p)
            for (int q = p + 1; q < n; ++q) {
                if (at(p, q) == 0) continue;
                double theta = (at(q, q) - at(p, p)) / (2 * at(p, q));
                double t = (theta >= 0 ? 1 : -1) / (std::fabs(theta) + std::sqrt(theta * theta + 1));
                double c = 1 / std::sqrt(t * t + 1), s = t * c;
                for (int k = 0; k < n; ++k) {
                    double akp = at(k, p), akq = at(k, q);
                    at(k, p) = c * akp - s * akq;
                    at(k, q) = s * akp + c * akq;
                }
                for (int k = 0; k < n; ++k) {
                    double apk = at(p, k), aqk = at(q, k);
                    at(p, k) = c * apk - s * aqk;
                    at(q, k) = s * apk + c * aqk;
                }
            }
    }
    std::vector<double> ev(n);
    for (int i = 0; i < n; ++i) ev[i] = at(i, i);
    return ev;
}

// Eigenvalues below -eps: the negative inertia of a dense reference.
inline int negatives(const std::vector<double>& ev, double eps) {
    int c = 0;
    for (double x : ev)
        if (x < -eps) ++c;
    return c;
}

}  // namespace ldltest

#endif
