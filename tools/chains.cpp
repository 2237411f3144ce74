// chains.cpp: host-side drivers of the definite and indefinite chains: ModuleSet, the
// steps (order, analyse, factor, solve; analyseIndefinite, factorIndefinite, solveIndefinite,
// summarizeFactor), the whole runs (runDefinite, runIndefinite) and their helpers.
#include "chains.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <sstream>

#include "mfstats.h"

#if __has_include("blkldl.h")
#include "blkldl.h"
// With the header found, updateBufferLength asks tmpsizRequired for the exact length; without it
// the same function falls back to an upper estimate from the supernode shapes and reports exact as
// false.
#define LDLBOX_HAVE_TMPSIZ_REQUIRED 1
#else
#define LDLBOX_HAVE_TMPSIZ_REQUIRED 0
#endif

namespace ldlchain {

using ldlbox::Array;

// Names stand in the order runDefinite calls the modules; the last two are the forward and
// backward sweeps of solve.
const std::vector<std::string> kDefiniteModules = {"permfill", "structplan", "numfactor", "lsweep", "ltsweep"};
const std::vector<std::string> kIndefiniteModules = {"ldlanalyse", "ldlnumeric", "ldlsubst"};

// Seconds on a monotonic clock, so a change of the system time cannot make an interval negative.
// The origin is arbitrary: use differences between two calls.
double now() {
    using clock = std::chrono::steady_clock;
    return std::chrono::duration<double>(clock::now().time_since_epoch()).count();
}

// ---- modules --------------------------------------------------------------

bool ModuleSet::available(const std::string& name) const { return access(path(name).c_str(), R_OK) == 0; }

// Keeps the order of the names given. An empty result means the files are readable, not that they
// load; get finds that out.
std::vector<std::string> ModuleSet::missing(const std::vector<std::string>& names) const {
    std::vector<std::string> out;
    for (const auto& n : names)
        if (!available(n)) out.push_back(n);
    return out;
}

// Loads on first use and keeps the module in loaded_, so later calls get the same object. The
// returned reference belongs to loaded_; callers must not delete it.
const ldlbox::Module& ModuleSet::get(const std::string& name) {
    auto& m = loaded_[name];
    if (!m) {
        if (!available(name))
            throw ChainError("module '" + name + "' is not built yet (no file " + path(name) + ")");
        try {
            m.reset(new ldlbox::Module(path(name)));
        } catch (const std::exception& e) {
            // Drops the empty slot, so a later get starts afresh. The reference m dangles from
            // here on and must not be used.
            loaded_.erase(name);
            throw ChainError(e.what());
        }
    }
    return *m;
}

// Turns a failed module call into a ChainError prefixed with the module's name, so callers can
// index the outputs without testing a status flag.
std::vector<Array> ModuleSet::call(const std::string& name, int nlhs, const std::vector<Array>& args,
                                   double* seconds) {
    // Fetched before the clock starts, which keeps the cost of a first load out of the reported
    // time.
    const ldlbox::Module& m = get(name);
    double t0 = now();
    ldlbox::CallResult r = m.call(nlhs, args);
    double t1 = now();
    // Written before the failure check, so the caller has the time even when the call throws.
    if (seconds) *seconds = t1 - t0;
    if (!r.ok) throw ChainError(name + ": " + r.error);
    return r.outputs;
}

// ---- matrices -------------------------------------------------------------

Array toHost(const ldlmm::CscMatrix& a) { return Array::sparse(a.m, a.n, a.colptr, a.rowind, a.values); }

// Adds up stored entries column by column with zero-based indices. A symmetric matrix must
// therefore hold both triangles, and x needs at least a.n entries.
std::vector<double> multiply(const ldlmm::CscMatrix& a, const std::vector<double>& x) {
    std::vector<double> y(static_cast<std::size_t>(a.m), 0.0);
    for (int j = 0; j < a.n; ++j)
        for (int k = a.colptr[j]; k < a.colptr[j + 1]; ++k) y[a.rowind[k]] += a.values[k] * x[j];
    return y;
}

// Largest entry of |Ax - b| divided by (largest absolute column sum of A) * max|x| + max|b|. For A
// = [2], x = [1], b = [1] this is 1 / (2 * 1 + 1) = 1/3.
double scaledResidual(const ldlmm::CscMatrix& a, const std::vector<double>& x, const std::vector<double>& b) {
    std::vector<double> r = multiply(a, x);
    double rn = 0, an = 0, xn = 0, bn = 0;
    for (std::size_t i = 0; i < r.size(); ++i) rn = std::max(rn, std::fabs(r[i] - b[i]));
    for (int j = 0; j < a.n; ++j) {
        double s = 0;
        for (int k = a.colptr[j]; k < a.colptr[j + 1]; ++k) s += std::fabs(a.values[k]);
        an = std::max(an, s);
    }
    for (double v : x) xn = std::max(xn, std::fabs(v));
    for (double v : b) bn = std::max(bn, std::fabs(v));
    double den = an * xn + bn;
    if (!(rn == rn) || !(xn == xn)) return NAN;
    // The denominator is zero when b is zero and A or x is too; the plain residual is returned
    // then, which avoids 0/0.
    return den > 0 ? rn / den : rn;
}

// Counts stored entries on or below the diagonal; a full 2-by-2 matrix gives 3. runIndefinite
// passes the result as ne.
long long lowerCount(const ldlmm::CscMatrix& a) {
    long long c = 0;
    for (int j = 0; j < a.n; ++j)
        for (int k = a.colptr[j]; k < a.colptr[j + 1]; ++k)
            if (a.rowind[k] >= j) ++c;
    return c;
}

// Demands the same pattern and exactly equal values, without tolerance: a stored zero whose mirror
// is not stored already makes the answer false. Missing diagonal entries do no harm.
bool isSymmetric(const ldlmm::CscMatrix& a) {
    if (a.m != a.n) return false;
    // Walk each column; look the mirrored entry up by binary search (rows
    // ascend within a column).
    for (int j = 0; j < a.n; ++j)
        for (int k = a.colptr[j]; k < a.colptr[j + 1]; ++k) {
            int i = a.rowind[k];
            if (i == j) continue;
            auto b = a.rowind.begin() + a.colptr[i], e = a.rowind.begin() + a.colptr[i + 1];
            auto it = std::lower_bound(b, e, j);
            if (it == e || *it != j) return false;
            if (a.values[static_cast<std::size_t>(it - a.rowind.begin())] != a.values[k]) return false;
        }
    return true;
}

// ---- definite chain -------------------------------------------------------

Array order(ModuleSet& mods, const Array& x, double* seconds) { return mods.call("permfill", 1, {x}, seconds)[0]; }

// Runs the symbolic step and derives the size figures from its record. A nonzero status throws
// before the record is read.
Symbolic analyse(ModuleSet& mods, const Array& x, const Array& perm, double* seconds) {
    std::vector<Array> out = mods.call("structplan", 2, {x, perm}, seconds);
    Symbolic s;
    s.record = out[0];
    s.status = static_cast<int>(out[1].scalarValue());
    if (s.status != 0)
        throw ChainError("structplan: status " + std::to_string(s.status) +
                         (s.status == -2 ? " (inconsistent structure: is the matrix structurally symmetric?)"
                                         : " (work array too short)"));
    Array l = s.record.field("L");
    std::vector<int> jc = l.jc();
    std::vector<double> xs = s.record.field("xsuper").values();
    s.nnzL = jc.empty() ? 0 : jc.back();
    // xsuper holds the supernode starts plus one end mark, so values 1, 3, 6 describe two
    // supernodes of widths 2 and 3.
    s.nsuper = xs.empty() ? 0 : static_cast<int>(xs.size()) - 1;
    for (int k = 0; k < s.nsuper; ++k) s.largestSuper = std::max(s.largestSuper, static_cast<int>(xs[k + 1] - xs[k]));
    for (std::size_t j = 0; j + 1 < jc.size(); ++j) {
        // Held as double so that the square cannot overflow int. Column counts 3, 2, 1 give 9 + 4
        // + 1 = 14.
        double c = jc[j + 1] - jc[j];
        s.flops += c * c;
    }
    return s;
}

// Length of the update buffer that runDefinite stores as tmpsiz before factoring. At least 1 is
// returned, even when no supernode needs space.
long long updateBufferLength(const Array& record, bool* exact) {
    Array l = record.field("L");
    std::vector<int> jc = l.jc(), ir = l.ir();
    std::vector<double> xs = record.field("xsuper").values();
    const int n = l.cols();
    const int nsuper = xs.empty() ? 0 : static_cast<int>(xs.size()) - 1;
    std::vector<int> x0(xs.size());
    // xsuper counts from one while jc counts from zero, so the starts are shifted before they
    // index columns.
    for (std::size_t k = 0; k < xs.size(); ++k) x0[k] = static_cast<int>(xs[k]) - 1;
#if LDLBOX_HAVE_TMPSIZ_REQUIRED
    if (exact) *exact = true;
    int need = tmpsizRequired(n, nsuper, x0.data(), jc.data(), ir.data());
    if (need < 0) throw ChainError("the update buffer this factor needs exceeds 32-bit lengths");
    return std::max(need, 1);
#else
    (void)n;
    (void)ir;
    if (exact) *exact = false;
    long long r = 0;
    for (int s = 0; s < nsuper; ++s) {
        int f = x0[s], w = x0[s + 1] - x0[s];
        // The first column's count less the width is the number of rows below the diagonal block.
        // With 7 entries and width 3, r is 4 and the triangle below takes 4 * 5 / 2 = 10.
        // Supernodes of width one are left out.
        if (w >= 2) r = std::max<long long>(r, (jc[f + 1] - jc[f]) - w);
    }
    return std::max(r * (r + 1) / 2, 1LL);
#endif
}

// Here p is the matrix itself, not a permutation: runDefinite passes x.
Numeric factor(ModuleSet& mods, const Array& record, const Array& p, double* seconds) {
    std::vector<Array> out = mods.call("numfactor", 4, {record, p}, seconds);
    Numeric nf;
    nf.factor = out[0];
    nf.d = out[1].values();
    std::vector<int> s = out[2].jc(), r = out[3].jc();
    // The second column pointer is the number of entries stored in the first column, which serves
    // as the count; a column-less output gives 0.
    nf.skipped = s.size() > 1 ? s[1] : 0;
    nf.raised = r.size() > 1 ? r[1] : 0;
    return nf;
}

// Forward sweep, division by d, backward sweep. The record must already carry the numeric L, as
// runDefinite arranges; b and the result are not permuted here.
std::vector<double> solve(ModuleSet& mods, const Array& record, const std::vector<double>& d,
                          const std::vector<double>& b, double* tForward, double* tDiag, double* tBackward) {
    std::vector<double> z = mods.call("lsweep", 1, {record, Array::column(b)}, tForward)[0].values();
    double t0 = now();
    // A zero or absent pivot yields a zero component instead of a division: z = (6, 5) with d =
    // (2, 0) becomes (3, 0).
    for (std::size_t i = 0; i < z.size(); ++i) z[i] = (i < d.size() && d[i] != 0.0) ? z[i] / d[i] : 0.0;
    if (tDiag) *tDiag = now() - t0;
    return mods.call("ltsweep", 1, {record, Array::column(z)}, tBackward)[0].values();
}

// Whole definite chain with a time for each step. The order is fixed: the record gets tmpsiz
// before factor and the numeric L before solve.
DefiniteRun runDefinite(ModuleSet& mods, const ldlmm::CscMatrix& a) {
    DefiniteRun run;
    Array x = toHost(a);
    Array perm = order(mods, x, &run.tOrder);
    run.sym = analyse(mods, x, perm, &run.tAnalyse);
    Array rec = run.sym.record;
    double t0 = now();
    run.tmpsiz = updateBufferLength(rec, &run.tmpsizExact);
    run.tTmpsiz = now() - t0;
    rec.setField("tmpsiz", Array::scalar(static_cast<double>(run.tmpsiz)));
    Numeric nf = factor(mods, rec, x, &run.tFactor);
    run.skipped = nf.skipped;
    run.raised = nf.raised;
    rec.setField("L", nf.factor);
    std::vector<double> ones(static_cast<std::size_t>(a.n), 1.0);
    // The right-hand side is built from a solution of all ones, so b is consistent with the matrix
    // even when that is singular.
    std::vector<double> b = multiply(a, ones);
    std::vector<double> sol = solve(mods, rec, nf.d, b, &run.tForward, &run.tDiag, &run.tBackward);
    run.residual = scaledResidual(a, sol, b);
    return run;
}

// ---- indefinite chain -----------------------------------------------------

namespace {

const char* analysisError(int status) {
    switch (status) {
        case -1: return "n < 1";
        case -2: return "ne < 1";
        case -3: return "integer workspace too small";
        case -5: return "given pivot order: entry out of range or repeated";
        case -6: return "given pivot order: unpaired negative entry";
        default: return "error";
    }
}

}  // namespace

// Packs what factorIndefinite hands to ldlnumeric. It is built at each call, so lengths changed by
// reuseLengths take effect at the next factorization.
Array Analysis::lsymb() const {
    return Array::structure({{"keep", keep},
                             {"Jcn", jcn},
                             {"La", Array::scalar(static_cast<double>(la))},
                             {"Liw", Array::scalar(static_cast<double>(liw))}});
}

// Negative status throws; a positive one is a warning and the analysis is still returned, with
// forecast left unset.
Analysis analyseIndefinite(ModuleSet& mods, const Array& a, long long ne, double* seconds,
                           const std::vector<double>& icntl) {
    std::vector<Array> args = {Array::scalar(static_cast<double>(ne)), a};
    if (!icntl.empty()) args.push_back(Array::column(icntl));
    std::vector<Array> out = mods.call("ldlanalyse", 4, args, seconds);
    Analysis an;
    an.ne = ne;
    an.keep = out[0];
    an.jcn = out[1];
    an.status = static_cast<int>(out[2].scalarValue());
    an.details = out[3].values();
    if (an.status < 0) {
        std::ostringstream s;
        s << "ldlanalyse: status " << an.status << " (" << analysisError(an.status) << ")";
        throw ChainError(s.str());
    }
    if (an.status == 0 && an.details.size() >= 2) {
        an.la = static_cast<long long>(an.details[0]);
        an.liw = static_cast<long long>(an.details[1]);
        an.forecast = true;
    } else {  // a warning: no forecast; ldlnumeric enlarges its arrays as needed
        // For ne = 100 both lengths start at 216.
        an.la = an.liw = 2 * ne + 16;
    }
    // Tree facts from keep (1-based segments: perm, lrow, node, mark, father, sizes, map).
    const long long n = a.rows();
    std::vector<double> keep = an.keep.values();
    // The last entry read is at index 5n + 1, hence the minimum length: n = 10 needs 52 entries. A
    // shorter keep leaves the tree facts at their defaults.
    if (static_cast<long long>(keep.size()) >= 5 * n + 2) {
        an.nodes = static_cast<long long>(keep[5 * n + 1]);
        auto node = [&](long long v) { return static_cast<long long>(keep[2 * n + v - 1]); };
        auto perm = [&](long long k) { return static_cast<long long>(keep[k - 1]); };
        bool valid = true;
        // The entries of perm index the node segment below, so one out of range skips the grouping
        // loop entirely.
        for (long long k = 1; k <= n && valid; ++k) valid = perm(k) >= 1 && perm(k) <= n;
        for (long long p = 0; valid && p < n;) {
            // Groups consecutive pivots whose node entries agree in absolute value; m is the
            // length of the run and p its zero-based start.
            long long id = std::llabs(node(perm(p + 1))), m = 1;
            while (p + m < n && std::llabs(node(perm(p + m + 1))) == id) ++m;
            // The signs at the end of the first half and at the end of the run tell the kinds
            // apart. For m = 6 these are the third and sixth members: both negative adds 3 to
            // oxoPivots, the third alone adds 3 to tilePivots.
            if (m > 1 && node(perm(p + m / 2)) < 0) {
                if (node(perm(p + m)) < 0) an.oxoPivots += m / 2;
                else an.tilePivots += m / 2;
            } else if (id >= 1 && id <= an.nodes && id <= n) {
                double cost = keep[3 * n + id - 1];
                // The front order is recovered from the cost as its rounded root plus one, so a
                // cost of 81 gives 10.
                an.largestFullFront = std::max(an.largestFullFront, static_cast<long long>(std::llround(std::sqrt(cost))) + 1);
            }
            p += m;
        }
        for (long long i = 1; i <= an.nodes && i <= n; ++i) {
            an.costSum += keep[3 * n + i - 1];
            an.largestCost = std::max(an.largestCost, keep[3 * n + i - 1]);
        }
    }
    return an;
}

// Counts are copied whatever status mfstats returns, so test decoded before relying on them.
FactorSummary summarizeFactor(const std::vector<double>& a, const std::vector<double>& iwd, long long n,
                              const std::vector<double>& keepd) {
    // The decoding is the indefinite core's mfstats, the routine behind the
    // ldlstats module; here it runs on copies in the solver integer type.
    FactorSummary s;
    auto toInts = [](const std::vector<double>& v) {
        std::vector<mfint> out(v.size());
        for (std::size_t i = 0; i < v.size(); ++i) {
            const double x = v[i];
            // Converting a NaN, an infinity or a value beyond the integer range is undefined in
            // C++, so these become the smallest integer. The limit 9.2e18 lies just below 2^63.
            out[i] = std::isfinite(x) && std::fabs(x) < 9.2e18 ? static_cast<mfint>(x) : std::numeric_limits<mfint>::min();
        }
        return out;
    };
    // Must come before the pivot array is sized from n.
    if (n < 0) return s;
    std::vector<mfint> iw = toInts(iwd), keep = toInts(keepd);
    std::vector<mfint> info(MFST_LEN, 0);
    // One spare element keeps the array non-empty for n = 0; it is cut off again before the result
    // is returned.
    std::vector<double> pivot(static_cast<std::size_t>(n) + 1, 0.0);
    const mfint mn = n, la = static_cast<mfint>(a.size()), liw = static_cast<mfint>(iw.size());
    const mfint lkeep = static_cast<mfint>(keep.size());
    mfint status = 0;
    mfstats(&mn, a.data(), &la, iw.data(), &liw, keep.data(), &lkeep, info.data(), pivot.data(), nullptr, nullptr, &status);
    // The MFST_ positions count from one.
    auto at = [&](mfint k) { return static_cast<long long>(info[k - 1]); };
    s.decoded = status == MFST_OK;
    s.blocks = at(MFST_BLOCKS);
    s.pivots1x1 = at(MFST_PIV1);
    s.full2x2 = at(MFST_PIV2);
    s.tile = at(MFST_TILE);
    s.oxo = at(MFST_OXO);
    s.eliminated = at(MFST_ELIMINATED);
    s.negative = at(MFST_NEGATIVE);
    s.positive = at(MFST_POSITIVE);
    // Whatever was not eliminated is counted as zero: n = 10 with 8 eliminated gives 2.
    s.zero = n - s.eliminated;
    s.largestFront = at(MFST_FRONT);
    s.delayed = at(MFST_DELAYED);
    s.factorReals = at(MFST_REALS);
    s.factorIntegers = at(MFST_INTEGERS);
    pivot.resize(static_cast<std::size_t>(n));
    s.pivot = std::move(pivot);
    return s;
}

// Factors with the lengths held in an and decodes the result. It throws on negative status before
// the summary is made; positive status passes through in f.status.
IndefiniteFactor factorIndefinite(ModuleSet& mods, const Array& a, const Analysis& an, long long n, double* seconds,
                                  const std::vector<double>& icntl) {
    std::vector<Array> args = {a, an.lsymb()};
    if (!icntl.empty()) {
        // Arguments go by position, so the third has to be filled before icntl can be given as the
        // fourth.
        args.push_back(Array::column({1e-5, 0.0}));
        args.push_back(Array::column(icntl));
    }
    std::vector<Array> out = mods.call("ldlnumeric", 4, args, seconds);
    IndefiniteFactor f;
    f.a = out[0];
    f.iw = out[1];
    f.status = static_cast<int>(out[2].scalarValue());
    f.extra = out[3].valid() ? out[3].values() : std::vector<double>{};
    f.la = static_cast<long long>(f.a.numel());
    f.liw = static_cast<long long>(f.iw.numel());
    // True when either returned array is longer than the length offered through lsymb.
    f.enlarged = f.la > an.la || f.liw > an.liw;
    if (f.status < 0) throw ChainError("ldlnumeric: status " + std::to_string(f.status));
    f.summary = summarizeFactor(f.a.values(), f.iw.values(), n, an.keep.values());
    return f;
}

// Carries the lengths really used into the next factorIndefinite with the same analysis, which
// then starts from them instead of the forecast.
void reuseLengths(Analysis& an, const IndefiniteFactor& f) {
    an.la = f.la;
    an.liw = f.liw;
}

// One module call does the whole solve, so there is a single time, unlike the three of the
// definite solve.
std::vector<double> solveIndefinite(ModuleSet& mods, const IndefiniteFactor& f, const std::vector<double>& b,
                                    double* seconds) {
    return mods.call("ldlsubst", 1, {f.a, f.iw, Array::column(b)}, seconds)[0].values();
}

// Passes the full matrix but counts its lower triangle for ne. The residual is checked against b
// built from a solution of all ones, as in runDefinite.
IndefiniteRun runIndefinite(ModuleSet& mods, const ldlmm::CscMatrix& a) {
    IndefiniteRun run;
    Array x = toHost(a);
    run.an = analyseIndefinite(mods, x, lowerCount(a), &run.tAnalyse);
    run.fac = factorIndefinite(mods, x, run.an, a.n, &run.tFactor);
    std::vector<double> ones(static_cast<std::size_t>(a.n), 1.0);
    std::vector<double> b = multiply(a, ones);
    std::vector<double> sol = solveIndefinite(mods, run.fac, b, &run.tSolve);
    run.residual = scaledResidual(a, sol, b);
    return run;
}

}  // namespace ldlchain
