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

#if LDLBOX_HAVE_CHOLMOD
#include <amd.h>
#include <cholmod.h>
#endif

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

// The entries hold generators, not matrices, so listing or filtering names builds none of the
// generated ones. The text "ordering only" in a name is significant: runMatrix searches for it to
// decide where to stop.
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

#if LDLBOX_HAVE_CHOLMOD

// CHOLMOD's view of a matrix: lower triangle (stype -1) of a copy.
struct Cholmod {
    cholmod_common c;
    cholmod_sparse* A = nullptr;
    Cholmod() {
        cholmod_start(&c);
        // These come after cholmod_start, which fills the struct with defaults. With printing and
        // the handler off, a CHOLMOD failure shows only in c.status and in return values.
        c.print = 0;
        c.error_handler = nullptr;
    }
    ~Cholmod() {
        // The matrix has to go before cholmod_finish, because freeing it uses c.
        if (A) cholmod_free_sparse(&A, &c);
        cholmod_finish(&c);
    }
    // Call once per object, since A is assigned without releasing an earlier matrix.
    void load(const ldlmm::CscMatrix& m) {
        // The flags after nnz declare sorted columns and packed storage, so m's row indices must
        // ascend within each column. With stype -1 CHOLMOD ignores entries above the diagonal, so
        // a full symmetric pattern can be copied as it is.
        A = cholmod_allocate_sparse(m.n, m.n, m.nnz(), 1, 1, -1, CHOLMOD_REAL, &c);
        std::copy(m.colptr.begin(), m.colptr.end(), static_cast<int*>(A->p));
        std::copy(m.rowind.begin(), m.rowind.end(), static_cast<int*>(A->i));
        std::copy(m.values.begin(), m.values.end(), static_cast<double*>(A->x));
    }
    // Symbolic analysis with the given 0-based ordering.
    cholmod_factor* analyse(std::vector<int>& perm, bool supernodal) {
        // Limiting CHOLMOD to one method, the given ordering, keeps it from trying orderings of
        // its own and choosing another. Postordering may still relabel columns, but it leaves
        // nnz(L) unchanged.
        c.nmethods = 1;
        c.method[0].ordering = CHOLMOD_GIVEN;
        c.postorder = 1;
        c.supernodal = supernodal ? CHOLMOD_SUPERNODAL : CHOLMOD_SIMPLICIAL;
        return cholmod_analyze_p(A, perm.data(), nullptr, 0, &c);
    }
    // Exact nnz(L), diagonal included, under the ordering.
    long long countL(std::vector<int>& perm) {
        cholmod_factor* L = analyse(perm, false);
        // The total is 64-bit because the sum of int column counts can exceed the int range.
        long long s = 0;
        const int* cc = static_cast<const int*>(L->ColCount);
        for (std::size_t j = 0; j < L->n; ++j) s += cc[j];
        cholmod_free_factor(&L, &c);
        return s;
    }
};

std::vector<double> denseValues(cholmod_dense* x) {
    const double* p = static_cast<const double*>(x->x);
    // Copies the first column only, which is enough for one right-hand side. The result stays
    // valid after x is freed.
    return std::vector<double>(p, p + x->nrow);
}

#endif

void runMatrix(const ldlbench::MatrixEntry& entry, const ldlbench::Options& o, ldlchain::ModuleSet& mods) {
    std::printf("\n[%s] generating/reading...", entry.name.c_str());
    std::fflush(stdout);
    ldlmm::CscMatrix a = entry.make();
    std::printf(" n = %d, nnz = %d\n", a.n, a.nnz());
    const bool orderingOnly = entry.name.find("ordering only") != std::string::npos;
    Table t(entry.name + ": n = " + std::to_string(a.n) + ", nnz(A) = " + std::to_string(a.nnz()));
    Array x = ldlchain::toHost(a);
    int reps = o.small ? 1 : o.reps;

    // Ordering.
    Array perm;
    // The lambda assigns perm on each run, so the last run's ordering is what the later stages
    // use.
    double tPerm = ldlbench::best(reps, [&] { perm = ldlchain::order(mods, x); });
    std::vector<int> p0;
    // permfill's ordering is 1-based and stored as doubles, while CHOLMOD wants 0-based ints: 1,
    // 3, 2 becomes 0, 2, 1.
    for (double v : perm.values()) p0.push_back(static_cast<int>(v) - 1);
    // A negative value means "no peer figure" here and for the later peer times, counts and
    // residual.
    double tAmd = -1;
    long long lnzOurs = -1, lnzAmd = -1;
#if LDLBOX_HAVE_CHOLMOD
    Cholmod ch;
    ch.load(a);
    std::vector<int> pa(static_cast<std::size_t>(a.n));
    {
        double control[AMD_CONTROL], info[AMD_INFO];
        amd_defaults(control);
        tAmd = ldlbench::best(reps, [&] { amd_order(a.n, a.colptr.data(), a.rowind.data(), pa.data(), control, info); });
    }
    // Both orderings are counted by the same routine, outside the timed runs.
    lnzOurs = ch.countL(p0);
    lnzAmd = ch.countL(pa);
#endif
    t.time("ordering: permfill | AMD", tPerm, tAmd);
    t.count("nnz(L) of that ordering (CHOLMOD count)", static_cast<double>(lnzOurs), static_cast<double>(lnzAmd));
    if (orderingOnly) {
        t.print("AMD/CHOLMOD");
        return;
    }

    // Symbolic factorization with permfill's ordering.
    ldlchain::Symbolic sym;
    double tSym = ldlbench::best(reps, [&] { sym = ldlchain::analyse(mods, x, perm); });
    // From here on a large factor gets one run per timing, including the cholmod_analyze call just
    // below.
    if (sym.nnzL > ldlbench::kRepeatLimit) reps = 1;
    double tCs = -1;
#if LDLBOX_HAVE_CHOLMOD
    tCs = ldlbench::best(reps, [&] {
        cholmod_factor* L = ch.analyse(p0, true);
        cholmod_free_factor(&L, &ch.c);
    });
#endif
    t.time("symbolic: structplan | cholmod_analyze (same ordering)", tSym, tCs);
    t.count("nnz(L): structplan | CHOLMOD count (must be equal)", static_cast<double>(sym.nnzL),
            static_cast<double>(lnzOurs));
    // Without CHOLMOD lnzOurs is still -1, so the first test prevents a false mismatch.
    if (lnzOurs >= 0 && lnzOurs != sym.nnzL) t.note("  MISMATCH in nnz(L)", std::to_string(sym.nnzL), std::to_string(lnzOurs));
    t.note("supernodes: structplan | CHOLMOD (relaxed)", std::to_string(sym.nsuper), "-");

    if (!mods.available("numfactor")) {
        t.note("numfactor", "not built", "");
        t.print("AMD/CHOLMOD");
        return;
    }
    // Numeric factorization.
    Array rec = sym.record;
    bool exact = false;
    long long tmpsiz = ldlchain::updateBufferLength(rec, &exact);
    // The buffer length travels inside the record, so it is set before factor receives it.
    rec.setField("tmpsiz", Array::scalar(static_cast<double>(tmpsiz)));
    ldlchain::Numeric nf;
    double tNum = ldlbench::best(reps, [&] { nf = ldlchain::factor(mods, rec, x); });
    double tCf = -1;
    std::string cholmodStatus = "-";
#if LDLBOX_HAVE_CHOLMOD
    // Analysed once outside the timing, so that cholmod_factorize repeats only numeric work on the
    // same L. L must then be freed on each way out below.
    cholmod_factor* L = ch.analyse(p0, true);
    tCf = ldlbench::best(reps, [&] { cholmod_factorize(ch.A, L, &ch.c); });
    cholmodStatus = ch.c.status == CHOLMOD_OK ? "ok" : (ch.c.status == CHOLMOD_NOT_POSDEF ? "not pos. def." : "error");
    t.time("numeric: numfactor | cholmod_factorize (supernodal)", tNum, tCf);
    // xsize counts the stored supernode blocks, explicit zeros included, so it can exceed nnz(L)
    // even when the exact counts agree.
    t.note("factor entries: numfactor | CHOLMOD (relaxed supernodes)", std::to_string(sym.nnzL),
           std::to_string(static_cast<long long>(L->xsize)));
#else
    t.time("numeric: numfactor", tNum, tCf);
#endif
    t.note("skipped / raised pivots | CHOLMOD status", std::to_string(nf.skipped) + " / " + std::to_string(nf.raised),
           cholmodStatus);
    t.note("update buffer (tmpsiz)", std::to_string(tmpsiz) + (exact ? " exact" : " bound"), "");

    // Sweeps.
    if (!mods.available("lsweep") || !mods.available("ltsweep")) {
        t.note("sweeps", "not built", "");
#if LDLBOX_HAVE_CHOLMOD
        cholmod_free_factor(&L, &ch.c);
#endif
        t.print("AMD/CHOLMOD");
        return;
    }
    // Both sweeps read the numeric factor from the record's L field.
    rec.setField("L", nf.factor);
    std::vector<double> ones(static_cast<std::size_t>(a.n), 1.0);
    // With b = A * ones the exact solution is known to be all ones.
    std::vector<double> b = ldlchain::multiply(a, ones);
    Array bh = Array::column(b);
    std::vector<double> z;
    double tFw = ldlbench::best(reps, [&] { z = mods.call("lsweep", 1, {rec, bh})[0].values(); });
    // The diagonal step lies between the sweeps and outside both timings. A zero pivot gives a
    // zero component instead of a division: z = 6 with d = 2 gives 3, with d = 0 gives 0.
    for (std::size_t i = 0; i < z.size(); ++i) z[i] = nf.d[i] != 0.0 ? z[i] / nf.d[i] : 0.0;
    Array zh = Array::column(z);
    std::vector<double> sol;
    double tBw = ldlbench::best(reps, [&] { sol = mods.call("ltsweep", 1, {rec, zh})[0].values(); });
    double res = ldlchain::scaledResidual(a, sol, b);
    // The same calls with no right-hand side (b is n x 0): the entry points'
    // fixed cost (argument checks, conversions) without any sweep.
    Array empty = Array::dense(a.n, 0);
    double tFw0 = ldlbench::best(reps, [&] { mods.call("lsweep", 1, {rec, empty}); });
    double tBw0 = ldlbench::best(reps, [&] { mods.call("ltsweep", 1, {rec, empty}); });
    double tCfw = -1, tCbw = -1, tCall = -1, resC = -1;
#if LDLBOX_HAVE_CHOLMOD
    // A failed or indefinite factorization leaves no complete factor to solve with, so the peer
    // solve figures stay negative.
    if (ch.c.status == CHOLMOD_OK) {
        cholmod_dense* B = cholmod_allocate_dense(a.n, 1, a.n, CHOLMOD_REAL, &ch.c);
        std::copy(b.begin(), b.end(), static_cast<double*>(B->x));
        cholmod_dense* Y = nullptr;
        // Each run frees the previous Y, and the last one survives as input to the backward solve.
        // A supernodal factor is LL', so no diagonal solve is needed between the two halves.
        tCfw = ldlbench::best(reps, [&] {
            if (Y) cholmod_free_dense(&Y, &ch.c);
            cholmod_dense* P = cholmod_solve(CHOLMOD_P, L, B, &ch.c);
            Y = cholmod_solve(CHOLMOD_L, L, P, &ch.c);
            cholmod_free_dense(&P, &ch.c);
        });
        tCbw = ldlbench::best(reps, [&] {
            cholmod_dense* W = cholmod_solve(CHOLMOD_Lt, L, Y, &ch.c);
            cholmod_dense* X = cholmod_solve(CHOLMOD_Pt, L, W, &ch.c);
            cholmod_free_dense(&W, &ch.c);
            cholmod_free_dense(&X, &ch.c);
        });
        cholmod_dense* X = nullptr;
        tCall = ldlbench::best(reps, [&] {
            if (X) cholmod_free_dense(&X, &ch.c);
            X = cholmod_solve(CHOLMOD_A, L, B, &ch.c);
        });
        // The residual uses the last X of the whole solve, so it is taken before X is freed.
        resC = ldlchain::scaledResidual(a, denseValues(X), b);
        cholmod_free_dense(&X, &ch.c);
        cholmod_free_dense(&Y, &ch.c);
        cholmod_free_dense(&B, &ch.c);
    }
    cholmod_free_factor(&L, &ch.c);
#endif
    t.time("forward: lsweep | P, L solve", tFw, tCfw);
    t.time("backward: ltsweep | L', P' solve", tBw, tCbw);
    t.time("whole solve: lsweep, D^-1, ltsweep | cholmod_solve", tFw + tBw, tCall);
    t.note("  of which fixed cost (calls with n x 0 b)", Table::fmtTime(tFw0) + " + " + Table::fmtTime(tBw0), "");
    t.note("scaled residual", Table::fmt("%.2e", res), resC < 0 ? "-" : Table::fmt("%.2e", resC));
    t.print("AMD/CHOLMOD");
}

}  // namespace

int main(int argc, char** argv) {
    ldlbench::singleThread(argv);
    ldlbench::Options o = ldlbench::parse(argc, argv, kUsage);
    std::vector<ldlbench::MatrixEntry> entries = matrices(o.small);
    // Listing returns before any module is looked up, so it works without built modules.
    if (o.list) {
        for (const auto& s : entries) std::printf("%s\n", s.name.c_str());
        return 0;
    }
    ldlchain::ModuleSet mods(o.modules);
    std::vector<std::string> need = {"permfill", "structplan"};
    // Only these two are required up front; runMatrix checks for the numeric and sweep modules
    // itself and reports them as not built.
    if (!mods.missing(need).empty()) {
        std::fprintf(stderr, "bench_definite: permfill and structplan must be built (looked for %s)\n",
                     mods.path("permfill").c_str());
        return 3;
    }
    std::printf("bench_definite: ldlbox definite chain vs %s; ratio = ldlbox / peer\n",
                LDLBOX_HAVE_CHOLMOD ? "AMD and CHOLMOD (one thread)" : "no peer (CHOLMOD not found at build time)");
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
    return failures ? 1 : 0;
}
