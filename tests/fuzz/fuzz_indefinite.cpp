// fuzz_indefinite.cpp: ldlfuzz cases of the indefinite chain (ldlanalyse,
// ldlnumeric, ldlsubst), checked by the residual of the solve.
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

// Scaled residual of the indefinite solve of A x = b (A a sound sparse
// value, both triangles, repeated entries summed as the analysis does).
static double scaledResidual(const Val& A, const std::vector<double>& x, const std::vector<double>& b) {
    const int n = A.n;
    std::vector<double> r = b;
    double anorm = 0;
    std::vector<double> rowsum(static_cast<std::size_t>(n), 0.0);
    // Each stored lower entry also stands for its mirror, so off the diagonal it updates two rows
    // of r and rowsum, on the diagonal one. With A = [2 1; 1 3], x = (1, 1) and b = (3, 4), r ends
    // at (0, 0) and rowsum at (3, 4).
    for (int j = 0; j < n; ++j)
        for (int q = A.jc[j]; q < A.jc[j + 1]; ++q) {
            const int i = A.ir[q];
            if (i < j) continue;  // the lower triangle holds the matrix
            r[i] -= A.v[q] * x[j];
            rowsum[i] += std::fabs(A.v[q]);
            if (i != j) {
                r[j] -= A.v[q] * x[i];
                rowsum[j] += std::fabs(A.v[q]);
            }
        }
    anorm = maxAbs(rowsum);
    return maxAbs(r) / (anorm * maxAbs(x) + maxAbs(b) + 1e-300);
}

// Factorize A with the record, solve, check; "" when fine or not checkable.
static void solveAndCheck(Runner& R, const Val& A, const CallResult& nf, const std::string& who) {
    const int n = A.n;
    // Only status 0 in the third output goes on to a solve. An early return here leaves the
    // outcome as the caller set it, so the case still counts as accepted.
    if (nf.outputs.size() < 3 || nf.outputs[2].scalarValue() != 0 || n == 0) return;
    for (int k = 0; k < A.jc[n]; ++k)
        if (!std::isfinite(A.v[k])) return;  // NaN or Inf in A: no finite solution to compare
    std::vector<double> b(static_cast<std::size_t>(n));
    for (double& x : b) x = unit(R.g) - 0.5;
    CallResult x = R.call("ldlsubst", 1, {fromArray(nf.outputs[0]), fromArray(nf.outputs[1]), column(b)});
    // The factors come straight from an accepted ldlnumeric call with status 0, so a refusal here
    // is a finding and not an ordinary refusal.
    if (!x.ok) return R.finding(who + ": ldlsubst refused the factors: " + x.error);
    R.out.kind = Outcome::Checked;
    const double res = scaledResidual(A, x.outputs[0].values(), b);
    // The negated comparison also holds when res is NaN, as Inf / Inf gives, which a plain res >=
    // 1e-9 would let through.
    if (!(res < 1e-9)) R.finding(who + ": scaled residual " + std::to_string(res));
}

// Values in elems[0] pair with names by position, so both lists must keep the same order. Outputs
// 0 and 1 of the analysis are read, so call it only after an.ok.
static Val lsymbOf(const CallResult& an, double la, double liw) {
    Val s;
    s.kind = Val::Struct;
    s.m = s.n = 1;
    s.names = {"keep", "Jcn", "La", "Liw"};
    s.elems = {{fromArray(an.outputs[0]), fromArray(an.outputs[1]), scalar(la), scalar(liw)}};
    return s;
}

void caseAnalyse(Runner& R) {
    ldltest::Csc A = problemMatrix(R.g, true);
    const int lower = static_cast<int>(ldltest::lowerCount(A));
    std::vector<Val> args = {scalar(lower + (chance(R.g, 0.2) ? std::min(pick(R.g, 1, 3), A.n * (A.n + 1) / 2) : 0)), fromCsc(A),
                             dense(1, 7, {6, 6, 1, 0, 5, 5, 4})};
    // Half the cases drop the optional last argument. This comes before touched and which are
    // sized, since both must match the final argument count.
    if (chance(R.g, 0.5)) args.pop_back();
    std::vector<bool> touched(args.size(), false);
    std::vector<int> which;
    for (std::size_t a = 0; a < args.size(); ++a) which.push_back(static_cast<int>(a));
    for (int k = R.mutations_count(); k > 0; --k) R.mutate(args, which, touched, lower);
    CallResult an = R.call("ldlanalyse", 4, args);
    if (!an.ok) return;
    R.out.kind = Outcome::Accepted;
    const double st = an.outputs[2].scalarValue();
    if (st < 0 || st >= 4) return;  // errors and structural singularity come back as statuses
    // The mutations may have left args[1] dense or with broken column starts. The test must come
    // before jc.back() and the residual loop, which index it without further checks.
    if (!soundSparse(args[1])) return R.finding("ldlanalyse accepted a corrupt A");
    // The sizes are taken from the matrix rather than from the analysis. With 5 entries and n = 3
    // this gives 4 * 15 * 13 = 780, and an empty matrix still gets 400.
    const double big = 4.0 * (args[1].jc.back() + 10) * (args[1].n + 10);
    CallResult nf = R.call("ldlnumeric", 3, {args[1], lsymbOf(an, big, big)});
    if (!nf.ok) return R.finding("ldlnumeric refused the analysis of its A: " + nf.error);
    solveAndCheck(R, args[1], nf, "ldlanalyse chain");
}

void caseNumeric(Runner& R) {
    ldltest::Csc A = problemMatrix(R.g, true);
    const int lower = static_cast<int>(ldltest::lowerCount(A));
    // A surplus of pairs (status 1) within the n(n+1)/2 the analysis allows.
    const int surplus = chance(R.g, 0.2) ? std::min(2, A.n * (A.n + 1) / 2) : 0;
    CallResult an = R.call("ldlanalyse", 4, {scalar(lower + surplus), fromCsc(A)});
    // These arguments were not mutated, so a refusal is a finding. Mutations start only with the
    // arguments of ldlnumeric below.
    if (!an.ok) return R.finding("ldlanalyse refused: " + an.error);
    if (an.outputs[2].scalarValue() < 0 || an.outputs[2].scalarValue() >= 4) return;
    const std::vector<double> det = an.outputs[3].values();
    // The sizes reported by the analysis are used for status 0. Otherwise twice the pair count
    // stands in: 10 lower entries with a surplus of 2 give 24.
    const double la = det.size() >= 2 && an.outputs[2].scalarValue() == 0 ? det[0] : 2.0 * (lower + surplus);
    const double liw = det.size() >= 2 && an.outputs[2].scalarValue() == 0 ? det[1] : 2.0 * (lower + surplus);
    std::vector<Val> args = {fromCsc(A), lsymbOf(an, la, liw), dense(1, 2, {1e-5, 0}), dense(1, 7, {6, 6, 1, 0, 5, 5, 4})};
    args.resize(static_cast<std::size_t>(pick(R.g, 2, 4)));
    std::vector<bool> touched(args.size(), false);
    std::vector<int> which;
    for (std::size_t a = 0; a < args.size(); ++a) which.push_back(static_cast<int>(a));
    for (int k = R.mutations_count(); k > 0; --k) R.mutate(args, which, touched, lower);
    CallResult nf = R.call("ldlnumeric", 4, args);
    if (!nf.ok) return;
    R.out.kind = Outcome::Accepted;
    // A pivot threshold below the default turns the stability test off (or
    // nearly): the factors are then those of unstable elimination, not a
    // wrong answer.
    if (args.size() >= 3 && !(args[2].v.size() == 2 && args[2].v[0] >= 1e-5)) return;
    // The residual uses args[0], the matrix ldlnumeric was given, and not A, because a mutation
    // may have changed its values.
    solveAndCheck(R, args[0], nf, "ldlnumeric");
}

void caseSubst(Runner& R) {
    ldltest::Csc A = problemMatrix(R.g, true);
    const int lower = static_cast<int>(ldltest::lowerCount(A));
    CallResult an = R.call("ldlanalyse", 4, {scalar(lower), fromCsc(A)});
    if (!an.ok) return R.finding("ldlanalyse refused: " + an.error);
    if (an.outputs[2].scalarValue() != 0) return;
    const std::vector<double> det = an.outputs[3].values();
    // at() throws when the analysis reports fewer than two sizes, and nothing here catches it, so
    // the case would end abnormally instead of reading past the vector.
    CallResult nf = R.call("ldlnumeric", 3, {fromCsc(A), lsymbOf(an, det.at(0), det.at(1))});
    if (!nf.ok || nf.outputs[2].scalarValue() != 0) return;
    const int n = A.n;
    std::vector<double> b(static_cast<std::size_t>(n));
    for (double& x : b) x = unit(R.g) - 0.5;
    Val bv = column(b);
    if (chance(R.g, 0.3)) {
        ldltest::Csc s;
        s.m = n;
        s.n = 1;
        s.colptr = {0, n};
        for (int i = 0; i < n; ++i) { s.rowind.push_back(i); s.values.push_back(b[i]); }
        bv = fromCsc(s);
    }
    std::vector<Val> args = {fromArray(nf.outputs[0]), fromArray(nf.outputs[1]), bv, dense(7, 1, {6, 6, 1, 0, 5, 5, 4})};
    args.resize(static_cast<std::size_t>(pick(R.g, 3, 4)));
    std::vector<bool> touched(args.size(), false);
    std::vector<int> which;
    for (std::size_t a = 0; a < args.size(); ++a) which.push_back(static_cast<int>(a));
    for (int k = R.mutations_count(); k > 0; --k) R.mutate(args, which, touched, n);
    CallResult x = R.call("ldlsubst", 1, args);
    if (!x.ok) return;
    R.out.kind = Outcome::Accepted;
    // With the factors unchanged and b of the factored order, x solves A.
    if (touched[0] || touched[1]) return;
    // A mutated b is still checked, against the values that were passed. A dense b of any shape
    // will do if it has n values; a sparse one must be a single column.
    const Val& B = args[2];
    std::vector<double> bb = B.kind == Val::Sparse ? denseOf(B) : B.v;
    if (static_cast<int>(bb.size()) != n || (B.kind == Val::Sparse && B.n != 1)) return;
    R.out.kind = Outcome::Checked;
    const double res = scaledResidual(fromCsc(A), x.outputs[0].values(), bb);
    if (!(res < 1e-9)) R.finding("ldlsubst: scaled residual " + std::to_string(res));
}

}  // namespace ldlfuzz
