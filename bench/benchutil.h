// benchutil.h: what the benchmark programs share: the matrix list (MatrixEntry,
// shared), the command line (Options, parse, selected), the per-matrix loop
// (load, runSelected), best-of-k timing (best; bestInTurns for programs
// timed side by side), peak memory (peakBytesOf), the aligned comparison
// table (Table) and the single-thread restart (singleThread).
#ifndef LDLBOX_BENCH_BENCHUTIL_H
#define LDLBOX_BENCH_BENCHUTIL_H

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <malloc.h>
#include <unistd.h>
#include <string>
#include <vector>

#if defined(__has_include)
#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#define LDLBOX_BENCH_CALLGRIND 1
#endif
#endif
#ifndef LDLBOX_BENCH_CALLGRIND
#define LDLBOX_BENCH_CALLGRIND 0
#endif

#include "chains.h"
#include "hostapi.h"
#include "matgen.h"
#include "matrixmarket.h"

namespace ldlbench {

struct MatrixEntry {
    std::string name;
    std::function<ldlmm::CscMatrix()> make;
};

struct Options {
    bool small = false;
    std::vector<std::string> only;  // names to run (empty: all)
    std::string modules;
    int reps = 3;                   // best of this many runs for matrices below kRepeatLimit
    bool list = false;
};

// Matrices with more factor entries than this are timed once.
constexpr long long kRepeatLimit = 4000000;

// The directory of the shared Matrix Market files.
inline std::string sharedDir() {
#ifdef LDLBOX_SHARED_MATRICES
    return LDLBOX_SHARED_MATRICES;
#else
    return "../shared/matrices";
#endif
}

// A matrix read from a shared file, named by the file.
inline MatrixEntry shared(const std::string& file) {
    return {file, [file] { return ldlmm::readMatrixMarket(sharedDir() + "/" + file); }};
}

// The options of the command line; an unknown argument prints `usage` and
// exits (status 0 for --help, 2 otherwise).
inline Options parse(int argc, char** argv, const char* usage) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--small") o.small = true;
        else if (a == "--list") o.list = true;
        else if (a == "--only" && i + 1 < argc) o.only.push_back(argv[++i]);
        else if (a == "--modules" && i + 1 < argc) o.modules = argv[++i];
        else if (a == "--reps" && i + 1 < argc) o.reps = std::max(1, std::atoi(argv[++i]));
        else {
            std::fprintf(stderr, "%s", usage);
            std::exit(a == "--help" || a == "-h" ? 0 : 2);
        }
    }
    return o;
}

// Whether --only selects the matrix (every matrix without --only).
inline bool selected(const Options& o, const std::string& name) {
    return o.only.empty() || std::find(o.only.begin(), o.only.end(), name) != o.only.end();
}

// Builds or reads one matrix, announcing it and its size on stdout.
inline ldlmm::CscMatrix load(const MatrixEntry& entry) {
    std::printf("\n[%s] generating/reading...", entry.name.c_str());
    std::fflush(stdout);
    ldlmm::CscMatrix a = entry.make();
    std::printf(" n = %d, nnz = %d\n", a.n, a.nnz());
    return a;
}

// Runs `run` on every matrix the options select; a matrix whose run throws
// is reported as FAILED and the loop goes on.  Returns the number of failures.
inline int runSelected(const std::vector<MatrixEntry>& entries, const Options& o,
                       const std::function<void(const MatrixEntry&)>& run) {
    int failures = 0;
    for (const auto& s : entries) {
        if (!selected(o, s.name)) continue;
        try {
            run(s);
        } catch (const std::exception& e) {
            std::printf("\n[%s] FAILED: %s\n", s.name.c_str(), e.what());
            ++failures;
        }
    }
    return failures;
}

// Prints the names of the matrices (--list).
inline void list(const std::vector<MatrixEntry>& entries) {
    for (const auto& s : entries) std::printf("%s\n", s.name.c_str());
}

// Resident memory figure of this process from /proc/self/status (VmRSS,
// VmHWM, ...) in bytes; 0 when it cannot be read.
inline double procStatusBytes(const char* key) {
    FILE* f = std::fopen("/proc/self/status", "r");
    if (!f) return 0;
    char line[256];
    double kb = 0;
    const std::size_t len = std::strlen(key);
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, key, len) == 0 && line[len] == ':') kb = std::atof(line + len + 1);
    std::fclose(f);
    return kb * 1024.0;
}

// Peak resident memory added while f runs: the high-water mark is reset
// (clear_refs 5) and read afterwards, minus the resident size before.  Free
// heap memory and the freed blocks the stand-in host keeps for reuse are
// returned to the system first, so that reused blocks do not hide
// allocations.  Negative when the kernel does not offer the reset.
inline double peakBytesOf(const std::function<void()>& f) {
    malloc_trim(0);
    ldlbox::host::releaseKeptBlocks();
    FILE* c = std::fopen("/proc/self/clear_refs", "w");
    if (!c) return -1;
    std::fputs("5", c);
    std::fclose(c);
    const double before = procStatusBytes("VmRSS");
    f();
    return procStatusBytes("VmHWM") - before;
}

// Best wall time of `reps` runs of f.
inline double best(int reps, const std::function<void()>& f) {
    double t = 1e300;
    for (int r = 0; r < reps; ++r) {
        double t0 = ldlchain::now();
        f();
        t = std::min(t, ldlchain::now() - t0);
    }
    return t;
}

// Wall time of one run of f.
inline double wallOf(const std::function<void()>& f) {
    const double t0 = ldlchain::now();
    f();
    return ldlchain::now() - t0;
}

// One timed run: `run` returns the seconds it counts (for a module, the
// module call alone, as ModuleSet::call reports it, not the chain's reading
// of the results; for a peer, wallOf its library call).  `before` and
// `after` run untimed around it (to prepare an input, release a result).
struct Turn {
    std::function<double()> run;
    std::function<void()> after = [] {};
    std::function<void()> before = [] {};
    std::string name{};  // what a count of the run is filed under (countingTurns)
};

// When set (bench_scaling --count, under callgrind), bestInTurns runs every
// turn once, callgrind collecting during its run alone, and dumps the counts
// of each run under the turn's name; bench/workcounts.sh reads the dumps.
inline bool& countingTurns() {
    static bool on = false;
    return on;
}

// Best time of each turn over `reps` rounds.  Each round runs every turn
// once, in order, so that ldlbox and its peer are timed side by side: this
// machine has slow spells lasting seconds, and the best of k runs of one
// program taken before the best of k runs of the other can compare a slow
// spell with a quiet one.  No further round starts after a run longer than
// `stopAfter` seconds.
inline std::vector<double> bestInTurns(int reps, const std::vector<Turn>& turns, double stopAfter = 1e300) {
    std::vector<double> t(turns.size(), 1e300);
    if (countingTurns()) {
        for (std::size_t k = 0; k < turns.size(); ++k) {
            turns[k].before();
#if LDLBOX_BENCH_CALLGRIND
            CALLGRIND_TOGGLE_COLLECT;
#endif
            t[k] = turns[k].run();
#if LDLBOX_BENCH_CALLGRIND
            CALLGRIND_TOGGLE_COLLECT;
            // The macro keeps the pointer past the statement that names it.
            const std::string name = turns[k].name.empty() ? "turn " + std::to_string(k) : turns[k].name;
            CALLGRIND_DUMP_STATS_AT(name.c_str());
#endif
            turns[k].after();
        }
        return t;
    }
    for (int r = 0; r < reps; ++r) {
        double longest = 0;
        for (std::size_t k = 0; k < turns.size(); ++k) {
            turns[k].before();
            const double dt = turns[k].run();
            turns[k].after();
            t[k] = std::min(t[k], dt);
            longest = std::max(longest, dt);
        }
        if (longest > stopAfter) break;
    }
    return t;
}

// One comparison table per matrix: a row per phase, ldlbox beside the peer.
class Table {
public:
    explicit Table(std::string title) : title_(std::move(title)) {}
    // A row of times in seconds with their ratio; a negative peer value
    // means "no peer".
    void time(const std::string& phase, double ours, double peer) {
        rows_.push_back({phase, fmtTime(ours), peer < 0 ? "-" : fmtTime(peer),
                         peer > 0 ? fmt("%.2f", ours / peer) : "-"});
    }
    // A row of counts with their ratio (negative peer: none).
    void count(const std::string& what, double ours, double peer) {
        rows_.push_back({what, fmtCount(ours), peer < 0 ? "-" : fmtCount(peer),
                         peer > 0 ? fmt("%.3f", ours / peer) : "-"});
    }
    // A row of texts, no ratio.
    void note(const std::string& what, const std::string& ours, const std::string& peer) {
        rows_.push_back({what, ours, peer, ""});
    }
    // Prints the title and the rows aligned, the peer's column headed peerName.
    void print(const std::string& peerName) const {
        std::size_t w = 5;
        for (const auto& r : rows_) w = std::max(w, r[0].size());
        std::printf("\n== %s\n", title_.c_str());
        std::printf("  %-*s  %14s  %14s  %8s\n", static_cast<int>(w), "", "ldlbox", peerName.c_str(), "ratio");
        for (const auto& r : rows_)
            std::printf("  %-*s  %14s  %14s  %8s\n", static_cast<int>(w), r[0].c_str(), r[1].c_str(), r[2].c_str(),
                        r[3].c_str());
        std::fflush(stdout);
    }
    // v through the printf format f.
    static std::string fmt(const char* f, double v) {
        char b[64];
        std::snprintf(b, sizeof b, f, v);
        return b;
    }
    // A whole count as an integer, anything else with 4 digits.
    static std::string fmtCount(double v) {
        if (v == std::floor(v) && std::fabs(v) < 1e15) return fmt("%.0f", v);
        return fmt("%.4g", v);
    }
    // Seconds in us, ms or s.
    static std::string fmtTime(double s) {
        char b[64];
        if (s < 1e-3) std::snprintf(b, sizeof b, "%.1f us", s * 1e6);
        else if (s < 1.0) std::snprintf(b, sizeof b, "%.2f ms", s * 1e3);
        else std::snprintf(b, sizeof b, "%.3f s", s);
        return b;
    }

private:
    std::string title_;
    std::vector<std::vector<std::string>> rows_;
};

// Keeps peers and ldlbox single-threaded whatever the BLAS or OpenMP build.
// The OpenMP and BLAS runtimes read their thread counts when they are
// loaded, before main runs, so the program starts itself again once with
// the variables set.
inline void singleThread(char** argv) {
    if (std::getenv("LDLBOX_BENCH_ONE_THREAD")) return;
    setenv("LDLBOX_BENCH_ONE_THREAD", "1", 1);
    setenv("OMP_NUM_THREADS", "1", 1);
    setenv("OMP_THREAD_LIMIT", "1", 1);  // also caps explicit num_threads clauses
    setenv("OPENBLAS_NUM_THREADS", "1", 1);
    setenv("GOTO_NUM_THREADS", "1", 1);
    execv("/proc/self/exe", argv);
    // exec failed: go on in this process (thread counts may not be one)
}

}  // namespace ldlbench

#endif
