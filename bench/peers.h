// peers.h: the peer libraries' analysis phases as the scaling benchmark
// calls them: AMD's ordering, CHOLMOD's symbolic analysis with a given
// ordering, and sequential MUMPS's analysis (job 1, AMD ordering).  Each
// wrapper prepares its input arrays beforehand, so that a timed call is the
// library call alone.  Built only when the library was found
// (LDLBOX_HAVE_CHOLMOD, LDLBOX_HAVE_MUMPS).
#ifndef LDLBOX_BENCH_PEERS_H
#define LDLBOX_BENCH_PEERS_H

#include <cstring>
#include <vector>

#include "matrixmarket.h"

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

// amd_order with default controls; the 0-based permutation goes to perm.
inline void amdOrder(const ldlmm::CscMatrix& a, std::vector<int>& perm) {
    double control[AMD_CONTROL], info[AMD_INFO];
    amd_defaults(control);
    perm.assign(static_cast<std::size_t>(a.n), 0);
    amd_order(a.n, a.colptr.data(), a.rowind.data(), perm.data(), control, info);
}

// CHOLMOD's view of a matrix: the lower triangle (stype -1) of a copy.
class CholmodAnalysis {
public:
    explicit CholmodAnalysis(const ldlmm::CscMatrix& m) {
        cholmod_start(&c_);
        c_.print = 0;
        c_.error_handler = nullptr;
        a_ = cholmod_allocate_sparse(m.n, m.n, m.nnz(), 1, 1, -1, CHOLMOD_REAL, &c_);
        std::copy(m.colptr.begin(), m.colptr.end(), static_cast<int*>(a_->p));
        std::copy(m.rowind.begin(), m.rowind.end(), static_cast<int*>(a_->i));
        std::copy(m.values.begin(), m.values.end(), static_cast<double*>(a_->x));
    }
    ~CholmodAnalysis() {
        cholmod_free_sparse(&a_, &c_);
        cholmod_finish(&c_);
    }
    CholmodAnalysis(const CholmodAnalysis&) = delete;
    CholmodAnalysis& operator=(const CholmodAnalysis&) = delete;

    // cholmod_analyze_p with the given 0-based ordering (CHOLMOD_GIVEN,
    // postordered, supernodal); the factor is freed by the caller through
    // release().
    cholmod_factor* analyse(std::vector<int>& perm) {
        c_.nmethods = 1;
        c_.method[0].ordering = CHOLMOD_GIVEN;
        c_.postorder = 1;
        c_.supernodal = CHOLMOD_SUPERNODAL;
        return cholmod_analyze_p(a_, perm.data(), nullptr, 0, &c_);
    }
    void release(cholmod_factor* f) { cholmod_free_factor(&f, &c_); }

private:
    cholmod_common c_;
    cholmod_sparse* a_ = nullptr;
};

#endif

#if LDLBOX_HAVE_MUMPS

// Sequential MUMPS on the lower triangle (1-based triplets), symmetric
// general (SYM = 2), AMD ordering (ICNTL(7) = 0), no printing.  One instance
// per analysis: job 1 is not repeated on the same instance.
class MumpsAnalysis {
public:
    explicit MumpsAnalysis(const ldlmm::CscMatrix& a) {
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
    ~MumpsAnalysis() {
        id_.job = -2;
        dmumps_c(&id_);
    }
    MumpsAnalysis(const MumpsAnalysis&) = delete;
    MumpsAnalysis& operator=(const MumpsAnalysis&) = delete;

    // Job 1; returns INFOG(1) (negative on failure).
    int analyse() {
        id_.job = 1;
        dmumps_c(&id_);
        return id_.infog[0];
    }

private:
    DMUMPS_STRUC_C id_;
    std::vector<int> irn_, jcn_;
    std::vector<double> val_;
};

#endif

}  // namespace ldlpeer

#endif
