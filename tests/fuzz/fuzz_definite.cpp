// fuzz_definite.cpp: ldlfuzz problems and the cases of the definite chain
// (permfill, structplan, numfactor, lsweep, ltsweep) with their references.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "fuzz.h"

namespace ldlfuzz {

// ---- Problems -----------------------------------------------------------

// Symmetric matrix, both triangles; definite: diagonally dominant positive
// diagonal; indefinite: dominant diagonal of random signs, or a KKT matrix
// with a zero block.
ldltest::Csc problemMatrix(Rng& g, bool indefinite) {
    // The reference loops below are dense and cost up to about n cubed steps, which orders up to
    // 22 keep cheap; 4% of the cases take the degenerate orders 0 and 1.
    const int n = chance(g, 0.04) ? pick(g, 0, 1) : pick(g, 2, 22);
    const double density = 0.05 + 0.4 * unit(g);
    ldltest::Csc a = ldltest::randomSymmetric(n, density, static_cast<unsigned>(g()), 1.0);
    if (!indefinite) return a;
    if (n >= 4 && chance(g, 0.4)) {
        // [H B'; B 0]: H dominant positive, B = [I, random] (full row rank).
        const int c = pick(g, 1, n / 2);
        // c is at most n / 2, so h >= c and every row of B finds a column for its identity entry:
        // n = 5 gives c = 1 or 2 and h = 4 or 3.
        const int h = n - c;
        std::vector<int> r, cc;
        std::vector<double> v;
        ldltest::Csc H = ldltest::randomSymmetric(h, density, static_cast<unsigned>(g()), 2.0);
        for (int j = 0; j < h; ++j)
            for (int q = H.colptr[j]; q < H.colptr[j + 1]; ++q) {
                r.push_back(H.rowind[q]); cc.push_back(j); v.push_back(H.values[q]);
            }
        for (int i = 0; i < c; ++i)
            for (int j = 0; j < h; ++j) {
                // Row i of B gets its 1 at column i; another entry is nonzero with probability
                // 0.2, drawn from -0.5 up to 0.5. Zeros are skipped, so none is stored explicitly.
                double x = j == i ? 1.0 : (chance(g, 0.2) ? unit(g) - 0.5 : 0.0);
                if (x == 0.0) continue;
                // Each entry of B is pushed with its mirror image, which keeps both triangles
                // present. No triplet is pushed for the last c rows and columns against each
                // other, and that is the zero block.
                r.push_back(h + i); cc.push_back(j); v.push_back(x);
                r.push_back(j); cc.push_back(h + i); v.push_back(x);
            }
        return ldltest::fromTriplets(n, n, r, cc, v);
    }
    // Negates the diagonal in the odd 0-based columns, so for n = 4 the signs run +, -, +, -.
    // Magnitudes do not change, and so neither does the dominance.
    for (int j = 0; j < n; ++j)
        for (int q = a.colptr[j]; q < a.colptr[j + 1]; ++q)
            if (a.rowind[q] == j && (j % 2 == 1)) a.values[q] = -a.values[q];
    return a;
}

// Dense copy (column-major) of a sound sparse value; repeated entries add.
std::vector<double> denseOf(const Val& x) {
    std::vector<double> d(static_cast<std::size_t>(x.m) * x.n, 0.0);
    // The starts and rows are used as indices without a test, hence the need for a sound value.
    // Entry (r, j) lands at j * m + r: with m = 4, row 1 of column 2 is slot 9.
    for (int j = 0; j < x.n; ++j)
        for (int q = x.jc[j]; q < x.jc[j + 1]; ++q) d[static_cast<std::size_t>(j) * x.m + x.ir[q]] += x.v[q];
    return d;
}

// Converts index values held as doubles; the callers pass shift = -1 to turn 1-based permutations
// into 0-based ones. The cast truncates, so the values must already be whole numbers in int range.
static std::vector<int> asInts(const std::vector<double>& v, int shift) {
    std::vector<int> out;
    for (double x : v) out.push_back(static_cast<int>(x) + shift);
    return out;
}

double maxAbs(const std::vector<double>& v) {
    double m = 0;
    for (double x : v) m = std::max(m, std::fabs(x));
    return m;
}

// Dense n x n of a sparse factor value with unit diagonal.
static std::vector<double> unitLower(const Val& L) {
    std::vector<double> d = denseOf(L);
    // The diagonal becomes 1 whatever the sparse value stores there. Entries above it are not
    // cleared; the callers read the lower triangle only.
    for (int i = 0; i < L.n; ++i) d[static_cast<std::size_t>(i) * L.n + i] = 1.0;
    return d;
}

// The symbolic Cholesky pattern of B (dense bool, n x n, symmetric) by
// elimination, lower triangle with the diagonal, column by column.
static std::vector<std::vector<int>> symbolic(std::vector<char> M, int n) {
    // A full diagonal makes each column's list start with its own row, even where the matrix
    // stores no diagonal entry.
    for (int i = 0; i < n; ++i) M[static_cast<std::size_t>(i) * n + i] = 1;
    // Eliminating k couples every pair of later rows present in column k: rows 2 and 3 in column 0
    // create entry (3, 2). Increasing k is essential, since later columns must see the fill made
    // by earlier ones. M is a copy, so the caller's pattern is untouched.
    for (int k = 0; k < n; ++k)
        for (int i = k + 1; i < n; ++i)
            if (M[static_cast<std::size_t>(k) * n + i])
                for (int j = k + 1; j <= i; ++j)
                    if (M[static_cast<std::size_t>(k) * n + j]) {
                        M[static_cast<std::size_t>(j) * n + i] = 1;
                        M[static_cast<std::size_t>(i) * n + j] = 1;
                    }
    std::vector<std::vector<int>> cols(static_cast<std::size_t>(n));
    // Rows are visited in increasing order, so each list comes out sorted and can be compared
    // directly with a sorted column.
    for (int j = 0; j < n; ++j)
        for (int i = j; i < n; ++i)
            if (M[static_cast<std::size_t>(j) * n + i]) cols[j].push_back(i);
    return cols;
}

// With exactly n values, all whole, in 1..n and without repeats, each number must occur once: {2,
// 2, 1} fails at the second 2. An empty vector passes for n = 0.
static bool isPerm(const std::vector<double>& p, int n) {
    if (static_cast<int>(p.size()) != n) return false;
    std::vector<char> seen(static_cast<std::size_t>(n), 0);
    for (double x : p) {
        // The whole-number and range tests come first because the value is then cast and used as
        // an index into seen.
        if (x != std::floor(x) || x < 1 || x > n || seen[static_cast<int>(x) - 1]) return false;
        seen[static_cast<int>(x) - 1] = 1;
    }
    return true;
}

// The tests build on one another: the length of jc is known before jc is read, and once the starts
// are known not to decrease, bounding the last one bounds them all. Only then are the rows read.
bool soundSparse(const Val& x) {
    if (x.kind != Val::Sparse || static_cast<int>(x.jc.size()) != x.n + 1 || x.jc[0] != 0) return false;
    for (int j = 0; j < x.n; ++j)
        if (x.jc[j + 1] < x.jc[j]) return false;
    if (x.jc[x.n] > x.nzmax || x.jc[x.n] > static_cast<int>(x.ir.size())) return false;
    for (int k = 0; k < x.jc[x.n]; ++k)
        if (x.ir[k] < 0 || x.ir[k] >= x.m) return false;
    return true;
}

void casePermfill(Runner& R) {
    std::vector<Val> args = {fromCsc(problemMatrix(R.g, false))};
    std::vector<bool> touched(1, false);
    // The count is drawn once, before the first mutation. In about 15% of the cases it is 0 and
    // the module sees the matrix unchanged.
    for (int k = R.mutations_count(); k > 0; --k) R.mutate(args, {0}, touched, 1.0);
    CallResult r = R.call("permfill", 1, args);
    // A refusal is a legitimate end for a mutated argument and leaves the outcome as Refused.
    if (!r.ok) return;
    R.out.kind = Outcome::Checked;
    if (!isPerm(r.outputs[0].values(), args[0].n)) R.finding("permfill returned no permutation");
}

void caseStructplan(Runner& R) {
    ldltest::Csc X = problemMatrix(R.g, false);
    CallResult p = R.call("permfill", 1, {fromCsc(X)});
    // permfill gets the matrix before any mutation, so here a refusal is itself a finding.
    if (!p.ok) return R.finding("permfill refused a valid matrix: " + p.error);
    std::vector<Val> args = {fromCsc(X), fromArray(p.outputs[0])};
    std::vector<bool> touched(2, false);
    for (int k = R.mutations_count(); k > 0; --k) R.mutate(args, {0, 1}, touched, X.n);
    CallResult r = R.call("structplan", 2, args);
    if (!r.ok) return;
    R.out.kind = Outcome::Checked;
    if (r.outputs[1].scalarValue() != 0) return R.finding("structplan status " + std::to_string(r.outputs[1].scalarValue()));
    const int n = args[0].n;
    const Array& rec = r.outputs[0];
    std::vector<double> q = rec.field("perm").values();
    if (!isPerm(q, n)) return R.finding("structplan: refined perm is no permutation");
    // The factor pattern of X(q, q) by dense elimination.
    std::vector<char> M(static_cast<std::size_t>(n) * n, 0);
    std::vector<int> inv(static_cast<std::size_t>(n));
    // inv maps an original index to its position in the refined order: q = {3, 1, 2} gives inv =
    // {1, 2, 0}.
    for (int i = 0; i < n; ++i) inv[static_cast<int>(q[i]) - 1] = i;
    const Val& x = args[0];
    // Every stored entry counts, whatever its value, because the comparison is about structure and
    // not numbers.
    for (int j = 0; j < n; ++j)
        for (int t = x.jc[j]; t < x.jc[j + 1]; ++t) M[static_cast<std::size_t>(inv[j]) * n + inv[x.ir[t]]] = 1;
    std::vector<std::vector<int>> want = symbolic(M, n);
    std::vector<int> jc = rec.field("L").jc(), ir = rec.field("L").ir();
    for (int j = 0; j < n; ++j) {
        std::vector<int> got(ir.begin() + jc[j], ir.begin() + jc[j + 1]);
        // The order of rows within a column is not judged, only the set; a repeated row still
        // shows up as a difference, since the reference lists hold none.
        std::sort(got.begin(), got.end());
        if (got != want[j]) return R.finding("structplan: factor pattern differs from elimination at column " + std::to_string(j));
    }
}

// A factor record (symbolic, tmpsiz generous) and the numeric factor for a
// definite matrix.  False when the chain itself fails.
static bool definiteChain(Runner& R, const ldltest::Csc& P, Val& record, Val& factor) {
    // The chain runs on unmutated input, so each refusal is recorded as a finding before false is
    // returned.
    CallResult p = R.call("permfill", 1, {fromCsc(P)});
    if (!p.ok) return R.finding("permfill refused: " + p.error), false;
    CallResult s = R.call("structplan", 2, {fromCsc(P), fromArray(p.outputs[0])});
    if (!s.ok) return R.finding("structplan refused: " + s.error), false;
    Array rec = s.outputs[0].clone();
    // Room for a full lower triangle plus one: n = 22 gives 22 * 23 / 2 + 1 = 254.
    rec.setField("tmpsiz", Array::scalar(static_cast<double>(P.n) * (P.n + 1) / 2 + 1));
    CallResult nf = R.call("numfactor", 2, {fromArray(rec), fromCsc(P)});
    if (!nf.ok) return R.finding("numfactor refused its own record: " + nf.error), false;
    record = fromArray(rec);
    // factor is the same record with its field L replaced by the numeric factor. caseNumfactor
    // starts from record, caseSweep from factor.
    Array f = rec.clone();
    f.setField("L", nf.outputs[0]);
    factor = fromArray(f);
    return true;
}

void caseNumfactor(Runner& R) {
    ldltest::Csc P = problemMatrix(R.g, false);
    Val record, factor;
    if (!definiteChain(R, P, record, factor)) return;
    const int n = P.n;
    Val pars;
    pars.kind = Val::Struct;
    pars.m = pars.n = 1;
    pars.elems.resize(1);
    // Each option is present with probability 0.5, so the structure may have no fields at all.
    // names and elems[0] must grow together, as a value belongs to the name at the same index.
    for (const char* f : {"canceltol", "maxu", "abstol", "delay"})
        if (chance(R.g, 0.5)) {
            pars.names.push_back(f);
            pars.elems[0].push_back(scalar(std::string(f) == "maxu" ? 1e5 : (std::string(f) == "delay" ? 0 : 1e-15)));
        }
    std::vector<double> absd(static_cast<std::size_t>(n));
    for (int j = 0; j < n; ++j)
        for (int q = P.colptr[j]; q < P.colptr[j + 1]; ++q)
            if (P.rowind[q] == j) absd[j] = std::fabs(P.values[q]);
    std::vector<Val> args = {record, fromCsc(P), pars, column(absd)};
    // The record and the matrix are always passed; shortening the list drops absd first, then
    // pars.
    const int nargs = pick(R.g, 2, 4);
    args.resize(static_cast<std::size_t>(nargs));
    std::vector<bool> touched(args.size(), false);
    std::vector<int> which;
    for (int a = 0; a < nargs; ++a) which.push_back(a);
    for (int k = R.mutations_count(); k > 0; --k) R.mutate(args, which, touched, n);
    CallResult r = R.call("numfactor", 4, args);
    if (!r.ok) return;
    R.out.kind = Outcome::Accepted;
    // Reference: L*D*L' = P(perm, perm) (+ the raised amounts), checked
    // when no pivot was skipped.
    if (r.outputs[2].jc().back() != 0) return;
    Val* pv = field(args[0], "perm");
    std::vector<int> perm = asInts(pv->v, -1);
    std::vector<double> Pd = denseOf(args[1]);
    std::vector<double> L = unitLower(fromArray(r.outputs[0]));
    std::vector<double> d = r.outputs[1].values();
    std::vector<int> rjc = r.outputs[3].jc(), rir = r.outputs[3].ir();
    std::vector<double> raise = r.outputs[3].values();
    std::vector<double> add(static_cast<std::size_t>(n), 0.0);
    // The raised amounts are indexed by pivot position, not by original row: add[i] joins the
    // diagonal entry (i, i) of the permuted matrix below.
    for (std::size_t k = 0; k < rir.size(); ++k) add[rir[k]] = raise[k];
    double err = 0, scale = maxAbs(Pd) + maxAbs(add);
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            double s = 0;
            // L is lower triangular, so only columns k up to min(i, j) contribute to entry (i, j)
            // of L*D*L'.
            for (int k = 0; k <= std::min(i, j); ++k)
                s += L[static_cast<std::size_t>(k) * n + i] * d[k] * L[static_cast<std::size_t>(k) * n + j];
            double want = Pd[static_cast<std::size_t>(perm[j]) * n + perm[i]] + (i == j ? add[i] : 0.0);
            err = std::max(err, std::fabs(s - want));
        }
    R.out.kind = Outcome::Checked;
    // The tolerance is relative to the largest entries of P and of the raised amounts, but never
    // below 1e-10: a scale of 50 allows 5e-9.
    if (!(err <= 1e-10 * std::max(scale, 1.0)))
        R.finding("numfactor: L*D*L' differs from P(perm,perm) by " + std::to_string(err));
}

void caseSweep(Runner& R, bool forward) {
    ldltest::Csc P = problemMatrix(R.g, false);
    Val record, factor;
    if (!definiteChain(R, P, record, factor)) return;
    const int n = P.n;
    // m = 0 exercises a right-hand side without columns.
    const int m = pick(R.g, 0, 3);
    const bool sparse = chance(R.g, 0.4);
    std::vector<double> bv(static_cast<std::size_t>(n) * m);
    for (double& x : bv) x = chance(R.g, sparse ? 0.3 : 1.0) ? unit(R.g) - 0.5 : 0.0;
    std::vector<Val> args;
    if (sparse) {
        std::vector<int> r, c, yr, yc;
        std::vector<double> v;
        for (int j = 0; j < m; ++j)
            for (int i = 0; i < n; ++i) {
                if (bv[static_cast<std::size_t>(j) * n + i] != 0.0) {
                    r.push_back(i); c.push_back(j); v.push_back(bv[static_cast<std::size_t>(j) * n + i]);
                }
                yr.push_back(i); yc.push_back(j);  // every row: the closed reach of any b
            }
        args = {factor, fromCsc(ldltest::fromTriplets(n, m, r, c, v)), fromCsc(ldltest::fromTriplets(n, m, yr, yc, {}))};
    } else {
        args = {factor, dense(n, m, bv)};
    }
    std::vector<bool> touched(args.size(), false);
    std::vector<int> which;
    for (std::size_t a = 0; a < args.size(); ++a) which.push_back(static_cast<int>(a));
    for (int k = R.mutations_count(); k > 0; --k) R.mutate(args, which, touched, n);
    const char* name = forward ? "lsweep" : "ltsweep";
    CallResult r = R.call(name, 1, args);
    if (!r.ok) return;
    R.out.kind = Outcome::Accepted;
    if (sparse && touched[2]) return;  // the pattern of y is the caller's promise
    // Reference by dense substitution with the record as passed.
    const Val& rec = args[0];
    Val L = *field(const_cast<Val&>(rec), "L");
    std::vector<int> perm = asInts(field(const_cast<Val&>(rec), "perm")->v, -1);
    const Val& b = args[1];
    // The sizes come from the arguments as passed, since a mutation may have changed them.
    const int nn = L.n, mm = b.n;
    std::vector<double> Ld = unitLower(L);
    std::vector<double> B = b.kind == Val::Sparse ? denseOf(b) : b.v;
    std::vector<double> got = r.outputs[0].full();
    double err = 0, scale = 1.0;
    for (int k = 0; k < mm; ++k) {
        std::vector<double> z(static_cast<std::size_t>(nn));
        if (forward) {
            // Forward: solves L*z = b(perm) from the top, as z[i] needs all earlier z. The unit
            // diagonal leaves nothing to divide by.
            for (int i = 0; i < nn; ++i) {
                const double bi = sparse ? B[static_cast<std::size_t>(k) * nn + perm[i]]
                                         : B[static_cast<std::size_t>(k) * nn + perm[i]];
                double s = bi;
                for (int j = 0; j < i; ++j) s -= Ld[static_cast<std::size_t>(j) * nn + i] * z[j];
                z[i] = s;
            }
        } else {
            // Backward: solves L'*z = b from the last row up. Ld[i * nn + j] is L(j, i), so column
            // i of L serves as row i of L'.
            for (int i = nn - 1; i >= 0; --i) {
                double s = B[static_cast<std::size_t>(k) * nn + i];
                for (int j = i + 1; j < nn; ++j) s -= Ld[static_cast<std::size_t>(i) * nn + j] * z[j];
                z[i] = s;
            }
        }
        for (int i = 0; i < nn; ++i) {
            const double want = z[i];
            // The dense backward sweep returns its result in the original order, so z[i] is
            // compared with row perm[i]: for perm = {2, 0, 1}, z[0] belongs to row 2. The other
            // sweeps are compared position by position.
            const int row = (!forward && !sparse) ? perm[i] : i;
            scale = std::max(scale, std::fabs(want));
            err = std::max(err, std::fabs(got[static_cast<std::size_t>(k) * nn + row] - want));
        }
    }
    R.out.kind = Outcome::Checked;
    // scale starts at 1 and grows with the largest reference entry, so a solution reaching 200 may
    // be off by 2e-7.
    if (!(err <= 1e-9 * scale)) R.finding(std::string(name) + ": solution differs from dense substitution by " + std::to_string(err));
}

}  // namespace ldlfuzz
