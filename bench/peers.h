// peers.h: the peer libraries as every benchmark program calls them: AMD's
// ordering (amdOrder), CHOLMOD's analysis, factorization and solves
// (Cholmod) and sequential MUMPS's jobs 1 to 3 (Mumps, MumpsSession).  Each
// wrapper prepares its input arrays beforehand, so that a timed call is the
// library call alone.  Built only when the library was found
// (LDLBOX_HAVE_CHOLMOD, LDLBOX_HAVE_MUMPS; both 0 unless the build sets them).
#ifndef LDLBOX_BENCH_PEERS_H
#define LDLBOX_BENCH_PEERS_H

#include <algorithm>
#include <cstring>
#include <vector>

#include "matrixmarket.h"

#ifndef LDLBOX_HAVE_CHOLMOD
#define LDLBOX_HAVE_CHOLMOD 0
#endif
#ifndef LDLBOX_HAVE_MUMPS
#define LDLBOX_HAVE_MUMPS 0
#endif

#if LDLBOX_HAVE_CHOLMOD
#include <amd.h>
#include <cholmod.h>
#endif
#if LDLBOX_HAVE_MUMPS
#include <dmumps_c.h>
#include <mpi.h>
#endif

namespace ldlpeer {

#if LDLBOX_HAVE_CHOLMOD

// amd_order with default controls; the 0-based permutation goes to perm
// (sized to n here only when it is not already, so that a caller timing
// repeated calls times the ordering alone).
inline void amdOrder(const ldlmm::CscMatrix& a, std::vector<int>& perm) {
    double control[AMD_CONTROL], info[AMD_INFO];
    amd_defaults(control);
    if (perm.size() != static_cast<std::size_t>(a.n)) perm.assign(static_cast<std::size_t>(a.n), 0);
    amd_order(a.n, a.colptr.data(), a.rowind.data(), perm.data(), control, info);
}

// CHOLMOD on a copy of a matrix's lower triangle (stype -1), no printing, no
// error handler.  Factors and dense vectors it returns are freed through
// release().
class Cholmod {
public:
    // Starts CHOLMOD and copies m into its lower-triangle view.
    explicit Cholmod(const ldlmm::CscMatrix& m) {
        cholmod_start(&c_);
        c_.print = 0;
        c_.error_handler = nullptr;
        a_ = cholmod_allocate_sparse(m.n, m.n, m.nnz(), 1, 1, -1, CHOLMOD_REAL, &c_);
        std::copy(m.colptr.begin(), m.colptr.end(), static_cast<int*>(a_->p));
        std::copy(m.rowind.begin(), m.rowind.end(), static_cast<int*>(a_->i));
        std::copy(m.values.begin(), m.values.end(), static_cast<double*>(a_->x));
    }
    ~Cholmod() {
        cholmod_free_sparse(&a_, &c_);
        cholmod_finish(&c_);
    }
    Cholmod(const Cholmod&) = delete;
    Cholmod& operator=(const Cholmod&) = delete;

    // cholmod_analyze_p with the given 0-based ordering (CHOLMOD_GIVEN,
    // postordered), supernodal or simplicial; null on failure.
    cholmod_factor* analyse(std::vector<int>& perm, bool supernodal = true) {
        c_.nmethods = 1;
        c_.method[0].ordering = CHOLMOD_GIVEN;
        c_.postorder = 1;
        c_.supernodal = supernodal ? CHOLMOD_SUPERNODAL : CHOLMOD_SIMPLICIAL;
        return cholmod_analyze_p(a_, perm.data(), nullptr, 0, &c_);
    }
    // Exact nnz(L), diagonal included, under the ordering (CHOLMOD's column
    // counts of a simplicial analysis).
    long long countL(std::vector<int>& perm) {
        cholmod_factor* f = analyse(perm, false);
        long long s = 0;
        const int* cc = static_cast<const int*>(f->ColCount);
        for (std::size_t j = 0; j < f->n; ++j) s += cc[j];
        release(f);
        return s;
    }
    // cholmod_factorize of the matrix into the analysed factor f.
    void factorize(cholmod_factor* f) { cholmod_factorize(a_, f, &c_); }
    // CHOLMOD's status after the last call (CHOLMOD_OK, CHOLMOD_NOT_POSDEF, ...).
    int status() const { return c_.status; }
    // A new n x 1 dense vector holding v.
    cholmod_dense* dense(const std::vector<double>& v) {
        cholmod_dense* d = cholmod_allocate_dense(v.size(), 1, v.size(), CHOLMOD_REAL, &c_);
        std::copy(v.begin(), v.end(), static_cast<double*>(d->x));
        return d;
    }
    // cholmod_solve(sys, f, b): a new dense vector.
    cholmod_dense* solve(int sys, cholmod_factor* f, cholmod_dense* b) { return cholmod_solve(sys, f, b, &c_); }
    // The entries of a dense n x 1 vector.
    static std::vector<double> values(const cholmod_dense* x) {
        const double* p = static_cast<const double*>(x->x);
        return std::vector<double>(p, p + x->nrow);
    }
    // Frees a factor (null is ignored) and nulls the pointer.
    void release(cholmod_factor*& f) {
        if (f) cholmod_free_factor(&f, &c_);
    }
    // Frees a dense vector (null is ignored) and nulls the pointer.
    void release(cholmod_dense*& d) {
        if (d) cholmod_free_dense(&d, &c_);
    }

private:
    cholmod_common c_;
    cholmod_sparse* a_ = nullptr;
};

#endif

#if LDLBOX_HAVE_MUMPS

// MPI_Init and MPI_Finalize of the sequential library around a program's
// MUMPS calls.
class MumpsSession {
public:
    MumpsSession(int& argc, char**& argv) { MPI_Init(&argc, &argv); }
    ~MumpsSession() { MPI_Finalize(); }
    MumpsSession(const MumpsSession&) = delete;
    MumpsSession& operator=(const MumpsSession&) = delete;
};

// Sequential MUMPS on the lower triangle (1-based triplets), symmetric
// general (SYM = 2), AMD ordering (ICNTL(7) = 0), no printing.  One instance
// per analysis: job 1 is not repeated on the same instance.
class Mumps {
public:
    // Initializes an instance (job -1) on the lower triangle of a.
    explicit Mumps(const ldlmm::CscMatrix& a) {
        for (int j = 0; j < a.n; ++j)
            for (int k = a.colptr[j]; k < a.colptr[j + 1]; ++k)
                if (a.rowind[k] >= j) {
                    irn_.push_back(a.rowind[k] + 1);
                    jcn_.push_back(j + 1);
                    val_.push_back(a.values[k]);
                }
        std::memset(&id_, 0, sizeof id_);
        id_.comm_fortran = -987654;  // the communicator of the sequential library
        id_.par = 1;
        id_.sym = 2;
        id_.job = -1;
        dmumps_c(&id_);
        id_.icntl[0] = -1;
        id_.icntl[1] = -1;
        id_.icntl[2] = -1;
        id_.icntl[3] = 0;
        id_.icntl[6] = 0;  // ICNTL(7): AMD
        id_.n = a.n;
        id_.nnz = static_cast<MUMPS_INT8>(irn_.size());
        id_.irn = irn_.data();
        id_.jcn = jcn_.data();
        id_.a = val_.data();
    }
    ~Mumps() {
        id_.job = -2;
        dmumps_c(&id_);
    }
    Mumps(const Mumps&) = delete;
    Mumps& operator=(const Mumps&) = delete;

    // Runs job 1 (analysis), 2 (factorization) or 3 (solve); returns INFOG(1)
    // (negative on failure).
    int run(int job) {
        id_.job = job;
        dmumps_c(&id_);
        return id_.infog[0];
    }
    // Job 3 with the right-hand side b (copied).
    void solve(const std::vector<double>& b) {
        rhs_ = b;
        id_.rhs = rhs_.data();
        run(3);
    }
    // The solution of the last solve.
    const std::vector<double>& solution() const { return rhs_; }
    // ICNTL(k), INFOG(k), RINFOG(k), 1-based as MUMPS documents them.
    int& icntl(int k) { return id_.icntl[k - 1]; }
    long long infog(int k) const { return id_.infog[k - 1]; }
    double rinfog(int k) const { return id_.rinfog[k - 1]; }

private:
    DMUMPS_STRUC_C id_;
    std::vector<int> irn_, jcn_;
    std::vector<double> val_, rhs_;
};

#endif

}  // namespace ldlpeer

#endif
