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

#if LDLBOX_HAVE_MUMPS
#include <dmumps_c.h>
#include <mpi.h>
#endif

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
        {"oxo-coupled-30", [] { return ldlmm::oxoCoupled(30); }},
        {"oxo-coupled-42", [] { return ldlmm::oxoCoupled(42); }},
        {"oxo-coupled-60", [] { return ldlmm::oxoCoupled(60); }},
        {"oxo-coupled-85", [] { return ldlmm::oxoCoupled(85); }},
    };
}

#if LDLBOX_HAVE_MUMPS

// Sequential MUMPS on the lower triangle (1-based triplets), symmetric
// general (SYM = 2), AMD ordering (ICNTL(7) = 0), no printing.
struct Mumps {
    DMUMPS_STRUC_C id;
    std::vector<int> irn, jcn;
    std::vector<double> val, rhs;
    explicit Mumps(const ldlmm::CscMatrix& a) {
        for (int j = 0; j < a.n; ++j)
            for (int k = a.colptr[j]; k < a.colptr[j + 1]; ++k)
                if (a.rowind[k] >= j) {
                    irn.push_back(a.rowind[k] + 1);
                    jcn.push_back(j + 1);
                    val.push_back(a.values[k]);
                }
        std::memset(&id, 0, sizeof id);
        id.comm_fortran = -987654;  // the communicator of the sequential library
        id.par = 1;
        id.sym = 2;
        id.job = -1;
        dmumps_c(&id);
        id.icntl[0] = -1;
        id.icntl[1] = -1;
        id.icntl[2] = -1;
        id.icntl[3] = 0;
        id.icntl[6] = 0;  // ICNTL(7): AMD
        id.n = a.n;
        id.nnz = static_cast<MUMPS_INT8>(irn.size());
        id.irn = irn.data();
        id.jcn = jcn.data();
        id.a = val.data();
    }
    ~Mumps() {
        id.job = -2;
        dmumps_c(&id);
    }
    int run(int job) {
        id.job = job;
        dmumps_c(&id);
        return id.infog[0];
    }
    long long infog(int k) const { return id.infog[k - 1]; }
    double rinfog(int k) const { return id.rinfog[k - 1]; }
};

#endif

void runMatrix(const ldlbench::MatrixEntry& entry, const ldlbench::Options& o, ldlchain::ModuleSet& mods) {
    std::printf("\n[%s] generating/reading...", entry.name.c_str());
    std::fflush(stdout);
    ldlmm::CscMatrix a = entry.make();
    std::printf(" n = %d, nnz = %d\n", a.n, a.nnz());
    Table t(entry.name + ": n = " + std::to_string(a.n) + ", nnz(A) = " + std::to_string(a.nnz()));
    Array x = ldlchain::toHost(a);
    const long long ne = ldlchain::lowerCount(a);
    int reps = o.small ? 1 : o.reps;
    if (!o.small && a.nnz() > 2000000) reps = 1;

    ldlchain::Analysis an;
    double tAn = ldlbench::best(reps, [&] { an = ldlchain::analyseIndefinite(mods, x, ne); });
    std::vector<double> ones(static_cast<std::size_t>(a.n), 1.0);
    std::vector<double> b = ldlchain::multiply(a, ones);
#if LDLBOX_HAVE_MUMPS
    // MUMPS: one instance per timed run of the analysis (it cannot repeat
    // job 1 on the same instance cheaply), the last one goes on.
    std::unique_ptr<Mumps> mu;
    double tMa = 1e300;
    for (int r = 0; r < reps; ++r) {
        mu.reset();
        mu.reset(new Mumps(a));
        double t0 = ldlchain::now();
        mu->run(1);
        tMa = std::min(tMa, ldlchain::now() - t0);
    }
    const bool muOk = mu->infog(1) >= 0;
#else
    double tMa = -1;
#endif
    t.time("analysis: ldlanalyse | MUMPS job 1", tAn, tMa);
    {
        // The same analysis with the 2x2 pivot search limited to 10 rows
        // (ICNTL(4) = 10; the default 0 sets no limit).
        ldlchain::Analysis lim;
        const std::vector<double> icntl = {6, 6, 1, 10, 5, 5, 4};
        double tLim = ldlbench::best(reps, [&] { lim = ldlchain::analyseIndefinite(mods, x, ne, nullptr, icntl); });
        t.time("  ldlanalyse with ICNTL(4) = 10 (row limit)", tLim, -1);
        t.note("  tile/oxo pivots chosen then", std::to_string(lim.tilePivots) + "/" + std::to_string(lim.oxoPivots), "");
    }
    t.note("tree nodes; tile/oxo pivots chosen",
           std::to_string(an.nodes) + "; " + std::to_string(an.tilePivots) + "/" + std::to_string(an.oxoPivots), "");
#if LDLBOX_HAVE_MUMPS
    // Different quantities on the two sides: no ratio.
    t.note("forecast reals: La (whole array) | INFOG(3) (factors)",
           an.forecast ? std::to_string(an.la) : std::string("-"), std::to_string(mu->infog(3)));
    t.note("forecast work: node costs | RINFOG(1) flops", Table::fmtCount(an.costSum), Table::fmtCount(mu->rinfog(1)));
#endif
    if (!mods.available("ldlnumeric")) {
        t.note("ldlnumeric", "not built", "");
        t.print("MUMPS");
        return;
    }
    if (an.la > 20000000) reps = 1;  // large factorizations: one timed run
    // The factorization from the forecast lengths, and the same one with
    // La, Liw set to the lengths the first returned (what a refactorization
    // of the pattern passes: one pass with arrays that need no
    // enlargement), timed alternately so that both see the same load.
    ldlchain::IndefiniteFactor f = ldlchain::factorIndefinite(mods, x, an, a.n);
    ldlchain::Analysis again = an;
    ldlchain::reuseLengths(again, f);
    ldlchain::IndefiniteFactor g;
    double tF = 1e300, tR = 1e300;
    for (int r = 0; r < reps; ++r) {
        tF = std::min(tF, ldlbench::best(1, [&] { f = ldlchain::factorIndefinite(mods, x, an, a.n); }));
        tR = std::min(tR, ldlbench::best(1, [&] { g = ldlchain::factorIndefinite(mods, x, again, a.n); }));
    }
#if LDLBOX_HAVE_MUMPS
    double tMf = -1;
    std::string muSettings;
    if (muOk) {
        // Settings found by untimed runs: on a singular matrix (-10) null
        // pivot detection ICNTL(24) = 1; with too little workspace because
        // of delayed pivots (-8, -9) ICNTL(14) doubled until it suffices.
        for (int tries = 0; tries < 8; ++tries) {
            const int st = mu->run(2);
            if (st == -10 && mu->id.icntl[23] == 0) {
                mu->id.icntl[23] = 1;
                muSettings += " ICNTL(24)=1";
            } else if ((st == -8 || st == -9) && mu->id.icntl[13] < 100000) {
                mu->id.icntl[13] *= 2;
                muSettings += " ICNTL(14)=" + std::to_string(mu->id.icntl[13]);
            } else {
                break;
            }
        }
        tMf = ldlbench::best(reps, [&] { mu->run(2); });
    }
    const bool muFact = muOk && mu->infog(1) >= 0;
#else
    double tMf = -1;
#endif
    t.time("factorization: ldlnumeric | MUMPS job 2", tF, tMf);
#if LDLBOX_HAVE_MUMPS
    if (!muFact) t.note("MUMPS INFOG(1), INFOG(2)", "", std::to_string(mu->infog(1)) + ", " + std::to_string(mu->infog(2)));
    if (!muSettings.empty()) t.note("MUMPS settings after untimed runs", "", muSettings);
#endif
    {
        // The same factorization with a larger block for the Schur update
        // (ICNTL(5) = 32; the default is 5).
        const std::vector<double> icntl = {6, 6, 1, 0, 32, 5, 4};
        double tB = ldlbench::best(reps, [&] { ldlchain::factorIndefinite(mods, x, an, a.n, nullptr, icntl); });
        t.time("  ldlnumeric with ICNTL(5) = 32 (block size)", tB, tMf);
    }
    {
        t.time("  ldlnumeric with La, Liw of its output (one pass)", tR, tMf);
        t.note("  from the forecast / one pass; enlarged then",
               Table::fmt("%.2f", tF / tR) + (g.enlarged ? "; yes" : "; no"), "");
        // Peak memory of the ldlnumeric call from the forecast lengths: the
        // process's peak resident size during the call above its size
        // before (its arguments already built), against the final arrays a
        // and iw (8 bytes a word).
        auto peakOfCall = [&](const ldlchain::Analysis& lengths, double& fin) {
            const std::vector<ldlbox::Array> args = {x, lengths.lsymb()};
            std::vector<ldlbox::Array> out;
            const double peak = ldlbench::peakBytesOf([&] { out = mods.call("ldlnumeric", 4, args); });
            fin = 8.0 * static_cast<double>(out[0].numel() + out[1].numel());
            return peak;
        };
        double fin = 0, fin1 = 0;
        const double peak = peakOfCall(an, fin);
        t.note("  peak memory of the call | final a + iw (MB)", Table::fmt("%.2f", peak / 1e6),
               Table::fmt("%.2f", fin / 1e6) + Table::fmt(" (%.2f)", peak / fin));
        // The same for the one-pass call.
        const double peak1 = peakOfCall(again, fin1);
        t.note("  the same, one-pass call", Table::fmt("%.2f", peak1 / 1e6),
               Table::fmt("%.2f", fin1 / 1e6) + Table::fmt(" (%.2f)", peak1 / fin1));
    }
    const ldlchain::FactorSummary& s = f.summary;
#if LDLBOX_HAVE_MUMPS
    t.count("factor reals: iw(2) | INFOG(9)", static_cast<double>(s.factorReals),
            muFact ? static_cast<double>(mu->infog(9)) : -1);
    t.count("negative eigenvalues | INFOG(12)", static_cast<double>(s.negative),
            muFact ? static_cast<double>(mu->infog(12)) : -1);
    t.count("delayed pivots (at least) | INFOG(13)", static_cast<double>(s.delayed),
            muFact ? static_cast<double>(mu->infog(13)) : -1);
    t.count("largest front | INFOG(11)", static_cast<double>(s.largestFront),
            muFact ? static_cast<double>(mu->infog(11)) : -1);
#else
    t.note("factor reals", std::to_string(s.factorReals), "-");
#endif
    t.note("status; pivots 1x1/full2x2/tile/oxo",
           std::to_string(f.status) + "; " + std::to_string(s.pivots1x1) + "/" + std::to_string(s.full2x2) + "/" +
               std::to_string(s.tile) + "/" + std::to_string(s.oxo),
           "");
    t.note("uneliminated; retries", std::to_string(s.zero) + "; " + (f.enlarged ? "arrays enlarged" : "none"), "");

    if (!mods.available("ldlsubst")) {
        t.note("ldlsubst", "not built", "");
        t.print("MUMPS");
        return;
    }
    std::vector<double> sol;
    double tS = ldlbench::best(reps, [&] { sol = ldlchain::solveIndefinite(mods, f, b); });
    double res = ldlchain::scaledResidual(a, sol, b);
    double tMs = -1, resM = -1;
#if LDLBOX_HAVE_MUMPS
    if (muFact) {
        tMs = ldlbench::best(reps, [&] {
            mu->rhs = b;
            mu->id.rhs = mu->rhs.data();
            mu->run(3);
        });
        resM = ldlchain::scaledResidual(a, mu->rhs, b);
    }
#endif
    t.time("solve: ldlsubst | MUMPS job 3", tS, tMs);
    t.note("scaled residual", Table::fmt("%.2e", res), resM < 0 ? "-" : Table::fmt("%.2e", resM));
    t.print("MUMPS");
}

}  // namespace

int main(int argc, char** argv) {
    ldlbench::singleThread(argv);
    ldlbench::Options o = ldlbench::parse(argc, argv, kUsage);
    std::vector<ldlbench::MatrixEntry> entries = matrices(o.small);
    if (o.list) {
        for (const auto& s : entries) std::printf("%s\n", s.name.c_str());
        return 0;
    }
    ldlchain::ModuleSet mods(o.modules);
    if (!mods.available("ldlanalyse")) {
        std::fprintf(stderr, "bench_indefinite: ldlanalyse is not built (looked for %s)\n",
                     mods.path("ldlanalyse").c_str());
        return 3;
    }
#if LDLBOX_HAVE_MUMPS
    MPI_Init(&argc, &argv);
#endif
    std::printf("bench_indefinite: ldlbox indefinite chain vs %s; ratio = ldlbox / peer\n",
                LDLBOX_HAVE_MUMPS ? "sequential MUMPS (AMD ordering)" : "no peer (MUMPS not found at build time)");
    int failures = 0;
    for (const auto& s : entries) {
        if (!ldlbench::selected(o, s.name)) continue;
        try {
            runMatrix(s, o, mods);
        } catch (const std::exception& e) {
            std::printf("\n[%s] FAILED: %s\n", s.name.c_str(), e.what());
            ++failures;
        }
    }
#if LDLBOX_HAVE_MUMPS
    MPI_Finalize();
#endif
    return failures ? 1 : 0;
}
