// sweepinput.h: argument checks and conversions shared by the block solve
// modules lsweep and ltsweep (header only, so that each module is built from
// its entry unit, its kernels and mexutil alone).
//
// readSweepInput runs, in this order: the argument checks every sweep module
// makes (counts, the factor record and its fields, the sizes of b and y),
// then the checks that keep the sweeps inside their arrays: sizes fit 32-bit
// kernel indices, L.perm is a permutation, L.xsuper partitions 1..n, L.L has
// the supernodal layout of L.xsuper, b is a double matrix, and every column
// of y lists rows in range, ascending, with the supernode runs the sweep
// reads.  Every failure ends the call through mexErrMsgTxt; the function
// then returns false (for hosts whose error call returns).
#ifndef LDLBOX_ENTRY_SWEEPINPUT_H
#define LDLBOX_ENTRY_SWEEPINPUT_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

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

inline void freeSweepInput(SweepInput& in) {
    if (in.borrowed)
        in.L.jc = in.L.ir = nullptr;
    else
        freePattern(in.L);
    mxFree(in.iwork);
    in.iwork = in.perm = in.xsuper = in.colsuper = nullptr;
}

// Ends the call with text; false for hosts whose error call returns.
inline bool sweepFail(const char* text) {
    mexErrMsgTxt(text);
    return false;
}

// Host index as a 64-bit signed value, whatever the width and signedness
// of mwIndex.
inline std::int64_t hostIndex(mwIndex v) { return static_cast<std::int64_t>(v); }

// Layout faults of a factor pattern, as texts; nullptr when the pattern
// (n columns, 0-based, rows in range) is a unit lower supernodal factor for
// the partition xsuper [nsuper+1] (0-based, strictly increasing from 0 to
// n): every column lists its diagonal first and its other rows ascending,
// the first column f of supernode s lists the rows f .. e-1 (e =
// xsuper[s+1]) first, and column f+t lists exactly the rows of column f
// from position t on.
inline const char* supernodalLayoutFault(int n, const int* jc, const int* ir, const int* xsuper,
                                         int nsuper) {
    const char* order = "L.L must list each column's diagonal first and its rows in ascending order.";
    const char* trapezoid = "L.L does not match the supernodes of L.xsuper.";
    for (int j = 0; j < n; ++j) {
        if (jc[j + 1] == jc[j] || ir[jc[j]] != j) return order;
        for (int p = jc[j] + 1; p < jc[j + 1]; ++p)
            if (ir[p] <= ir[p - 1]) return order;
    }
    for (int s = 0; s < nsuper; ++s) {
        const int f = xsuper[s];
        const int e = xsuper[s + 1];
        const int w = e - f;
        const int base = jc[f];
        const int len = jc[f + 1] - base;
        if (len < w) return trapezoid;
        for (int t = 1; t < w; ++t)
            if (ir[base + t] != f + t) return trapezoid;
        for (int t = 1; t < w; ++t) {
            const int c = f + t;
            if (jc[c + 1] - jc[c] != len - t) return trapezoid;
            for (int k = 0; k < len - t; ++k)
                if (ir[jc[c] + k] != ir[base + t + k]) return trapezoid;
        }
    }
    return nullptr;
}

// The whole check of a factor pattern in one pass, for the common case of a
// sound pattern: true when the n+1 column starts ascend from 0, and every
// supernode s (columns f .. e-1) has a first column that lists f, f+1, ..,
// e-1 and then rows ascending below n, and columns f+t that are exactly
// that list from position t on (compared as whole blocks).  That implies
// every row in range, diagonals first, rows ascending and the trapezoids of
// supernodalLayoutFault.  False says only that some check fails; the
// ordinary checks then find which.  jc [n+1] and ir [jc[n]] may be the
// host's own 32-bit arrays: nothing is read before the column starts that
// bound it are known to be sound.
inline bool supernodalPatternSound(int n, const int* jc, const int* ir, const int* xsuper,
                                   int nsuper) {
    if (jc[0] != 0) return false;
    for (int j = 0; j < n; ++j)
        if (jc[j + 1] < jc[j]) return false;
    for (int s = 0; s < nsuper; ++s) {
        const int f = xsuper[s];
        const int e = xsuper[s + 1];
        const int* R = ir + jc[f];
        const int len = jc[f + 1] - jc[f];
        if (len < e - f) return false;
        for (int t = 0; t < e - f; ++t)
            if (R[t] != f + t) return false;
        for (int k = e - f; k < len; ++k)
            if (R[k] <= R[k - 1]) return false;
        if (R[len - 1] >= n) return false;
        for (int c = f + 1; c < e; ++c) {
            const int t = c - f;
            if (jc[c + 1] - jc[c] != len - t) return false;
            if (std::memcmp(ir + jc[c], R + t, static_cast<std::size_t>(len - t) * sizeof(int)) != 0)
                return false;
        }
    }
    return true;
}

// True when the host sparse array a (nrows rows) has column starts that
// ascend from 0 and row indices in 0 .. nrows-1.
inline bool isValidSparse(const mxArray* a, int nrows) {
    const std::size_t ncols = mxGetN(a);
    const mwIndex* jc = mxGetJc(a);
    const mwIndex* ir = mxGetIr(a);
    if (!jc || hostIndex(jc[0]) != 0) return false;
    for (std::size_t k = 0; k < ncols; ++k) {
        const std::int64_t p0 = hostIndex(jc[k]);
        const std::int64_t p1 = hostIndex(jc[k + 1]);
        if (p1 < p0) return false;
        for (std::int64_t p = p0; p < p1; ++p) {
            const std::int64_t r = hostIndex(ir[p]);
            if (r < 0 || r >= nrows) return false;
        }
    }
    return true;
}

// True when every column of y lists ascending rows (rows already known to
// be in range) and holds the supernode runs `runs` asks for.  Sets *runsOk
// to false (and returns true) when only the runs are broken.
inline bool yColumnsOk(const mxArray* y, const int* xsuper, const int* colsuper, YRuns runs,
                       bool* runsOk) {
    const std::size_t ncols = mxGetN(y);
    const mwIndex* jc = mxGetJc(y);
    const mwIndex* ir = mxGetIr(y);
    *runsOk = true;
    for (std::size_t k = 0; k < ncols; ++k) {
        const std::int64_t p0 = hostIndex(jc[k]);
        const std::int64_t p1 = hostIndex(jc[k + 1]);
        for (std::int64_t p = p0 + 1; p < p1; ++p)
            if (hostIndex(ir[p]) <= hostIndex(ir[p - 1])) return false;
        for (std::int64_t p = p0; p < p1 && *runsOk; ++p) {
            const int j = static_cast<int>(hostIndex(ir[p]));
            const int s = colsuper[j];
            if (runs == YRuns::Later) {
                // Column j+1 of the same supernode must come next.
                if (j + 1 < xsuper[s + 1] && (p + 1 >= p1 || hostIndex(ir[p + 1]) != j + 1))
                    *runsOk = false;
            } else {
                // Column j-1 of the same supernode must come right before.
                if (j > xsuper[s] && (p == p0 || hostIndex(ir[p - 1]) != j - 1)) *runsOk = false;
            }
        }
    }
    return true;
}

// Checks and converts the arguments of a sweep module.  On success the
// permutation part of in.iwork holds, 0-based, perm (perm[i] = original row
// placed i-th) when wantInverse is false, or its inverse (invperm[perm[i]] =
// i) when it is true; in.xsuper is 0-based and in.colsuper is filled.
inline bool readSweepInput(int nlhs, int nrhs, const mxArray* prhs[], const SweepTexts& texts,
                           YRuns runs, bool wantInverse, SweepInput& in) {
    // The fixed argument checks.
    if (nrhs < 2) return sweepFail(texts.moreInputs);
    if (nlhs > 1) return sweepFail(texts.oneOutput);
    const mxArray* rec = prhs[0];
    if (!mxIsStruct(rec)) return sweepFail("Parameter `L' should be a structure.");
    const mxArray* permArg = mxGetField(rec, 0, "perm");
    if (!permArg) return sweepFail("Missing field L.perm.");
    const std::size_t n = mxGetNumberOfElements(permArg);
    const mxArray* Larg = mxGetField(rec, 0, "L");
    if (!Larg) return sweepFail("Missing field L.L.");
    if (mxGetM(Larg) != n || mxGetN(Larg) != n) return sweepFail("Size L.L mismatch.");
    if (!mxIsSparse(Larg)) return sweepFail("L.L should be sparse.");
    const mxArray* xsArg = mxGetField(rec, 0, "xsuper");
    if (!xsArg) return sweepFail("Missing field L.xsuper.");
    const std::size_t nxs = mxGetNumberOfElements(xsArg);
    // nsuper = nxs - 1 > n, compared without wrapping when nxs = 0.
    if (nxs > n + 1) return sweepFail("Size L.xsuper mismatch.");
    const mxArray* b = prhs[1];
    if (mxGetM(b) != n) return sweepFail("Size mismatch b.");
    const std::size_t m = mxGetN(b);
    const bool sparse = mxIsSparse(b) != 0;
    const mxArray* y = nullptr;
    if (sparse) {
        if (nrhs < 3) return sweepFail(texts.sparseB);
        y = prhs[2];
        if (mxGetM(y) != n || mxGetN(y) != m) return sweepFail("Size mismatch y.");
        if (!mxIsSparse(y)) return sweepFail("y should be sparse.");
    }

    // Checks that keep the sweeps inside their arrays.
    if (n >= static_cast<std::size_t>(kMaxIndex))
        return sweepFail("Sizes exceed 32-bit kernel indices.");
    in.n = static_cast<int>(n);
    in.m = m;
    in.sparse = sparse;
    in.b = b;
    in.y = y;
    if (!mxIsDouble(permArg) || mxIsSparse(permArg))
        return sweepFail("L.perm should be a full double vector.");
    if (!mxIsDouble(xsArg) || mxIsSparse(xsArg))
        return sweepFail("L.xsuper should be a full double vector.");
    if (nxs == 0) return sweepFail("L.xsuper should start at 1, increase strictly and end at n+1.");
    in.nsuper = static_cast<int>(nxs - 1);
    in.iwork = allocInts(2 * n + nxs);
    in.perm = in.iwork;
    in.xsuper = in.iwork + n;
    in.colsuper = in.iwork + n + nxs;

    // Permutation: 1-based values into colsuper's room, checked, then moved.
    const int nn = in.n;
    truncateToInts(mxGetPr(permArg), n, in.colsuper);
    if (!isPermutation(in.colsuper, nn)) return sweepFail("L.perm should be a permutation of 1..n.");
    for (int i = 0; i < nn; ++i) {
        if (wantInverse)
            in.perm[in.colsuper[i] - 1] = i;
        else
            in.perm[i] = in.colsuper[i] - 1;
    }

    // Supernode partition: 1 = xsuper(1) < xsuper(2) < ... < xsuper(end) = n+1.
    truncateToInts(mxGetPr(xsArg), nxs, in.xsuper);
    bool xsOk = in.xsuper[0] == 1 && static_cast<std::int64_t>(in.xsuper[in.nsuper]) == nn + std::int64_t{1};
    for (int s = 0; s < in.nsuper && xsOk; ++s) xsOk = in.xsuper[s] < in.xsuper[s + 1];
    if (!xsOk) return sweepFail("L.xsuper should start at 1, increase strictly and end at n+1.");
    for (int s = 0; s <= in.nsuper; ++s) in.xsuper[s] -= 1;
    for (int s = 0; s < in.nsuper; ++s)
        for (int j = in.xsuper[s]; j < in.xsuper[s + 1]; ++j) in.colsuper[j] = s;

    // The factor.
    if (!mxIsDouble(Larg)) return sweepFail("L.L should be a double matrix.");
    in.lpr = mxGetPr(Larg);
    // A host whose mwIndex is a signed 32-bit int hands over the kernel's
    // own index type: a sound pattern is used in place, without a copy.
    bool sound = false;
    if (std::is_same<mwIndex, int>::value && mxGetJc(Larg)) {
        const int* hjc = reinterpret_cast<const int*>(mxGetJc(Larg));
        const int* hir = reinterpret_cast<const int*>(mxGetIr(Larg));
        if (supernodalPatternSound(nn, hjc, hir, in.xsuper, in.nsuper)) {
            in.L.m = in.L.n = nn;
            in.L.nnz = hjc[nn];
            in.L.jc = const_cast<int*>(hjc);
            in.L.ir = const_cast<int*>(hir);
            in.borrowed = true;
            sound = true;
        }
    }
    if (!sound) {
        in.L = readPattern(Larg, "Sizes exceed 32-bit kernel indices.", "L.L is not a valid sparse matrix.");
        if (!supernodalPatternSound(nn, in.L.jc, in.L.ir, in.xsuper, in.nsuper))
            if (const char* fault = supernodalLayoutFault(nn, in.L.jc, in.L.ir, in.xsuper, in.nsuper))
                return sweepFail(fault);
    }

    // Right-hand sides and the pattern of the result.
    if (!mxIsDouble(b)) return sweepFail("b should be a double matrix.");
    if (sparse) {
        if (!isValidSparse(b, nn)) return sweepFail("b is not a valid sparse matrix.");
        if (!isValidSparse(y, nn)) return sweepFail("y is not a valid sparse matrix.");
        bool runsOk = true;
        if (!yColumnsOk(y, in.xsuper, in.colsuper, runs, &runsOk))
            return sweepFail("y should list ascending rows in every column.");
        if (!runsOk) return sweepFail(texts.yRuns);
    }
    return true;
}

// Sparse result with the pattern of y (n-by-m, room for nnz(y) entries):
// column starts and row indices copied from y, values left 0.0.
inline mxArray* createLikeY(const mxArray* y) {
    const std::size_t n = mxGetM(y);
    const std::size_t m = mxGetN(y);
    const mwIndex* jc = mxGetJc(y);
    const mwIndex* ir = mxGetIr(y);
    const std::size_t nz = static_cast<std::size_t>(hostIndex(jc[m]));
    mxArray* out = mxCreateSparse(static_cast<mwSize>(n), static_cast<mwSize>(m), static_cast<mwSize>(nz), mxREAL);
    mwIndex* ojc = mxGetJc(out);
    mwIndex* oir = mxGetIr(out);
    for (std::size_t k = 0; k <= m; ++k) ojc[k] = jc[k];
    for (std::size_t p = 0; p < nz; ++p) oir[p] = ir[p];
    return out;
}

// Rows y lists for column k, converted into list [n]; returns their count.
inline int yColumn(const mxArray* y, std::size_t k, int* list) {
    const mwIndex* jc = mxGetJc(y);
    const mwIndex* ir = mxGetIr(y);
    const std::int64_t p0 = hostIndex(jc[k]);
    const std::int64_t p1 = hostIndex(jc[k + 1]);
    for (std::int64_t p = p0; p < p1; ++p) list[p - p0] = static_cast<int>(hostIndex(ir[p]));
    return static_cast<int>(p1 - p0);
}

}  // namespace ldlentry

#endif
