// bench_scaling: how the analysis phases grow with the problem size, for
// ldlbox and its peer side by side in one run.  For each family of
// generated matrices (3-D Laplacians, interior-point normal matrices with
// dense rows, KKT matrices) and each of 4 sizes it times
//   permfill               against amd_order,
//   structplan             against cholmod_analyze_p with the same ordering,
//   ldlanalyse (default)   against MUMPS's analysis (job 1, AMD ordering),
//   ldlanalyse ICNTL(4)=10 against the same MUMPS analysis,
// and prints one markdown table row per phase and family: the times at the
// 4 sizes, the ratios at the smallest and the largest, and the exponents
// fitted to both (least squares of log t on log n).  `ldlbench --scaling`
// runs it.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <numeric>
#include <utility>
#include <string>
#include <vector>

#include "benchutil.h"
#include "peers.h"

namespace {

using ldlbench::Table;
using ldlbox::Array;

const char* kUsage =
    "usage: bench_scaling [--family NAME]... [--phase NAME]... [--reps K] [--modules DIR] [--digests]\n"
    "                     [--against DIR] [--count]\n"
    "  --family F  lap3d, normal (4 dense rows), normal16, normal64 (16, 64 dense rows), kkt (odd grid\n"
    "              sizes) or kkteven (even grid sizes); normals, normal16s, normal64s: the normal matrices\n"
    "              symmetrically permuted by a seeded random numbering (dense rows spread over it)\n"
    "              (repeatable; default: lap3d, normal, kkt)\n"
    "  --phase P   permfill, structplan, ldlanalyse or ldlanalyse10 (repeatable; default: all)\n"
    "  --reps K    best of K timed runs (default 3; a run over 2 s is not repeated)\n"
    "  --digests   also print a digest of every result of ldlbox, to compare two builds\n"
    "  --count     run every call once, callgrind counting each call alone (bench/workcounts.sh runs\n"
    "              this under valgrind and prints the counts; the times printed are valgrind's)\n"
    "  --against D also time permfill of the modules in D, run by run alternating with ldlbox's\n"
    "              (best and median of the --reps pairs; the load moves separate runs more)\n";

struct Family {
    std::string name;
    std::string what;                 // description for the table
    std::vector<int> params;          // generator parameter of each size
    std::function<ldlmm::CscMatrix(int)> make;
};

// P A P' for a random numbering drawn from a fixed seed (the same matrix
// on every run and machine: a plain Fisher-Yates on a 64-bit LCG), columns
// sorted as the host stores them.
ldlmm::CscMatrix shuffled(const ldlmm::CscMatrix& a) {
    std::vector<int> to(static_cast<std::size_t>(a.n));
    std::iota(to.begin(), to.end(), 0);
    std::uint64_t x = 0x9e3779b97f4a7c15ull;
    for (int i = a.n - 1; i > 0; --i) {
        x = x * 6364136223846793005ull + 1442695040888963407ull;
        std::swap(to[i], to[static_cast<int>((x >> 33) % static_cast<std::uint64_t>(i + 1))]);
    }
    ldlmm::CscMatrix b = a;
    std::vector<int> from(static_cast<std::size_t>(a.n));
    for (int j = 0; j < a.n; ++j) from[to[j]] = j;
    std::vector<std::pair<int, double>> col;
    int k = 0;
    b.colptr.assign(1, 0);
    for (int jn = 0; jn < a.n; ++jn) {
        const int j = from[jn];
        col.clear();
        for (int p = a.colptr[j]; p < a.colptr[j + 1]; ++p) col.emplace_back(to[a.rowind[p]], a.values[p]);
        std::sort(col.begin(), col.end());
        for (const auto& e : col) {
            b.rowind[k] = e.first;
            b.values[k++] = e.second;
        }
        b.colptr.push_back(k);
    }
    return b;
}

std::vector<Family> families() {
    return {
        {"lap3d", "3-D Laplacian k^3", {20, 30, 40, 50}, [](int k) { return ldlmm::laplacian3d(k); }},
        {"normal", "normal matrix, 4 dense rows", {10000, 20000, 40000, 80000},
         [](int m) { return ldlmm::normalEquations(m, 4); }},
        {"normal16", "normal matrix, 16 dense rows", {10000, 20000, 40000, 80000},
         [](int m) { return ldlmm::normalEquations(m, 16); }},
        {"normal64", "normal matrix, 64 dense rows", {10000, 20000, 40000, 80000},
         [](int m) { return ldlmm::normalEquations(m, 64); }},
        {"normals", "normal matrix, 4 dense rows, shuffled", {10000, 20000, 40000, 80000},
         [](int m) { return shuffled(ldlmm::normalEquations(m, 4)); }},
        {"normal16s", "normal matrix, 16 dense rows, shuffled", {10000, 20000, 40000, 80000},
         [](int m) { return shuffled(ldlmm::normalEquations(m, 16)); }},
        {"normal64s", "normal matrix, 64 dense rows, shuffled", {10000, 20000, 40000, 80000},
         [](int m) { return shuffled(ldlmm::normalEquations(m, 64)); }},
        // kkt2d's constraint rows reach column (2i+k) mod k^2: an odd k (the
        // default family) and an even k give differently shaped patterns.
        {"kkt", "KKT [H A'; A 0], odd k", {97, 137, 193, 273}, [](int k) { return ldlmm::kkt2d(k); }},
        {"kkteven", "KKT [H A'; A 0], even k", {96, 136, 194, 274}, [](int k) { return ldlmm::kkt2d(k); }},
    };
}

struct Phase {
    std::string name;
    std::string label;  // "ldlbox phase vs peer"
};

const std::vector<Phase> kPhases = {
    {"permfill", "`permfill` vs AMD"},
    {"structplan", "`structplan` vs `cholmod_analyze_p` (same ordering)"},
    {"ldlanalyse", "`ldlanalyse` default vs MUMPS analysis"},
    {"ldlanalyse10", "`ldlanalyse` ICNTL(4) = 10 vs MUMPS analysis"},
    // Not a phase: what any structplan must pay in this host for its result
    // (measured with structplan, printed below its row).
    {"floor", "&nbsp;&nbsp;its floor: the result arrays alone (mxCreateSparse, one write of nnz(L) rows and values) vs `cholmod_analyze_p`"},
    // Not a time: the size of structplan's result, nnz(L), in millions.
    {"nnzL", "&nbsp;&nbsp;the size of its result: nnz(L) in millions"},
};

struct Point {
    int n = 0;
    double ours = -1, peer = -1;  // seconds; negative: not measured
    std::uint64_t digest = 0;     // of ldlbox's results (--digests), 0: not taken
};

// FNV-1a digest of host arrays: kind, sizes, field names, and every index
// and value bit, so that two builds can be compared result for result.
std::uint64_t fnv(std::uint64_t h, std::uint64_t v) {
    for (int b = 0; b < 8; ++b) {
        h ^= (v >> (8 * b)) & 0xffu;
        h *= 1099511628211ull;
    }
    return h;
}
std::uint64_t digestOf(const Array& a, std::uint64_t h) {
    if (!a.valid()) return fnv(h, 0);
    h = fnv(h, a.isStruct() ? 3 : a.isSparse() ? 2 : 1);
    h = fnv(h, static_cast<std::uint64_t>(a.rows()));
    h = fnv(h, static_cast<std::uint64_t>(a.cols()));
    if (a.isStruct()) {
        for (const std::string& f : a.fieldNames()) {
            for (char c : f) h = fnv(h, static_cast<unsigned char>(c));
            h = digestOf(a.field(f), h);
        }
        return h;
    }
    if (a.isSparse()) {
        for (int v : a.jc()) h = fnv(h, static_cast<std::uint64_t>(static_cast<std::int64_t>(v)));
        for (int v : a.ir()) h = fnv(h, static_cast<std::uint64_t>(static_cast<std::int64_t>(v)));
    }
    for (double v : a.values()) {
        std::uint64_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        h = fnv(h, bits);
    }
    return h;
}
std::uint64_t digestOf(const std::vector<Array>& out) {
    std::uint64_t h = 1469598103934665603ull;
    for (const Array& a : out) h = digestOf(a, h);
    return h;
}
bool g_digests = false;  // --digests
ldlchain::ModuleSet* g_against = nullptr;  // --against

// Least-squares slope of log t on log n over the measured points.
double exponent(const std::vector<Point>& pts, bool ours) {
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    int m = 0;
    for (const Point& p : pts) {
        double t = ours ? p.ours : p.peer;
        if (t <= 0 || p.n <= 0) continue;
        double x = std::log(static_cast<double>(p.n)), y = std::log(t);
        sx += x;
        sy += y;
        sxx += x * x;
        sxy += x * y;
        ++m;
    }
    if (m < 2) return NAN;
    return (m * sxy - sx * sy) / (m * sxx - sx * sx);
}

std::string ms(double s) {
    if (s < 0) return "-";
    double v = s * 1e3;
    char b[32];
    if (v < 10) std::snprintf(b, sizeof b, "%.2f", v);
    else if (v < 100) std::snprintf(b, sizeof b, "%.1f", v);
    else std::snprintf(b, sizeof b, "%.0f", v);
    return b;
}

std::string kilo(int n) {
    char b[32];
    if (n >= 10000) std::snprintf(b, sizeof b, "%.0fk", n / 1000.0);
    else std::snprintf(b, sizeof b, "%.1fk", n / 1000.0);
    return b;
}

bool wanted(const std::vector<std::string>& list, const std::string& name) {
    return list.empty() || std::find(list.begin(), list.end(), name) != list.end();
}

// The floor is measured with structplan.
std::string phaseOf(const std::string& row) { return row == "floor" || row == "nnzL" ? "structplan" : row; }

// permfill of ldlbox and of the --against modules on x, one run of each in
// turn; prints the best and the median of each and their ratios.
void alternatePermfill(const Array& x, int reps, ldlchain::ModuleSet& mods) {
    std::vector<double> ta, tb;
    for (int r = 0; r < reps; ++r) {
        for (ldlchain::ModuleSet* m : {&mods, g_against}) {
            double t0 = ldlchain::now();
            std::vector<Array> out = m->call("permfill", 1, {x});
            (m == &mods ? ta : tb).push_back(ldlchain::now() - t0);
        }
    }
    std::sort(ta.begin(), ta.end());
    std::sort(tb.begin(), tb.end());
    const double ma = ta[ta.size() / 2], mb = tb[tb.size() / 2];
    std::printf("  alternating: permfill best %s | %s (%.3f), median %s | %s (%.3f)\n", ms(ta[0]).c_str(),
                ms(tb[0]).c_str(), ta[0] / tb[0], ms(ma).c_str(), ms(mb).c_str(), ma / mb);
}

// Times every selected phase on one matrix; results go to pts[phase].  Each
// phase runs ldlbox and its peer side by side (bestInTurns); a round with a
// run over 2 s is not repeated.
void measure(const ldlmm::CscMatrix& a, const std::string& family, const std::vector<std::string>& phases, int reps,
             ldlchain::ModuleSet& mods, std::vector<Point>& pts) {
    using ldlbench::Turn;
    const double kOnce = 2.0;
    for (Point& p : pts) p.n = a.n;
    // The name a --count run files a turn's counts under.
    auto name = [&](Turn& turn, const std::string& what) { turn.name = what + " " + family + " " + std::to_string(a.n); };
    Array x = ldlchain::toHost(a);
    const bool needOrder = wanted(phases, "permfill") || wanted(phases, "structplan");
    Array perm;
    if (needOrder) {
        std::vector<Array> out;
        std::vector<Turn> turns = {{[&] {
                                        double t;
                                        out = mods.call("permfill", 1, {x}, &t);
                                        return t;
                                    },
                                    [&] {
                                        perm = out[0];
                                        if (g_digests && !pts[0].digest) pts[0].digest = digestOf(out);
                                        out.clear();
                                    }}};
        name(turns.back(), wanted(phases, "permfill") ? "permfill ldlbox" : "(order)");
#if LDLBOX_HAVE_CHOLMOD
        std::vector<int> pa;
        if (wanted(phases, "permfill")) {
            turns.push_back({[&] { return ldlbench::wallOf([&] { ldlpeer::amdOrder(a, pa); }); }});
            name(turns.back(), "permfill peer");
        }
#endif
        const std::vector<double> t = ldlbench::bestInTurns(wanted(phases, "permfill") ? reps : 1, turns, kOnce);
        if (wanted(phases, "permfill")) {
            pts[0].ours = t[0];
            if (t.size() > 1) pts[0].peer = t[1];
            if (g_against) alternatePermfill(x, reps, mods);
        }
    }
    if (wanted(phases, "structplan")) {
        // The floor: the factor pattern is a host array of nnz(L) row
        // indices and values, here created and filled once, so every page
        // of it is touched for the first time, as structplan's own result
        // is.
        long long nnzL = -1;
        std::vector<Array> out;
        mxArray* l = nullptr;
        std::vector<Turn> turns = {{[&] {
                                        double t;
                                        out = mods.call("structplan", 2, {x, perm}, &t);
                                        return t;
                                    },
                                    [&] {
                                        if (out[1].scalarValue() != 0)
                                            throw ldlchain::ChainError("structplan: nonzero status");
                                        nnzL = out[0].field("L").nzmax();
                                        if (g_digests && !pts[1].digest) pts[1].digest = digestOf(out);
                                        out.clear();
                                    }},
                                   {[&] {
                                        return ldlbench::wallOf([&] {
                                            l = mxCreateSparse(a.n, a.n, static_cast<mwSize>(nnzL), mxREAL);
                                            std::fill(mxGetIr(l), mxGetIr(l) + nnzL, mwIndex(0));
                                            std::fill(mxGetPr(l), mxGetPr(l) + nnzL, 1.0);
                                        });
                                    },
                                    [&] {
                                        mxDestroyArray(l);
                                        l = nullptr;
                                    }}};
        name(turns[0], "structplan ldlbox");
        name(turns[1], "floor ldlbox");
#if LDLBOX_HAVE_CHOLMOD
        std::vector<int> p0;
        for (double v : perm.values()) p0.push_back(static_cast<int>(v) - 1);
        ldlpeer::Cholmod ch(a);
        cholmod_factor* f = nullptr;
        turns.push_back({[&] { return ldlbench::wallOf([&] { f = ch.analyse(p0); }); }, [&] {
                             if (!f) throw ldlchain::ChainError("cholmod_analyze_p failed");
                             ch.release(f);
                             f = nullptr;
                         }});
        name(turns.back(), "structplan peer");
#endif
        const std::vector<double> t = ldlbench::bestInTurns(reps, turns, kOnce);
        pts[1].ours = t[0];
        pts[4].ours = t[1];
        pts[5].ours = static_cast<double>(nnzL);
        if (t.size() > 2) pts[1].peer = pts[4].peer = t[2];
    }
    const bool an0 = wanted(phases, "ldlanalyse"), an10 = wanted(phases, "ldlanalyse10");
    if (!an0 && !an10) return;
    const double ne = static_cast<double>(ldlchain::lowerCount(a));
    std::vector<Turn> turns;
    std::vector<Array> out[2];
    std::vector<Array> args[2] = {{Array::scalar(ne), x}, {Array::scalar(ne), x}};
    args[1].push_back(Array::column({6, 6, 1, 10, 5, 5, 4}));
    for (int v = 0; v < 2; ++v) {
        if (!(v == 0 ? an0 : an10)) continue;
        turns.push_back({[&, v] {
                             double t;
                             out[v] = mods.call("ldlanalyse", 4, args[v], &t);
                             return t;
                         },
                         [&, v] {
                             if (out[v][2].scalarValue() < 0) throw ldlchain::ChainError("ldlanalyse: negative status");
                             if (g_digests && !pts[2 + v].digest) pts[2 + v].digest = digestOf(out[v]);
                             out[v].clear();
                         }});
        name(turns.back(), v == 0 ? "ldlanalyse ldlbox" : "ldlanalyse10 ldlbox");
    }
#if LDLBOX_HAVE_MUMPS
    // One MUMPS instance per run of its analysis, made before the run.
    std::unique_ptr<ldlpeer::Mumps> mu;
    int info = 0;
    turns.push_back({[&] { return ldlbench::wallOf([&] { info = mu->run(1); }); },
                     [&] {
                         if (info < 0)
                             throw ldlchain::ChainError("MUMPS analysis failed: INFOG(1) = " + std::to_string(info));
                         mu.reset();
                     },
                     [&] { mu.reset(new ldlpeer::Mumps(a)); }});
    name(turns.back(), "ldlanalyse peer");
#endif
    const std::vector<double> t = ldlbench::bestInTurns(reps, turns, kOnce);
    std::size_t k = 0;
    for (int v = 0; v < 2; ++v)
        if (v == 0 ? an0 : an10) pts[2 + v].ours = t[k++];
    const double mumps = k < t.size() ? t[k] : -1;
    for (int v = 0; v < 2; ++v) pts[2 + v].peer = mumps;
}

}  // namespace

int main(int argc, char** argv) {
    ldlbench::singleThread(argv);
    std::vector<std::string> famSel, phaseSel;
    int reps = 3;
    std::string moduleDir, againstDir;
    for (int i = 1; i < argc; ++i) {
        std::string s = argv[i];
        if (s == "--family" && i + 1 < argc) famSel.push_back(argv[++i]);
        else if (s == "--phase" && i + 1 < argc) phaseSel.push_back(argv[++i]);
        else if (s == "--reps" && i + 1 < argc) reps = std::max(1, std::atoi(argv[++i]));
        else if (s == "--modules" && i + 1 < argc) moduleDir = argv[++i];
        else if (s == "--digests") g_digests = true;
        else if (s == "--count") ldlbench::countingTurns() = true;
        else if (s == "--against" && i + 1 < argc) againstDir = argv[++i];
        else {
            std::fprintf(stderr, "%s", kUsage);
            return s == "--help" || s == "-h" ? 0 : 2;
        }
    }
    if (famSel.empty()) famSel = {"lap3d", "normal", "kkt"};
    if (ldlbench::countingTurns() && !LDLBOX_BENCH_CALLGRIND) {
        std::fprintf(stderr, "bench_scaling: --count needs valgrind's callgrind.h at build time\n");
        return 2;
    }
    ldlchain::ModuleSet mods(moduleDir);
    ldlchain::ModuleSet against(againstDir);
    if (!againstDir.empty()) g_against = &against;
    std::vector<std::string> need = {"permfill", "structplan", "ldlanalyse"};
    if (!mods.missing(need).empty()) {
        std::fprintf(stderr, "bench_scaling: permfill, structplan and ldlanalyse must be built (looked for %s)\n",
                     mods.path("permfill").c_str());
        return 3;
    }
    std::printf("bench_scaling: analysis phases over 4 sizes, ldlbox vs %s%s (one thread); times in ms\n",
                LDLBOX_HAVE_CHOLMOD ? "AMD/CHOLMOD" : "(no CHOLMOD)", LDLBOX_HAVE_MUMPS ? " and MUMPS" : " (no MUMPS)");

    struct Row {
        std::string phase, family, name, familyName;
        std::vector<Point> pts;
    };
    std::vector<Row> rows;
    int failures = 0;
    for (const Family& fam : families()) {
        if (!wanted(famSel, fam.name)) continue;
        std::vector<std::vector<Point>> byPhase(kPhases.size());
        for (int param : fam.params) {
            ldlmm::CscMatrix a = fam.make(param);
            std::vector<Point> pts(kPhases.size());
            try {
                measure(a, fam.name, phaseSel, reps, mods, pts);
            } catch (const std::exception& e) {
                std::printf("  %s %d: FAILED: %s\n", fam.name.c_str(), param, e.what());
                ++failures;
            }
            std::printf("  %s n = %d:", fam.name.c_str(), a.n);
            for (std::size_t p = 0; p < kPhases.size(); ++p) {
                if (!wanted(phaseSel, phaseOf(kPhases[p].name))) continue;
                if (kPhases[p].name == "nnzL")
                    std::printf("  nnz(L) %.0f", pts[p].ours);
                else
                    std::printf("  %s %s | %s", kPhases[p].name.c_str(), ms(pts[p].ours).c_str(), ms(pts[p].peer).c_str());
                byPhase[p].push_back(pts[p]);
            }
            std::printf("\n");
            std::fflush(stdout);
        }
        for (std::size_t p = 0; p < kPhases.size(); ++p)
            if (wanted(phaseSel, phaseOf(kPhases[p].name))) rows.push_back({kPhases[p].label, fam.what, kPhases[p].name, fam.name, byPhase[p]});
    }

    std::printf("\n| phase | family (n) | ldlbox (ms) | peer (ms) | ratio, smallest → largest | exponent: ldlbox / peer |\n");
    std::printf("|---|---|---|---|---|---|\n");
    // Printed with the floor right below structplan's rows.
    for (std::size_t p : {0, 1, 4, 5, 2, 3}) {
        const Phase& ph = kPhases[p];
        for (const Row& r : rows) {
            if (r.phase != ph.label) continue;
            std::string ns, ours, peer;
            for (std::size_t i = 0; i < r.pts.size(); ++i) {
                const char* sep = i ? ", " : "";
                ns += sep + kilo(r.pts[i].n);
                const bool count = ph.name == "nnzL";
                ours += sep + (count ? Table::fmt("%.3g", r.pts[i].ours / 1e6) : ms(r.pts[i].ours));
                peer += sep + (count ? std::string("-") : ms(r.pts[i].peer));
            }
            std::string ratio = "-";
            if (!r.pts.empty() && r.pts.front().peer > 0 && r.pts.back().peer > 0 && r.pts.front().ours > 0 &&
                r.pts.back().ours > 0) {
                char b[64];
                std::snprintf(b, sizeof b, "%.2f → %.2f", r.pts.front().ours / r.pts.front().peer,
                              r.pts.back().ours / r.pts.back().peer);
                ratio = b;
            }
            auto fmtExp = [](double e) { return std::isnan(e) ? std::string("-") : Table::fmt("%.2f", e); };
            const std::string ex = fmtExp(exponent(r.pts, true)) + " / " + fmtExp(exponent(r.pts, false));
            std::printf("| %s | %s (%s) | %s | %s | %s | %s |\n", r.phase.c_str(), r.family.c_str(), ns.c_str(),
                        ours.c_str(), peer.c_str(), ratio.c_str(), ex.c_str());
        }
    }
    if (g_digests) {
        std::printf("\ndigests of ldlbox's results (all outputs of the first call):\n");
        for (const Row& r : rows)
            for (const Point& p : r.pts)
                if (p.digest)
                    std::printf("  %-12s %-9s n = %7d  %016llx\n", r.name.c_str(), r.familyName.c_str(), p.n,
                                static_cast<unsigned long long>(p.digest));
    }
    return failures ? 1 : 0;
}
