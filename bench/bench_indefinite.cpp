// bench_indefinite: the indefinite chain (ldlanalyse, ldlnumeric, ldlsubst,
// through the loader) against sequential MUMPS (symmetric indefinite mode,
// AMD ordering) on the same matrices in one run.  Per matrix: each phase's
// time for both and the ratio (ldlbox / MUMPS: below 1 means ldlbox is
// faster), factor storage, pivots and residuals.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "benchutil.h"
#include "peers.h"

namespace {

using ldlbench::Table;
using ldlbox::Array;

const char* kUsage =
    "usage: bench_indefinite [--small] [--only NAME]... [--reps K] [--modules DIR] [--list]\n"
    "  --small     one small KKT matrix, one run (a smoke test)\n"
    "  --only N    run matrix N only (repeatable; --list shows the names)\n"
    "  --reps K    best of K timed runs (default 3; large factors run once)\n";

std::vector<ldlbench::MatrixEntry> matrices(bool small) {
    if (small) return {{"kkt2d-30", [] { return ldlmm::kkt2d(30); }}};
    return {
        {"kkt2d-141", [] { return ldlmm::kkt2d(141); }},  // n = 29 821
        {"kkt2d-283", [] { return ldlmm::kkt2d(283); }},  // n = 120 133
        {"lap2d-700", [] { return ldlmm::laplacian2d(700); }},
        {"lap3d-50", [] { return ldlmm::laplacian3d(50); }},
        {"dense-schur-2000", [] { return ldlmm::denseSchur(2000); }},  // one dense front
        ldlbench::shared("tuma2.mtx"),
        ldlbench::shared("stokes64.mtx"),
        ldlbench::shared("bfw398b.mtx"),
        ldlbench::shared("stocfor2_kkt.mtx"),
        // Delay families: interior-point KKT at a late iterate, oxo pairs
        // coupled by tiny entries (sizes doubling, for growth exponents).
        {"ipm-kkt-2000", [] { return ldlmm::ipmKkt(2000); }},
        {"ipm-kkt-4000", [] { return ldlmm::ipmKkt(4000); }},
        {"ipm-kkt-8000", [] { return ldlmm::ipmKkt(8000); }},
        {"ipm-kkt-16000", [] { return ldlmm::ipmKkt(16000); }},
        // The same with 4 dense constraint rows (the analysis walks their
        // variables' element lists at every step).
        {"ipm-kkt-dense4-8000", [] { return ldlmm::ipmKkt(8000, 4); }},
        {"oxo-coupled-30", [] { return ldlmm::oxoCoupled(30); }},
        {"oxo-coupled-42", [] { return ldlmm::oxoCoupled(42); }},
        {"oxo-coupled-60", [] { return ldlmm::oxoCoupled(60); }},
        {"oxo-coupled-85", [] { return ldlmm::oxoCoupled(85); }},
    };
}

// One matrix's run: its arrays, its table and what each phase leaves for
// the next.
struct Run {
    Run(ldlchain::ModuleSet& m, const std::string& name, ldlmm::CscMatrix mat, const ldlbench::Options& o)
        : mods(m),
          a(std::move(mat)),
          t(name + ": n = " + std::to_string(a.n) + ", nnz(A) = " + std::to_string(a.nnz())),
          x(ldlchain::toHost(a)),
          ne(ldlchain::lowerCount(a)),
          reps(o.small ? 1 : o.reps) {
        if (!o.small && a.nnz() > 2000000) reps = 1;
    }
    ldlchain::ModuleSet& mods;
    ldlmm::CscMatrix a;
    Table t;
    Array x;
    long long ne;
    int reps;
    std::vector<double> b;                     // A * ones: the right-hand side
    ldlchain::Analysis an;                     // ldlanalyse's output
    ldlchain::Analysis again;                  // the same with La, Liw of f (one pass)
    ldlchain::IndefiniteFactor f, g;           // from the forecast / from again
    double tF = 1e300, tR = 1e300;             // their best times
    double tB = 1e300;                         // from the forecast with ICNTL(5) = 32
    double tMf = -1;                           // MUMPS job 2 (-1: none)
#if LDLBOX_HAVE_MUMPS
    std::unique_ptr<ldlpeer::Mumps> mu;
    bool muOk = false, muFact = false;         // jobs 1 and 2 succeeded
#endif
};

// ldlanalyse against MUMPS job 1, the analysis with the 2x2 pivot search
// limited to 10 rows, and what the analyses forecast.  The three are timed
// side by side (ldlbench::bestInTurns).
void analysisRows(Run& r) {
    Table& t = r.t;
    std::vector<double> ones(static_cast<std::size_t>(r.a.n), 1.0);
    r.b = ldlchain::multiply(r.a, ones);
    // The same analysis with the 2x2 pivot search limited to 10 rows
    // (ICNTL(4) = 10; the default 0 sets no limit).
    ldlchain::Analysis lim;
    const std::vector<double> icntl = {6, 6, 1, 10, 5, 5, 4};
    std::vector<ldlbench::Turn> turns = {
        {[&] {
             double t;
             r.an = ldlchain::analyseIndefinite(r.mods, r.x, r.ne, &t);
             return t;
         }},
        {[&] {
             double t;
             lim = ldlchain::analyseIndefinite(r.mods, r.x, r.ne, &t, icntl);
             return t;
         }}};
#if LDLBOX_HAVE_MUMPS
    // MUMPS: one instance per timed run of the analysis (it cannot repeat
    // job 1 on the same instance cheaply), made before the run; the last
    // one goes on.
    turns.push_back({[&] { return ldlbench::wallOf([&] { r.mu->run(1); }); }, [] {}, [&] {
                         r.mu.reset();
                         r.mu.reset(new ldlpeer::Mumps(r.a));
                     }});
#endif
    const std::vector<double> tt = ldlbench::bestInTurns(r.reps, turns);
#if LDLBOX_HAVE_MUMPS
    const double tMa = tt[2];
    r.muOk = r.mu->infog(1) >= 0;
#else
    const double tMa = -1;
#endif
    t.time("analysis: ldlanalyse | MUMPS job 1", tt[0], tMa);
    t.time("  ldlanalyse with ICNTL(4) = 10 (row limit)", tt[1], -1);
    t.note("  tile/oxo pivots chosen then", std::to_string(lim.tilePivots) + "/" + std::to_string(lim.oxoPivots), "");
    const ldlchain::Analysis& an = r.an;
    t.note("tree nodes; tile/oxo pivots chosen",
           std::to_string(an.nodes) + "; " + std::to_string(an.tilePivots) + "/" + std::to_string(an.oxoPivots), "");
#if LDLBOX_HAVE_MUMPS
    // Different quantities on the two sides: no ratio.
    t.note("forecast reals: La (whole array) | INFOG(3) (factors)",
           an.forecast ? std::to_string(an.la) : std::string("-"), std::to_string(r.mu->infog(3)));
    t.note("forecast work: node costs | RINFOG(1) flops", Table::fmtCount(an.costSum),
           Table::fmtCount(r.mu->rinfog(1)));
#endif
}


#if LDLBOX_HAVE_MUMPS
// Settings for MUMPS job 2 found by untimed runs: on a singular matrix
// (-10) null pivot detection ICNTL(24) = 1; with too little workspace
// because of delayed pivots (-8, -9) ICNTL(14) doubled until it suffices.
// Returns the settings changed, as the table shows them.
std::string settleMumpsFactorization(ldlpeer::Mumps& mu) {
    std::string settings;
    for (int tries = 0; tries < 8; ++tries) {
        const int st = mu.run(2);
        if (st == -10 && mu.icntl(24) == 0) {
            mu.icntl(24) = 1;
            settings += " ICNTL(24)=1";
        } else if ((st == -8 || st == -9) && mu.icntl(14) < 100000) {
            mu.icntl(14) *= 2;
            settings += " ICNTL(14)=" + std::to_string(mu.icntl(14));
        } else {
            break;
        }
    }
    return settings;
}
#endif

// ldlnumeric against MUMPS job 2: the factorization from the forecast
// lengths, the same with ICNTL(5) = 32, and the one with La, Liw set to the
// lengths the first returned (what a refactorization of the pattern passes:
// one pass with arrays that need no enlargement), all timed side by side
// with MUMPS (ldlbench::bestInTurns).  MUMPS runs between any two of them,
// so that each follows a run of the other program, as MUMPS follows one of
// ldlbox (the first call after another program's is slower: cold caches).
void factorizationRows(Run& r) {
    if (r.an.la > 20000000) r.reps = 1;  // large factorizations: one timed run
    r.f = ldlchain::factorIndefinite(r.mods, r.x, r.an, r.a.n);
    r.again = r.an;
    ldlchain::reuseLengths(r.again, r.f);
    const std::vector<double> icntl = {6, 6, 1, 0, 32, 5, 4};  // the default ICNTL(5) is 5
    const std::vector<ldlbench::Turn> ours = {
        {[&] {
             double t;
             r.f = ldlchain::factorIndefinite(r.mods, r.x, r.an, r.a.n, &t);
             return t;
         }},
        {[&] {
             double t;
             r.g = ldlchain::factorIndefinite(r.mods, r.x, r.again, r.a.n, &t);
             return t;
         }},
        {[&] {
             double t;
             ldlchain::factorIndefinite(r.mods, r.x, r.an, r.a.n, &t, icntl);
             return t;
         }}};
    std::vector<ldlbench::Turn> turns;
    bool peer = false;
#if LDLBOX_HAVE_MUMPS
    std::string muSettings;
    if (r.muOk) {
        muSettings = settleMumpsFactorization(*r.mu);
        peer = true;
    }
#endif
    for (const ldlbench::Turn& t : ours) {
        turns.push_back(t);
#if LDLBOX_HAVE_MUMPS
        if (peer) turns.push_back({[&] { return ldlbench::wallOf([&] { r.mu->run(2); }); }});
#endif
    }
    const std::vector<double> tt = ldlbench::bestInTurns(r.reps, turns);
    const std::size_t step = peer ? 2 : 1;
    r.tF = tt[0];
    r.tR = tt[step];
    r.tB = tt[2 * step];
    if (peer) r.tMf = std::min({tt[1], tt[3], tt[5]});
#if LDLBOX_HAVE_MUMPS
    r.muFact = r.muOk && r.mu->infog(1) >= 0;
#endif
    r.t.time("factorization: ldlnumeric | MUMPS job 2", r.tF, r.tMf);
#if LDLBOX_HAVE_MUMPS
    if (!r.muFact)
        r.t.note("MUMPS INFOG(1), INFOG(2)", "", std::to_string(r.mu->infog(1)) + ", " + std::to_string(r.mu->infog(2)));
    if (!muSettings.empty()) r.t.note("MUMPS settings after untimed runs", "", muSettings);
#endif
}

// Peak memory of one ldlnumeric call with the lengths of `lengths`: the
// process's peak resident size during the call above its size before (its
// arguments already built); `fin` gets the bytes of the final arrays a and
// iw (8 bytes a word).
double peakOfCall(Run& r, const ldlchain::Analysis& lengths, double& fin) {
    const std::vector<ldlbox::Array> args = {r.x, lengths.lsymb()};
    std::vector<ldlbox::Array> out;
    const double peak = ldlbench::peakBytesOf([&] { out = r.mods.call("ldlnumeric", 4, args); });
    fin = 8.0 * static_cast<double>(out[0].numel() + out[1].numel());
    return peak;
}

// The factorization with a larger block for the Schur update, with the
// lengths of its own output, and the peak memory of both calls.
void factorVariantRows(Run& r) {
    Table& t = r.t;
    t.time("  ldlnumeric with ICNTL(5) = 32 (block size)", r.tB, r.tMf);
    t.time("  ldlnumeric with La, Liw of its output (one pass)", r.tR, r.tMf);
    t.note("  from the forecast / one pass; enlarged then",
           Table::fmt("%.2f", r.tF / r.tR) + (r.g.enlarged ? "; yes" : "; no"), "");
    double fin = 0, fin1 = 0;
    const double peak = peakOfCall(r, r.an, fin);
    t.note("  peak memory of the call | final a + iw (MB)", Table::fmt("%.2f", peak / 1e6),
           Table::fmt("%.2f", fin / 1e6) + Table::fmt(" (%.2f)", peak / fin));
    const double peak1 = peakOfCall(r, r.again, fin1);
    t.note("  the same, one-pass call", Table::fmt("%.2f", peak1 / 1e6),
           Table::fmt("%.2f", fin1 / 1e6) + Table::fmt(" (%.2f)", peak1 / fin1));
}

// What the factor arrays show, against MUMPS's INFOG.
void factorSummaryRows(Run& r) {
    Table& t = r.t;
    const ldlchain::FactorSummary& s = r.f.summary;
#if LDLBOX_HAVE_MUMPS
    auto infog = [&](int k) { return r.muFact ? static_cast<double>(r.mu->infog(k)) : -1; };
    t.count("factor reals: iw(2) | INFOG(9)", static_cast<double>(s.factorReals), infog(9));
    t.count("negative eigenvalues | INFOG(12)", static_cast<double>(s.negative), infog(12));
    t.count("delayed pivots (at least) | INFOG(13)", static_cast<double>(s.delayed), infog(13));
    t.count("largest front | INFOG(11)", static_cast<double>(s.largestFront), infog(11));
#else
    t.note("factor reals", std::to_string(s.factorReals), "-");
#endif
    t.note("status; pivots 1x1/full2x2/tile/oxo",
           std::to_string(r.f.status) + "; " + std::to_string(s.pivots1x1) + "/" + std::to_string(s.full2x2) + "/" +
               std::to_string(s.tile) + "/" + std::to_string(s.oxo),
           "");
    t.note("uneliminated; retries", std::to_string(s.zero) + "; " + (r.f.enlarged ? "arrays enlarged" : "none"), "");
}

// ldlsubst against MUMPS job 3, and both residuals.
void solveRows(Run& r) {
    std::vector<double> sol;
    std::vector<ldlbench::Turn> turns = {{[&] {
        double t;
        sol = ldlchain::solveIndefinite(r.mods, r.f, r.b, &t);
        return t;
    }}};
#if LDLBOX_HAVE_MUMPS
    if (r.muFact) turns.push_back({[&] { return ldlbench::wallOf([&] { r.mu->solve(r.b); }); }});
#endif
    const std::vector<double> tt = ldlbench::bestInTurns(r.reps, turns);
    const double tS = tt[0];
    double res = ldlchain::scaledResidual(r.a, sol, r.b);
    double tMs = -1, resM = -1;
#if LDLBOX_HAVE_MUMPS
    if (r.muFact) {
        tMs = tt[1];
        resM = ldlchain::scaledResidual(r.a, r.mu->solution(), r.b);
    }
#endif
    r.t.time("solve: ldlsubst | MUMPS job 3", tS, tMs);
    r.t.note("scaled residual", Table::fmt("%.2e", res), resM < 0 ? "-" : Table::fmt("%.2e", resM));
}

// True (and the table closed with a note) when `module` is not built.
bool notBuilt(Run& r, const char* module) {
    if (r.mods.available(module)) return false;
    r.t.note(module, "not built", "");
    r.t.print("MUMPS");
    return true;
}

// One matrix: every phase in turn, as far as its module is built.
void runMatrix(const ldlbench::MatrixEntry& entry, const ldlbench::Options& o, ldlchain::ModuleSet& mods) {
    Run r(mods, entry.name, ldlbench::load(entry), o);
    analysisRows(r);
    if (notBuilt(r, "ldlnumeric")) return;
    factorizationRows(r);
    factorVariantRows(r);
    factorSummaryRows(r);
    if (notBuilt(r, "ldlsubst")) return;
    solveRows(r);
    r.t.print("MUMPS");
}

}  // namespace

int main(int argc, char** argv) {
    ldlbench::singleThread(argv);
    ldlbench::Options o = ldlbench::parse(argc, argv, kUsage);
    std::vector<ldlbench::MatrixEntry> entries = matrices(o.small);
    if (o.list) {
        ldlbench::list(entries);
        return 0;
    }
    ldlchain::ModuleSet mods(o.modules);
    if (!mods.available("ldlanalyse")) {
        std::fprintf(stderr, "bench_indefinite: ldlanalyse is not built (looked for %s)\n",
                     mods.path("ldlanalyse").c_str());
        return 3;
    }
#if LDLBOX_HAVE_MUMPS
    ldlpeer::MumpsSession session(argc, argv);
#endif
    std::printf("bench_indefinite: ldlbox indefinite chain vs %s; ratio = ldlbox / peer\n",
                LDLBOX_HAVE_MUMPS ? "sequential MUMPS (AMD ordering)" : "no peer (MUMPS not found at build time)");
    const int failures = ldlbench::runSelected(entries, o, [&](const ldlbench::MatrixEntry& e) { runMatrix(e, o, mods); });
    return failures ? 1 : 0;
}
