// bench_definite: the definite chain (permfill, structplan, numfactor,
// lsweep, ltsweep, all through the loader) against AMD and CHOLMOD on the
// same matrices in one run.  Prints, per matrix, ldlbox's time, the peer's
// and their ratio (ldlbox / peer: below 1 means ldlbox is faster), and the
// factor sizes.  CHOLMOD counts nnz(L) for both orderings, so the fill
// comparison does not rely on either code's own count.
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "benchutil.h"
#include "peers.h"

namespace {

using ldlbench::Table;
using ldlbox::Array;

// Each selected matrix runs through ordering, symbolic analysis, numeric factorization and the two
// sweeps, and each stage feeds the next. runMatrix times both sides stage by stage and stops early
// for ordering-only entries or when a later module is not built, printing the table it has so far.
// The Cholmod struct holds the peer's matrix and settings for a whole matrix run, so its analyses,
// factorizations and solves share one cholmod_common and its status. main turns an exception from
// one matrix into a failure count and goes on.
const char* kUsage =
    "usage: bench_definite [--small] [--only NAME]... [--reps K] [--modules DIR] [--list]\n"
    "  --small     one small matrix, one run (a smoke test)\n"
    "  --only N    run matrix N only (repeatable; --list shows the names)\n"
    "  --reps K    best of K timed runs (default 3; large factors run once)\n";

std::vector<ldlbench::MatrixEntry> matrices(bool small) {
    if (small) return {{"lap2d-60", [] { return ldlmm::laplacian2d(60); }}};
    return {
        {"lap2d-700", [] { return ldlmm::laplacian2d(700); }},
        {"lap3d-50", [] { return ldlmm::laplacian3d(50); }},
        {"ipm-normal-60000", [] { return ldlmm::normalEquations(60000, 4); }},
        {"dense-schur-2000", [] { return ldlmm::denseSchur(2000); }},
        {"kkt2d-141 (ordering only)", [] { return ldlmm::kkt2d(141); }},
        {"ipm-normal-80000-dense4 (ordering only)", [] { return ldlmm::normalEquations(80000, 4); }},
        {"ipm-normal-80000-dense16 (ordering only)", [] { return ldlmm::normalEquations(80000, 16); }},
        {"ipm-normal-80000-dense64 (ordering only)", [] { return ldlmm::normalEquations(80000, 64); }},
        ldlbench::shared("bcsstk20.mtx"),
        ldlbench::shared("bcsstk19.mtx"),
        ldlbench::shared("1138_bus.mtx"),
        ldlbench::shared("lund_b.mtx"),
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
          reps(o.small ? 1 : o.reps) {}
#if LDLBOX_HAVE_CHOLMOD
    ~Run() {
        if (ch) ch->release(L);
    }
#endif
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;
    ldlchain::ModuleSet& mods;
    ldlmm::CscMatrix a;
    Table t;
    Array x;
    int reps;
    Array perm;                    // permfill's ordering
    std::vector<int> p0;           // the same, 0-based, for CHOLMOD
    long long lnzOurs = -1;        // nnz(L) of perm as CHOLMOD counts it
    ldlchain::Symbolic sym;        // structplan's record
    Array rec;                     // the record with tmpsiz, then with the numeric factor
    ldlchain::Numeric nf;          // numfactor's results
    std::vector<double> b;         // A * ones: the right-hand side
#if LDLBOX_HAVE_CHOLMOD
    std::unique_ptr<ldlpeer::Cholmod> ch;
    cholmod_factor* L = nullptr;   // CHOLMOD's numeric factor
    bool factorOk = false;         // cholmod_factorize reported CHOLMOD_OK
#endif
};

// permfill against amd_order, timed side by side (ldlbench::bestInTurns),
// and the fill of both orderings as CHOLMOD counts it.
void orderingRows(Run& r) {
    std::vector<ldlbench::Turn> turns = {{[&] {
        double t;
        r.perm = ldlchain::order(r.mods, r.x, &t);
        return t;
    }}};
    double tAmd = -1;
    long long lnzAmd = -1;
#if LDLBOX_HAVE_CHOLMOD
    std::vector<int> pa(static_cast<std::size_t>(r.a.n));
    turns.push_back({[&] { return ldlbench::wallOf([&] { ldlpeer::amdOrder(r.a, pa); }); }});
#endif
    const std::vector<double> tt = ldlbench::bestInTurns(r.reps, turns);
    const double tPerm = tt[0];
    for (double v : r.perm.values()) r.p0.push_back(static_cast<int>(v) - 1);
#if LDLBOX_HAVE_CHOLMOD
    tAmd = tt[1];
    r.ch.reset(new ldlpeer::Cholmod(r.a));
    r.lnzOurs = r.ch->countL(r.p0);
    lnzAmd = r.ch->countL(pa);
#endif
    r.t.time("ordering: permfill | AMD", tPerm, tAmd);
    r.t.count("nnz(L) of that ordering (CHOLMOD count)", static_cast<double>(r.lnzOurs), static_cast<double>(lnzAmd));
}

// structplan against cholmod_analyze_p with permfill's ordering.
void symbolicRows(Run& r) {
    Table& t = r.t;
    // One untimed call first: a large factor is timed once.
    r.sym = ldlchain::analyse(r.mods, r.x, r.perm);
    if (r.sym.nnzL > ldlbench::kRepeatLimit) r.reps = 1;
    std::vector<ldlbench::Turn> turns = {{[&] {
        double t;
        r.sym = ldlchain::analyse(r.mods, r.x, r.perm, &t);
        return t;
    }}};
    double tCs = -1;
#if LDLBOX_HAVE_CHOLMOD
    cholmod_factor* f = nullptr;
    turns.push_back({[&] { return ldlbench::wallOf([&] { f = r.ch->analyse(r.p0, true); }); }, [&] {
                         r.ch->release(f);
                         f = nullptr;
                     }});
#endif
    const std::vector<double> tt = ldlbench::bestInTurns(r.reps, turns);
    const double tSym = tt[0];
#if LDLBOX_HAVE_CHOLMOD
    tCs = tt[1];
#endif
    t.time("symbolic: structplan | cholmod_analyze (same ordering)", tSym, tCs);
    t.count("nnz(L): structplan | CHOLMOD count (must be equal)", static_cast<double>(r.sym.nnzL),
            static_cast<double>(r.lnzOurs));
    if (r.lnzOurs >= 0 && r.lnzOurs != r.sym.nnzL)
        t.note("  MISMATCH in nnz(L)", std::to_string(r.sym.nnzL), std::to_string(r.lnzOurs));
    t.note("supernodes: structplan | CHOLMOD (relaxed)", std::to_string(r.sym.nsuper), "-");
}

// numfactor (with the exact tmpsiz) against cholmod_factorize.
void numericRows(Run& r) {
    Table& t = r.t;
    r.rec = r.sym.record;
    bool exact = false;
    long long tmpsiz = ldlchain::updateBufferLength(r.rec, &exact);
    r.rec.setField("tmpsiz", Array::scalar(static_cast<double>(tmpsiz)));
    std::vector<ldlbench::Turn> turns = {{[&] {
        double t;
        r.nf = ldlchain::factor(r.mods, r.rec, r.x, &t);
        return t;
    }}};
    double tCf = -1;
    std::string cholmodStatus = "-";
#if LDLBOX_HAVE_CHOLMOD
    r.L = r.ch->analyse(r.p0, true);
    turns.push_back({[&] { return ldlbench::wallOf([&] { r.ch->factorize(r.L); }); }});
#endif
    const std::vector<double> tt = ldlbench::bestInTurns(r.reps, turns);
    const double tNum = tt[0];
#if LDLBOX_HAVE_CHOLMOD
    tCf = tt[1];
    const int status = r.ch->status();
    r.factorOk = status == CHOLMOD_OK;
    cholmodStatus = r.factorOk ? "ok" : (status == CHOLMOD_NOT_POSDEF ? "not pos. def." : "error");
    t.time("numeric: numfactor | cholmod_factorize (supernodal)", tNum, tCf);
    t.note("factor entries: numfactor | CHOLMOD (relaxed supernodes)", std::to_string(r.sym.nnzL),
           std::to_string(static_cast<long long>(r.L->xsize)));
#else
    t.time("numeric: numfactor", tNum, tCf);
#endif
    t.note("skipped / raised pivots | CHOLMOD status", std::to_string(r.nf.skipped) + " / " + std::to_string(r.nf.raised),
           cholmodStatus);
    t.note("update buffer (tmpsiz)", std::to_string(tmpsiz) + (exact ? " exact" : " bound"), "");
}

// Times of CHOLMOD's solves with its factor.
struct PeerSolve {
    double forward = -1, backward = -1, whole = -1, residual = -1;
};

#if LDLBOX_HAVE_CHOLMOD
// cholmod_solve's forward (P, L) and backward (L', P') halves and the
// whole solve (CHOLMOD_A) on b, and the residual of the latter; frees the
// factor afterwards.
PeerSolve cholmodSolves(Run& r) {
    PeerSolve p;
    ldlpeer::Cholmod& ch = *r.ch;
    if (r.factorOk) {
        cholmod_dense* B = ch.dense(r.b);
        cholmod_dense* Y = nullptr;
        p.forward = ldlbench::best(r.reps, [&] {
            ch.release(Y);
            cholmod_dense* P = ch.solve(CHOLMOD_P, r.L, B);
            Y = ch.solve(CHOLMOD_L, r.L, P);
            ch.release(P);
        });
        p.backward = ldlbench::best(r.reps, [&] {
            cholmod_dense* W = ch.solve(CHOLMOD_Lt, r.L, Y);
            cholmod_dense* X = ch.solve(CHOLMOD_Pt, r.L, W);
            ch.release(W);
            ch.release(X);
        });
        cholmod_dense* X = nullptr;
        p.whole = ldlbench::best(r.reps, [&] {
            ch.release(X);
            X = ch.solve(CHOLMOD_A, r.L, B);
        });
        p.residual = ldlchain::scaledResidual(r.a, ldlpeer::Cholmod::values(X), r.b);
        ch.release(X);
        ch.release(Y);
        ch.release(B);
    }
    ch.release(r.L);
    return p;
}
#endif

// lsweep and ltsweep (D^-1 applied between, untimed) against CHOLMOD's
// solves, and the sweeps' fixed cost.
void sweepRows(Run& r) {
    Table& t = r.t;
    r.rec.setField("L", r.nf.factor);
    std::vector<double> ones(static_cast<std::size_t>(r.a.n), 1.0);
    r.b = ldlchain::multiply(r.a, ones);
    Array bh = Array::column(r.b);
    std::vector<double> z;
    double tFw = ldlbench::best(r.reps, [&] { z = r.mods.call("lsweep", 1, {r.rec, bh})[0].values(); });
    for (std::size_t i = 0; i < z.size(); ++i) z[i] = r.nf.d[i] != 0.0 ? z[i] / r.nf.d[i] : 0.0;
    Array zh = Array::column(z);
    std::vector<double> sol;
    double tBw = ldlbench::best(r.reps, [&] { sol = r.mods.call("ltsweep", 1, {r.rec, zh})[0].values(); });
    double res = ldlchain::scaledResidual(r.a, sol, r.b);
    // The same calls with no right-hand side (b is n x 0): the entry points'
    // fixed cost (argument checks, conversions) without any sweep.
    Array empty = Array::dense(r.a.n, 0);
    double tFw0 = ldlbench::best(r.reps, [&] { r.mods.call("lsweep", 1, {r.rec, empty}); });
    double tBw0 = ldlbench::best(r.reps, [&] { r.mods.call("ltsweep", 1, {r.rec, empty}); });
#if LDLBOX_HAVE_CHOLMOD
    const PeerSolve p = cholmodSolves(r);
#else
    const PeerSolve p;
#endif
    t.time("forward: lsweep | P, L solve", tFw, p.forward);
    t.time("backward: ltsweep | L', P' solve", tBw, p.backward);
    t.time("whole solve: lsweep, D^-1, ltsweep | cholmod_solve", tFw + tBw, p.whole);
    t.note("  of which fixed cost (calls with n x 0 b)", Table::fmtTime(tFw0) + " + " + Table::fmtTime(tBw0), "");
    t.note("scaled residual", Table::fmt("%.2e", res), p.residual < 0 ? "-" : Table::fmt("%.2e", p.residual));
}

// True (and the table closed with a note) when a module of the next phase
// is not built.
bool notBuilt(Run& r, const std::vector<std::string>& modules, const char* what) {
    if (r.mods.missing(modules).empty()) return false;
    r.t.note(what, "not built", "");
    r.t.print("AMD/CHOLMOD");
    return true;
}

// One matrix: every phase in turn, as far as its module is built; the
// "ordering only" matrices stop after the ordering.
void runMatrix(const ldlbench::MatrixEntry& entry, const ldlbench::Options& o, ldlchain::ModuleSet& mods) {
    Run r(mods, entry.name, ldlbench::load(entry), o);
    orderingRows(r);
    if (entry.name.find("ordering only") != std::string::npos) {
        r.t.print("AMD/CHOLMOD");
        return;
    }
    symbolicRows(r);
    if (notBuilt(r, {"numfactor"}, "numfactor")) return;
    numericRows(r);
    if (notBuilt(r, {"lsweep", "ltsweep"}, "sweeps")) return;
    sweepRows(r);
    r.t.print("AMD/CHOLMOD");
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
    std::vector<std::string> need = {"permfill", "structplan"};
    if (!mods.missing(need).empty()) {
        std::fprintf(stderr, "bench_definite: permfill and structplan must be built (looked for %s)\n",
                     mods.path("permfill").c_str());
        return 3;
    }
    std::printf("bench_definite: ldlbox definite chain vs %s; ratio = ldlbox / peer\n",
                LDLBOX_HAVE_CHOLMOD ? "AMD and CHOLMOD (one thread)" : "no peer (CHOLMOD not found at build time)");
    const int failures = ldlbench::runSelected(entries, o, [&](const ldlbench::MatrixEntry& e) { runMatrix(e, o, mods); });
    return failures ? 1 : 0;
}
