// sweepinput.h: argument checks and conversions shared by the block solve
// modules lsweep and ltsweep.
//
// readSweepInput runs, in this order: the argument checks every sweep module
// makes (counts, the factor record and its fields, the sizes of b and y),
// then the checks that keep the sweeps inside their arrays: sizes fit 32-bit
// kernel indices, L.perm is a permutation, L.xsuper partitions 1..n, L.L has
// the supernodal layout of L.xsuper, b is a real double matrix, and sparse b
// and y are sound sparse arrays, every column of y listing rows ascending
// with the supernode runs the sweep reads.  Every failure ends the call.
#ifndef LDLBOX_ENTRY_SWEEPINPUT_H
#define LDLBOX_ENTRY_SWEEPINPUT_H

#include <cstddef>
#include <cstdint>

#include "mex.h"
#include "mexutil.h"

namespace ldlentry {

// Texts that name the module.
struct SweepTexts {
    const char* moreInputs;   // fewer than 2 inputs
    const char* oneOutput;    // more than 1 output
    const char* sparseB;      // sparse b without y
    const char* yRuns;        // y breaks the supernode runs the sweep reads
};

// Which supernode runs a column of y must hold.
enum class YRuns {
    Later,    // forward: with column c of a supernode, all later columns of it, right after c
    Earlier,  // backward: with column c of a supernode, all earlier columns of it, right before c
};

// Converted arguments.  Arrays are mxCalloc'd; freeSweepInput releases them.
struct SweepInput {
    int n = 0;              // order of L
    std::size_t m = 0;      // columns of b
    int nsuper = 0;         // number of supernodes
    bool sparse = false;    // b (and so the result) is sparse
    const mxArray* b = nullptr;
    const mxArray* y = nullptr;   // sparse mode only
    Pattern L;                    // pattern of L.L, 0-based
    bool borrowed = false;        // L.jc/L.ir are the host's own arrays (not freed)
    const double* lpr = nullptr;  // values of L.L (host storage, read only)
    // iwork [2n+nsuper+1]: the permutation part [n], then xsuper [nsuper+1],
    // then colsuper [n].  See readSweepInput for what the permutation part
    // holds.
    int* iwork = nullptr;
    int* perm = nullptr;      // iwork[0 .. n-1]
    int* xsuper = nullptr;    // iwork[n .. n+nsuper]: 0-based first columns, xsuper[nsuper] = n
    int* colsuper = nullptr;  // iwork[n+nsuper+1 ..]: supernode of each column
};

// Frees what readSweepInput allocated (iwork, and L's pattern unless it is
// borrowed from the host) and nulls the pointers.
void freeSweepInput(SweepInput& in);

// When there is nothing to solve (no rows or no columns), stores the empty
// result (n-by-m dense, or y's pattern without entries to compute), frees
// in and returns true: a 0 x (2^31-1) right-hand side costs no loop.
bool storeEmptyResult(SweepInput& in, mxArray* plhs[]);

// Checks and converts the arguments of a sweep module.  On return the
// permutation part of in.iwork holds, 0-based, perm (perm[i] = original row
// placed i-th) when wantInverse is false, or its inverse (invperm[perm[i]] =
// i) when it is true; in.xsuper is 0-based and in.colsuper is filled.
void readSweepInput(int nlhs, int nrhs, const mxArray* prhs[], const SweepTexts& texts, YRuns runs,
                    bool wantInverse, SweepInput& in);

// Sparse result with the pattern of y (n-by-m, room for nnz(y) entries):
// column starts and row indices copied from y, values left 0.0.
mxArray* createLikeY(const mxArray* y);

// Sparse mode: the host arrays of b and y the column loop reads, and the
// values of the result (created with y's pattern and stored in plhs[0]).
struct SparseSweep {
    const mwIndex* bjc;
    const mwIndex* bir;
    const double* bpr;
    const mwIndex* yjc;
    double* out;
};
// Creates the sparse result (y's pattern) in plhs[0] and returns the arrays
// the column loop reads and writes.
SparseSweep startSparseSweep(const SweepInput& in, mxArray* plhs[]);

// Rows y lists for column k, converted into list [n]; returns their count.
int yColumn(const mxArray* y, std::size_t k, int* list);

}  // namespace ldlentry

#endif
