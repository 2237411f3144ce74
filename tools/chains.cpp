// chains.cpp: host-side drivers of the definite and indefinite chains.
#include "chains.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <sstream>

#if __has_include("blkldl.h")
#include "blkldl.h"
#define LDLBOX_HAVE_TMPSIZ_REQUIRED 1
#else
#define LDLBOX_HAVE_TMPSIZ_REQUIRED 0
#endif

namespace ldlchain {

using ldlbox::Array;

const std::vector<std::string> kDefiniteModules = {"permfill", "structplan", "numfactor", "lsweep", "ltsweep"};
const std::vector<std::string> kIndefiniteModules = {"ldlanalyse", "ldlnumeric", "ldlsubst"};

double now() {
    using clock = std::chrono::steady_clock;
    return std::chrono::duration<double>(clock::now().time_since_epoch()).count();
}

// ---- modules --------------------------------------------------------------

bool ModuleSet::available(const std::string& name) const { return access(path(name).c_str(), R_OK) == 0; }

std::vector<std::string> ModuleSet::missing(const std::vector<std::string>& names) const {
    std::vector<std::string> out;
    for (const auto& n : names)
        if (!available(n)) out.push_back(n);
    return out;
}

const ldlbox::Module& ModuleSet::get(const std::string& name) {
    auto& m = loaded_[name];
    if (!m) {
        if (!available(name))
            throw ChainError("module '" + name + "' is not built yet (no file " + path(name) + ")");
        try {
            m.reset(new ldlbox::Module(path(name)));
        } catch (const std::exception& e) {
            loaded_.erase(name);
            throw ChainError(e.what());
        }
    }
    return *m;
}

std::vector<Array> ModuleSet::call(const std::string& name, int nlhs, const std::vector<Array>& args,
                                   double* seconds) {
    const ldlbox::Module& m = get(name);
    double t0 = now();
    ldlbox::CallResult r = m.call(nlhs, args);
    double t1 = now();
    if (seconds) *seconds = t1 - t0;
    if (!r.ok) throw ChainError(name + ": " + r.error);
    return r.outputs;
}

// ---- matrices -------------------------------------------------------------

Array toHost(const ldlmm::CscMatrix& a) { return Array::sparse(a.m, a.n, a.colptr, a.rowind, a.values); }

std::vector<double> multiply(const ldlmm::CscMatrix& a, const std::vector<double>& x) {
    std::vector<double> y(static_cast<std::size_t>(a.m), 0.0);
    for (int j = 0; j < a.n; ++j)
        for (int k = a.colptr[j]; k < a.colptr[j + 1]; ++k) y[a.rowind[k]] += a.values[k] * x[j];
    return y;
}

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
    return den > 0 ? rn / den : rn;
}

long long lowerCount(const ldlmm::CscMatrix& a) {
    long long c = 0;
    for (int j = 0; j < a.n; ++j)
        for (int k = a.colptr[j]; k < a.colptr[j + 1]; ++k)
            if (a.rowind[k] >= j) ++c;
    return c;
}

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
    s.nsuper = xs.empty() ? 0 : static_cast<int>(xs.size()) - 1;
    for (int k = 0; k < s.nsuper; ++k) s.largestSuper = std::max(s.largestSuper, static_cast<int>(xs[k + 1] - xs[k]));
    for (std::size_t j = 0; j + 1 < jc.size(); ++j) {
        double c = jc[j + 1] - jc[j];
        s.flops += c * c;
    }
    return s;
}

long long updateBufferLength(const Array& record, bool* exact) {
    Array l = record.field("L");
    std::vector<int> jc = l.jc(), ir = l.ir();
    std::vector<double> xs = record.field("xsuper").values();
    const int n = l.cols();
    const int nsuper = xs.empty() ? 0 : static_cast<int>(xs.size()) - 1;
    std::vector<int> x0(xs.size());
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
        if (w >= 2) r = std::max<long long>(r, (jc[f + 1] - jc[f]) - w);
    }
    return std::max(r * (r + 1) / 2, 1LL);
#endif
}

Numeric factor(ModuleSet& mods, const Array& record, const Array& p, double* seconds) {
    std::vector<Array> out = mods.call("numfactor", 4, {record, p}, seconds);
    Numeric nf;
    nf.factor = out[0];
    nf.d = out[1].values();
    std::vector<int> s = out[2].jc(), r = out[3].jc();
    nf.skipped = s.size() > 1 ? s[1] : 0;
    nf.raised = r.size() > 1 ? r[1] : 0;
    return nf;
}

std::vector<double> solve(ModuleSet& mods, const Array& record, const std::vector<double>& d,
                          const std::vector<double>& b, double* tForward, double* tDiag, double* tBackward) {
    std::vector<double> z = mods.call("lsweep", 1, {record, Array::column(b)}, tForward)[0].values();
    double t0 = now();
    for (std::size_t i = 0; i < z.size(); ++i) z[i] = (i < d.size() && d[i] != 0.0) ? z[i] / d[i] : 0.0;
    if (tDiag) *tDiag = now() - t0;
    return mods.call("ltsweep", 1, {record, Array::column(z)}, tBackward)[0].values();
}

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

Array Analysis::lsymb() const {
    return Array::structure({{"keep", keep},
                             {"Jcn", jcn},
                             {"La", Array::scalar(static_cast<double>(la))},
                             {"Liw", Array::scalar(static_cast<double>(liw))}});
}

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
        an.la = an.liw = 2 * ne + 16;
    }
    // Tree facts from keep (1-based segments: perm, lrow, node, mark, father, sizes, map).
    const long long n = a.rows();
    std::vector<double> keep = an.keep.values();
    if (static_cast<long long>(keep.size()) >= 5 * n + 2) {
        an.nodes = static_cast<long long>(keep[5 * n + 1]);
        auto node = [&](long long v) { return static_cast<long long>(keep[2 * n + v - 1]); };
        auto perm = [&](long long k) { return static_cast<long long>(keep[k - 1]); };
        bool valid = true;
        for (long long k = 1; k <= n && valid; ++k) valid = perm(k) >= 1 && perm(k) <= n;
        for (long long p = 0; valid && p < n;) {
            long long id = std::llabs(node(perm(p + 1))), m = 1;
            while (p + m < n && std::llabs(node(perm(p + m + 1))) == id) ++m;
            if (m > 1 && node(perm(p + m / 2)) < 0) {
                if (node(perm(p + m)) < 0) an.oxoPivots += m / 2;
                else an.tilePivots += m / 2;
            } else if (id >= 1 && id <= an.nodes && id <= n) {
                double cost = keep[3 * n + id - 1];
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

FactorSummary summarizeFactor(const std::vector<double>& a, const std::vector<double>& iwd, long long n,
                              const std::vector<double>& keep) {
    FactorSummary s;
    const long long la = static_cast<long long>(a.size()), liw = static_cast<long long>(iwd.size());
    if (liw < 3) return s;
    auto I = [&](long long k) { return static_cast<long long>(iwd[k - 1]); };  // 1-based
    auto A = [&](long long k) { return a[k - 1]; };
    const long long firstMoved = I(1), nblk = I(3);
    s.factorReals = I(2);
    const bool haveNodes = static_cast<long long>(keep.size()) >= 3 * n;
    auto nodeOf = [&](long long v) { return haveNodes ? std::llabs(static_cast<long long>(keep[2 * n + v - 1])) : 0LL; };
    long long pos = 4, apos = 1, moved = 0, lastNode = 0;
    bool ok = true;
    for (long long b = 0; b < nblk && ok; ++b) {
        if (pos + 1 > liw) { ok = false; break; }
        long long w1 = I(pos), w2 = I(pos + 1);
        long long m = std::llabs(w1), npiv = 0, head = 0, len = 0;
        if (w1 > 0 && w2 > 0 && w2 <= w1) {  // full block
            npiv = w2;
            head = 2;
            len = npiv * (npiv + 1) / 2 + npiv * (m - npiv);
        } else if (w1 < 0 && w2 != 0 && std::llabs(w2) <= m && std::llabs(w2) % 2 == 0) {
            const long long ns = std::llabs(w2), h = ns / 2;
            head = w2 > 0 ? 3 : 4;
            if (pos + head - 1 > liw) { ok = false; break; }
            const long long num3 = I(pos + 2), num1 = w2 > 0 ? 0 : I(pos + 3);
            len = h * h + (w2 > 0 ? h * (h - 1) / 2 + 2 * h : 2 * h) + h * (m - ns - num1) + h * (m - ns - num3);
            npiv = ns;
            if (w2 > 0) s.tile += h; else s.oxo += h;
            s.negative += h;  // [c b; b 0] and [0 b; b 0] have one eigenvalue of each sign
            s.positive += h;
        } else {
            ok = false;
            break;
        }
        const long long list = pos + head;
        if (list + m - 1 > liw || apos - 1 + len > la) { ok = false; break; }
        for (long long k = 0; k < m; ++k) {
            long long v = std::llabs(I(list + k));
            if (v < 1 || v > n) ok = false;
        }
        if (!ok) break;
        if (w1 > 0) {  // signs of the 1x1 and full 2x2 pivots
            long long col = apos;
            for (long long c = 1; c <= npiv; ++c) {
                const long long clen = npiv - c + 1;
                if (I(list + c - 1) < 0 && c < npiv) {  // a 2x2 pivot on columns c, c+1
                    if (firstMoved + moved > la) { ok = false; break; }
                    double d1 = A(col), d2 = A(col + clen), e = A(firstMoved + moved);
                    ++moved;
                    double det = d1 * d2 - e * e;  // of the inverse block: 1/det of the pivot
                    if (det < 0) { ++s.negative; ++s.positive; }
                    else if (d1 < 0) s.negative += 2;
                    else s.positive += 2;
                    ++s.full2x2;
                    col += clen + (clen - 1);
                    ++c;
                } else {
                    if (A(col) < 0) ++s.negative; else ++s.positive;
                    ++s.pivots1x1;
                    col += clen;
                }
            }
        }
        // Node of this block: never before the previous block's node, and at
        // least the planned node of each of its pivots.
        long long blockNode = lastNode;
        for (long long k = 0; k < npiv; ++k) blockNode = std::max(blockNode, nodeOf(std::llabs(I(list + k))));
        for (long long k = 0; k < npiv; ++k)
            if (nodeOf(std::llabs(I(list + k))) < blockNode) ++s.delayed;
        lastNode = blockNode;
        s.eliminated += npiv;
        s.largestFront = std::max(s.largestFront, m);
        ++s.blocks;
        pos = list + m;
        apos += len;
    }
    s.decoded = ok && apos == firstMoved;
    s.zero = n - s.eliminated;
    return s;
}

IndefiniteFactor factorIndefinite(ModuleSet& mods, const Array& a, const Analysis& an, long long n, double* seconds,
                                  const std::vector<double>& icntl) {
    std::vector<Array> args = {a, an.lsymb()};
    if (!icntl.empty()) {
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
    f.enlarged = f.la > an.la || f.liw > an.liw;
    if (f.status < 0) throw ChainError("ldlnumeric: status " + std::to_string(f.status));
    f.summary = summarizeFactor(f.a.values(), f.iw.values(), n, an.keep.values());
    return f;
}

std::vector<double> solveIndefinite(ModuleSet& mods, const IndefiniteFactor& f, const std::vector<double>& b,
                                    double* seconds) {
    return mods.call("ldlsubst", 1, {f.a, f.iw, Array::column(b)}, seconds)[0].values();
}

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
