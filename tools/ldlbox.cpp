// ldlbox.cpp: the command-line program (main and its commands cmdOrder, cmdAnalyseDefinite,
// cmdAnalyseIndefinite, cmdSolve, cmdDemo).  A small host: it reads a Matrix
// Market file (or builds an example), loads the ldlbox modules with the
// loader and runs an ordering, an analysis or a whole solver chain on it,
// printing one aligned report per command.
#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "chains.h"
#include "matgen.h"
#include "matrixmarket.h"

namespace {

using ldlchain::ChainError;
using ldlchain::ModuleSet;

// Exit codes.
constexpr int kOk = 0;
// Besides the cases named here, main returns this for any exception that leaves a command, such as
// an unreadable matrix file or a module error.
constexpr int kFailed = 1;      // a run failed or (demo) a residual was not small
constexpr int kUsage = 2;       // bad command line
// Decided before the matrix is loaded, so a missing module is reported even when the file is bad
// too.
constexpr int kNotBuilt = 3;    // a module the command needs is not built

// Scaled residuals at or below this count as small in `demo`.
constexpr double kSmallResidual = 1e-10;

// Sizes of the built-in examples.
constexpr int kGrid = 100;      // definite: 2-D Laplacian on a 100x100 grid
constexpr int kKktGrid = 60;    // indefinite: KKT from a 60x60 grid

// The defaults 100 and 60, the grid option's meaning and the exit codes are written out by hand
// here; keep them in step with kGrid, kKktGrid and the constants above.
const char* kUsageText =
    "usage: ldlbox <command> [options] [FILE.mtx]\n"
    "\n"
    "Runs the ldlbox modules (loaded like a MATLAB/Octave host loads them) on a\n"
    "sparse symmetric matrix read from a Matrix Market file, or on a built-in\n"
    "example when no file is given.\n"
    "\n"
    "commands:\n"
    "  order    [FILE]               fill-reducing ordering (permfill): n, nnz, time\n"
    "  analyse  [FILE]               permfill + structplan: nnz(L), supernodes, flops\n"
    "  analyse  --indefinite [FILE]  ldlanalyse: tree nodes, 2x2 pivots, forecasts\n"
    "  solve    [FILE]               definite chain: permfill, structplan, numfactor,\n"
    "                                lsweep, D^-1, ltsweep; b = A*ones, residual\n"
    "  solve    --indefinite [FILE]  indefinite chain: ldlanalyse, ldlnumeric, ldlsubst\n"
    "  demo                          both solve chains on the built-in examples;\n"
    "                                fails unless both scaled residuals are small\n"
    "\n"
    "options:\n"
    "  -i, --indefinite   use the indefinite chain (analyse, solve)\n"
    "  --modules DIR      load the modules from DIR (default: modules/ beside the\n"
    "                     program or its parent directory, else the build tree)\n"
    "  --grid K           size of the built-in example: K x K grid (definite:\n"
    "                     2-D Laplacian, default 100; indefinite: KKT, default 60)\n"
    "  -h, --help         this text\n"
    "\n"
    "FILE: Matrix Market coordinate format, real, integer or pattern, general or\n"
    "symmetric (one triangle stored). The matrix must be square and symmetric.\n"
    "\n"
    "exit status: 0 success, 1 failure (or a residual that is not small in demo),\n"
    "2 bad command line, 3 a needed module is not built.\n";

// ---- report ---------------------------------------------------------------

// Label/value lines printed with the labels padded to one width.
class Report {
public:
    explicit Report(std::string title) : title_(std::move(title)) {}
    // Rows keep the order of the calls, and a repeated label gives a second row rather than
    // replacing the first.
    void add(const std::string& label, const std::string& value) { rows_.emplace_back(label, value); }
    // The column width depends on all rows, so nothing can be printed until the last one is added.
    // With the labels "n" and "nnz(A)" both are padded to 6 characters. A report without rows
    // prints its title alone.
    void print() const {
        std::size_t w = 0;
        for (const auto& r : rows_) w = std::max(w, r.first.size());
        std::printf("%s\n", title_.c_str());
        // The * in the format takes its width from an int argument, hence the cast from size_t.
        for (const auto& r : rows_) std::printf("  %-*s  %s\n", static_cast<int>(w), r.first.c_str(), r.second.c_str());
    }

private:
    std::string title_;
    std::vector<std::pair<std::string, std::string>> rows_;
};

// The attribute makes the compiler check the arguments against the format. It sits on a separate
// declaration because GCC does not accept it in this position on a definition.
std::string fmt(const char* f, ...) __attribute__((format(printf, 1, 2)));
// The result is cut at 255 characters, since vsnprintf never writes past the buffer and always
// ends it with a zero. Text of unbounded length, such as a file name, must be joined with +
// instead of being passed through here.
std::string fmt(const char* f, ...) {
    char buf[256];
    va_list ap;
    va_start(ap, f);
    std::vsnprintf(buf, sizeof buf, f, ap);
    va_end(ap);
    return buf;
}

// The fixed width of 10 lines up the decimal points of successive rows: 0.0123 seconds becomes
// "12.300 ms" with four spaces before it.
std::string ms(double seconds) { return fmt("%10.3f ms", seconds * 1e3); }
std::string count(long long v) { return fmt("%lld", v); }

// ---- command line ---------------------------------------------------------

struct Options {
    std::string command;
    std::string file;
    std::string modules;
    bool indefinite = false;
    // parse accepts no size below 2, so 0 cannot be confused with a size the user gave.
    int grid = 0;  // 0: the default of the chosen example
};

// Not derived from std::exception, so only the handler around parse in main catches it; the
// commands must not throw it.
struct UsageError {
    std::string text;
};

// The first word that is not an option is the command and the second the file; options may stand
// before, between or after them. A repeated option with a value keeps the last one. Whether the
// words fit together is checked only after the loop, when all of them are known.
Options parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "-h" || a == "--help" || a == "help") {
            // Returns at once, so "solve --help" shows the help and later arguments are not looked
            // at. A bad argument standing before it still throws first.
            o.command = "help";
            return o;
        } else if (a == "-i" || a == "--indefinite") {
            o.indefinite = true;
        } else if (a == "--modules") {
            // The next argument is taken as the value whatever it looks like: "--modules -i" names
            // a directory "-i" and does not select the indefinite chain.
            if (++i >= argc) throw UsageError{"--modules needs a directory"};
            o.modules = argv[i];
        } else if (a == "--grid") {
            if (++i >= argc) throw UsageError{"--grid needs a size"};
            char* end = nullptr;
            long k = std::strtol(argv[i], &end, 10);
            // The test of *end rejects trailing characters as in "12x". An empty argument parses
            // as 0 and fails the lower limit, and a number too large for long is clamped by strtol
            // and fails the upper one. The limit also keeps k * k in loadProblem within int: 4000
            // * 4000 is 16,000,000.
            if (!end || *end || k < 2 || k > 4000) throw UsageError{"--grid needs an integer from 2 to 4000"};
            o.grid = static_cast<int>(k);
        } else if (!a.empty() && a[0] == '-') {
            // Reached only after the known options were tried. A file whose name begins with a
            // dash has to be given with a path, as in "./-a.mtx".
            throw UsageError{"unknown option '" + a + "'"};
        } else if (o.command.empty()) {
            o.command = a;
        } else if (o.file.empty()) {
            o.file = a;
        } else {
            throw UsageError{"more than one file given ('" + o.file + "', '" + a + "')"};
        }
    }
    if (o.command.empty()) throw UsageError{"no command given"};
    if (o.command != "order" && o.command != "analyse" && o.command != "analyze" && o.command != "solve" &&
        o.command != "demo")
        throw UsageError{"unknown command '" + o.command + "'"};
    // Both spellings are folded into one here, so main compares against "analyse" alone.
    if (o.command == "analyze") o.command = "analyse";
    if (o.command == "order" && o.indefinite) throw UsageError{"order has no --indefinite form"};
    // --grid and --modules remain allowed for demo; the grid size then applies to both examples.
    if (o.command == "demo" && (!o.file.empty() || o.indefinite))
        throw UsageError{"demo takes no file and no --indefinite"};
    return o;
}

// ---- matrices -------------------------------------------------------------

struct Problem {
    std::string name;
    ldlmm::CscMatrix a;
};

// The matrix of a command: the file, or the built-in example of the chain.
Problem loadProblem(const Options& o, bool indefinite) {
    // The indefinite flag only chooses between the two examples. A file is read and checked the
    // same way for either chain, and --grid has no effect on it.
    Problem p;
    if (o.file.empty()) {
        if (indefinite) {
            int k = o.grid ? o.grid : kKktGrid;
            p.a = ldlmm::kkt2d(k);
            int nh = k * k;
            // For k = 60, nh is 3600 and the text says A: 1800x3600. The division rounds down for
            // odd k: k = 5 gives 12x25.
            p.name = fmt("built-in KKT [H A'; A 0], H: 2-D Laplacian %dx%d grid, A: %dx%d", k, k, nh / 2, nh);
        } else {
            int k = o.grid ? o.grid : kGrid;
            p.a = ldlmm::laplacian2d(k);
            p.name = fmt("built-in 2-D Laplacian, %dx%d grid", k, k);
        }
        return p;
    }
    p.name = o.file;
    p.a = ldlmm::readMatrixMarket(o.file);  // MatrixMarketError on any fault
    // The checks below reuse the reader's exception type, so main reports them like any other
    // fault of the file.
    if (p.a.m != p.a.n)
        throw ldlmm::MatrixMarketError(o.file + ": the matrix is " + std::to_string(p.a.m) + "x" +
                                       std::to_string(p.a.n) + "; ldlbox needs a square symmetric matrix");
    if (!ldlchain::isSymmetric(p.a))
        throw ldlmm::MatrixMarketError(o.file + ": the matrix is not symmetric; ldlbox needs a symmetric matrix");
    // A 0x0 matrix passes the test for squareness, so it needs this test of its own before a
    // module gets it.
    if (p.a.n == 0) throw ldlmm::MatrixMarketError(o.file + ": the matrix is empty (0x0)");
    return p;
}

void describe(Report& r, const Problem& p) {
    r.add("matrix", p.name);
    r.add("n", count(p.a.n));
    // The two numbers differ by the entries strictly above the diagonal: a full 2x2 matrix shows 4
    // and 3.
    r.add("nnz(A)", count(p.a.nnz()) + fmt("  (both triangles; %lld on or below the diagonal)", ldlchain::lowerCount(p.a)));
}

// Refuses to start when a module of the command is not built.
bool requireModules(const ModuleSet& mods, const std::vector<std::string>& names, const std::string& what) {
    // Tests only that the files are there. One that exists but cannot be loaded passes here and
    // raises ChainError on first use, which ends in exit code 1 instead of 3. All missing names
    // are listed, but the path searched is shown for the first one only.
    std::vector<std::string> miss = mods.missing(names);
    if (miss.empty()) return true;
    std::string list;
    for (const auto& m : miss) list += (list.empty() ? "" : ", ") + m;
    std::fprintf(stderr, "ldlbox %s: module%s not built yet: %s\n", what.c_str(), miss.size() > 1 ? "s" : "",
                 list.c_str());
    std::fprintf(stderr, "  (looked for %s; build with: cmake --build <build dir> --target modules)\n",
                 mods.path(miss[0]).c_str());
    return false;
}

// A count beyond the end is cut to the whole list. The caller asks for 2 and relies on
// kDefiniteModules beginning with permfill and structplan.
std::vector<std::string> firstN(const std::vector<std::string>& v, std::size_t n) {
    return std::vector<std::string>(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(std::min(n, v.size())));
}

std::string residualText(double r) {
    // The C library may print a NaN with a sign, so the spelling is fixed here.
    if (std::isnan(r)) return "nan";
    return fmt("%.3e", r);
}

// ---- commands -------------------------------------------------------------

int cmdOrder(const Options& o, ModuleSet& mods) {
    if (!requireModules(mods, {"permfill"}, "order")) return kNotBuilt;
    Problem p = loadProblem(o, false);
    double t = 0;
    ldlbox::Array x = ldlchain::toHost(p.a);
    ldlbox::Array perm = ldlchain::order(mods, x, &t);
    Report r("ldlbox order: fill-reducing ordering (permfill)");
    describe(r, p);
    r.add("permfill", ms(t));
    // The lambda is called on the spot to build the value. An ordering of 3 entries is shown
    // whole; one of 6 shows five numbers and then " ...". The host array holds doubles, hence %.0f
    // for whole numbers.
    r.add("perm(1..5)", [&] {
        std::string s;
        std::vector<double> v = perm.values();
        for (std::size_t i = 0; i < v.size() && i < 5; ++i) s += fmt("%s%.0f", i ? " " : "", v[i]);
        return s + (v.size() > 5 ? " ..." : "");
    }());
    r.print();
    return kOk;
}

int cmdAnalyseDefinite(const Options& o, ModuleSet& mods) {
    if (!requireModules(mods, firstN(ldlchain::kDefiniteModules, 2), "analyse")) return kNotBuilt;
    Problem p = loadProblem(o, false);
    double to = 0, ta = 0;
    ldlbox::Array x = ldlchain::toHost(p.a);
    // structplan works on the ordering permfill returns, so the two calls cannot be swapped. The
    // same host matrix serves both.
    ldlbox::Array perm = ldlchain::order(mods, x, &to);
    ldlchain::Symbolic s = ldlchain::analyse(mods, x, perm, &ta);
    Report r("ldlbox analyse: ordering and supernodal symbolic factorization (permfill, structplan)");
    describe(r, p);
    r.add("permfill", ms(to));
    r.add("structplan", ms(ta));
    r.add("nnz(L)", count(s.nnzL) + "  (diagonal included)");
    r.add("supernodes", count(s.nsuper));
    r.add("largest supernode", count(s.largestSuper) + " columns");
    r.add("flops", fmt("%.4g  (sum of squared column counts)", s.flops));
    r.print();
    return kOk;
}

int cmdAnalyseIndefinite(const Options& o, ModuleSet& mods) {
    if (!requireModules(mods, {"ldlanalyse"}, "analyse --indefinite")) return kNotBuilt;
    Problem p = loadProblem(o, true);
    double t = 0;
    // The analysis is given the number of entries in the lower triangle, not nnz(A), although the
    // host matrix holds both triangles.
    ldlchain::Analysis an = ldlchain::analyseIndefinite(mods, ldlchain::toHost(p.a), ldlchain::lowerCount(p.a), &t);
    Report r("ldlbox analyse --indefinite: multifrontal analysis (ldlanalyse)");
    describe(r, p);
    r.add("ldlanalyse", ms(t));
    // A negative status has already raised ChainError, so what is printed here is zero or
    // positive.
    r.add("status", count(an.status));
    r.add("tree nodes", count(an.nodes));
    r.add("tile pivots", count(an.tilePivots));
    r.add("oxo pivots", count(an.oxoPivots));
    r.add("largest full-node front", count(an.largestFullFront) + "  (from the node costs; structured nodes not counted)");
    // Without a forecast, la and liw still hold fallback lengths; the flag keeps those from being
    // shown as results of the analysis.
    if (an.forecast) {
        r.add("forecast storage", count(an.la) + " reals (La), " + count(an.liw) + " integers (Liw)");
    } else {
        r.add("forecast storage", "not reported with this status");
    }
    r.add("forecast operations", fmt("%.4g  (sum of node elimination costs; largest %.4g)", an.costSum, an.largestCost));
    r.print();
    return kOk;
}

void reportDefinite(Report& r, const ldlchain::DefiniteRun& d) {
    r.add("permfill", ms(d.tOrder));
    r.add("structplan", ms(d.tAnalyse));
    r.add("tmpsiz", ms(d.tTmpsiz) + "   " + count(d.tmpsiz) + (d.tmpsizExact ? " (exact requirement)" : " (r(r+1)/2 bound)"));
    r.add("numfactor", ms(d.tFactor));
    r.add("lsweep", ms(d.tForward));
    r.add("D^-1", ms(d.tDiag));
    r.add("ltsweep", ms(d.tBackward));
    // Sums the seven timed steps only; reading or building the matrix is not included.
    r.add("total", ms(d.tOrder + d.tAnalyse + d.tTmpsiz + d.tFactor + d.tForward + d.tDiag + d.tBackward));
    r.add("nnz(L)", count(d.sym.nnzL) + fmt("  (%d supernodes, largest %d columns)", d.sym.nsuper, d.sym.largestSuper));
    r.add("skipped pivots", count(d.skipped));
    r.add("raised pivots", count(d.raised));
    r.add("scaled residual", residualText(d.residual) + "  (|Ax-b|inf / (|A|1 |x|inf + |b|inf), b = A*ones)");
}

void reportIndefinite(Report& r, const ldlchain::IndefiniteRun& d) {
    const ldlchain::FactorSummary& s = d.fac.summary;
    r.add("ldlanalyse", ms(d.tAnalyse));
    r.add("ldlnumeric", ms(d.tFactor));
    r.add("ldlsubst", ms(d.tSolve));
    r.add("total", ms(d.tAnalyse + d.tFactor + d.tSolve));
    r.add("analysis status", count(d.an.status) + fmt("  (%lld tree nodes, %lld tile and %lld oxo pivots chosen)",
                                                     d.an.nodes, d.an.tilePivots, d.an.oxoPivots));
    r.add("factorization status", count(d.fac.status));
    r.add("pivots", fmt("%lld 1x1, %lld full 2x2, %lld tile, %lld oxo", s.pivots1x1, s.full2x2, s.tile, s.oxo));
    r.add("delayed pivots", count(s.delayed) + "  (at least: eliminated at a later node than planned)");
    r.add("inertia", fmt("%lld positive, %lld negative, %lld uneliminated", s.positive, s.negative, s.zero));
    r.add("largest front", count(s.largestFront));
    r.add("factor storage", count(s.factorReals) + " reals, " + count(s.factorIntegers) + " integers");
    r.add("retries", d.fac.enlarged ? fmt("yes: arrays enlarged to %lld reals, %lld integers (forecast %lld, %lld)",
                                          d.fac.la, d.fac.liw, d.an.la, d.an.liw)
                                    : std::string("none (forecast lengths sufficed)"));
    // The counts above are printed even when decoding stopped early, so this row is what tells the
    // reader not to rely on them.
    if (!s.decoded) r.add("note", "the factor records could not be fully decoded; counts may be partial");
    r.add("scaled residual", residualText(d.residual) + "  (|Ax-b|inf / (|A|1 |x|inf + |b|inf), b = A*ones)");
}

int cmdSolve(const Options& o, ModuleSet& mods) {
    if (o.indefinite) {
        if (!requireModules(mods, ldlchain::kIndefiniteModules, "solve --indefinite")) return kNotBuilt;
        Problem p = loadProblem(o, true);
        ldlchain::IndefiniteRun d = ldlchain::runIndefinite(mods, p.a);
        Report r("ldlbox solve --indefinite: indefinite chain (ldlanalyse, ldlnumeric, ldlsubst)");
        describe(r, p);
        reportIndefinite(r, d);
        r.print();
        // The residual is shown but not judged, so solve succeeds even when it is large; only demo
        // turns it into an exit code.
        return kOk;
    }
    if (!requireModules(mods, ldlchain::kDefiniteModules, "solve")) return kNotBuilt;
    Problem p = loadProblem(o, false);
    ldlchain::DefiniteRun d = ldlchain::runDefinite(mods, p.a);
    Report r("ldlbox solve: definite chain (permfill, structplan, numfactor, lsweep, ltsweep)");
    describe(r, p);
    reportDefinite(r, d);
    r.print();
    return kOk;
}

// Runs the definite chain, then the indefinite one, and goes on to the second even if the first
// fails. The two flags collect the outcome for the single verdict at the end.
int cmdDemo(const Options& o, ModuleSet& mods) {
    bool allSmall = true, anyMissing = false;
    for (int chain = 0; chain < 2; ++chain) {
        const bool indef = chain == 1;
        const auto& names = indef ? ldlchain::kIndefiniteModules : ldlchain::kDefiniteModules;
        if (chain) std::printf("\n");
        if (!requireModules(mods, names, indef ? "demo (indefinite chain)" : "demo (definite chain)")) {
            anyMissing = true;
            continue;
        }
        Problem p = loadProblem(o, indef);
        double res = 0;
        // Only a ChainError is confined to its own chain. Any other exception passes to main and
        // ends the demo without a verdict.
        try {
            if (indef) {
                ldlchain::IndefiniteRun d = ldlchain::runIndefinite(mods, p.a);
                Report r("ldlbox demo: indefinite chain (ldlanalyse, ldlnumeric, ldlsubst)");
                describe(r, p);
                reportIndefinite(r, d);
                res = d.residual;
                r.add("result", res <= kSmallResidual ? "ok" : "FAILED: residual is not small");
                r.print();
            } else {
                ldlchain::DefiniteRun d = ldlchain::runDefinite(mods, p.a);
                Report r("ldlbox demo: definite chain (permfill, structplan, numfactor, lsweep, ltsweep)");
                describe(r, p);
                reportDefinite(r, d);
                res = d.residual;
                r.add("result", res <= kSmallResidual ? "ok" : "FAILED: residual is not small");
                r.print();
            }
        } catch (const ChainError& e) {
            std::fprintf(stderr, "ldlbox demo: %s\n", e.what());
            allSmall = false;
            continue;
        }
        // Written as a negation so that a NaN residual, for which every comparison is false,
        // counts as a failure; res > kSmallResidual would let it pass. A residual of 3e-12 passes
        // and 2e-9 fails.
        if (!(res <= kSmallResidual)) allSmall = false;
    }
    std::printf("\n");
    // Missing modules take precedence: if one chain could not start and the other failed, the exit
    // code is still 3.
    if (anyMissing) {
        std::printf("ldlbox demo: FAILED (modules missing)\n");
        return kNotBuilt;
    }
    std::printf("ldlbox demo: %s\n", allSmall ? "both chains solved to a small scaled residual" : "FAILED");
    return allSmall ? kOk : kFailed;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    try {
        o = parse(argc, argv);
    } catch (const UsageError& e) {
        // After an error the usage text goes to stderr, while requested help goes to stdout, where
        // it can be piped.
        std::fprintf(stderr, "ldlbox: %s\n\n%s", e.text.c_str(), kUsageText);
        return kUsage;
    }
    if (o.command == "help") {
        std::fputs(kUsageText, stdout);
        return kOk;
    }
    // An empty directory selects the default search. Nothing is loaded yet; each module is loaded
    // when a command first uses it.
    ModuleSet mods(o.modules);
    try {
        if (o.command == "order") return cmdOrder(o, mods);
        if (o.command == "analyse") return o.indefinite ? cmdAnalyseIndefinite(o, mods) : cmdAnalyseDefinite(o, mods);
        if (o.command == "solve") return cmdSolve(o, mods);
        // parse lets no other command through, so only demo is left here.
        return cmdDemo(o, mods);
    } catch (const ldlmm::MatrixMarketError& e) {
        std::fprintf(stderr, "ldlbox %s: %s\n", o.command.c_str(), e.what());
    } catch (const ChainError& e) {
        std::fprintf(stderr, "ldlbox %s: %s\n", o.command.c_str(), e.what());
    } catch (const std::exception& e) {
        // The general handler has to stay last, because ChainError is itself a std::exception. It
        // picks up such things as a failed allocation. All three handlers fall through to the
        // return of kFailed.
        std::fprintf(stderr, "ldlbox %s: %s\n", o.command.c_str(), e.what());
    }
    return kFailed;
}
