// sweepinput.cpp: argument checks and conversions shared by lsweep and ltsweep
// (readSweepInput, storeEmptyResult, createLikeY, startSparseSweep, yColumn, freeSweepInput).
#include "sweepinput.h"

#include <type_traits>

#include "factorrecord.h"

namespace ldlentry {

// Releases what readSweepInput acquired. Borrowed index arrays belong to the host's matrix, so
// their pointers are only cleared, while an owned copy goes through freePattern.
void freeSweepInput(SweepInput& in) {
    if (in.borrowed)
        in.L.jc = in.L.ir = nullptr;
    else
        freePattern(in.L);
    // perm, xsuper and colsuper point into this one block, so a single free releases them and the
    // pointers are cleared together.
    mxFree(in.iwork);
    in.iwork = in.perm = in.xsuper = in.colsuper = nullptr;
}

// Returns true once plhs[0] is set and the input has been released; the caller must then stop
// using in. On false nothing has been touched.
bool storeEmptyResult(SweepInput& in, mxArray* plhs[]) {
    if (in.n != 0 && in.m != 0) return false;
    plhs[0] = in.sparse ? createLikeY(in.y)
                        : mxCreateDoubleMatrix(static_cast<mwSize>(in.n), static_cast<mwSize>(in.m), mxREAL);
    freeSweepInput(in);
    return true;
}

namespace {

// True when every column of y (sound, rows in range) lists ascending rows;
// *runsOk tells whether it also holds the supernode runs `runs` asks for.
bool yColumnsOk(const mxArray* y, const int* xsuper, const int* colsuper, YRuns runs, bool* runsOk) {
    const std::size_t ncols = mxGetN(y);
    const mwIndex* jc = mxGetJc(y);
    const mwIndex* ir = mxGetIr(y);
    *runsOk = true;
    for (std::size_t k = 0; k < ncols; ++k) {
        const std::int64_t p0 = hostIndex(jc[k]);
        const std::int64_t p1 = hostIndex(jc[k + 1]);
        // A repeated row fails as well as a descending one. This result outranks *runsOk, so the
        // caller has to test the return value first.
        for (std::int64_t p = p0 + 1; p < p1; ++p)
            if (hostIndex(ir[p]) <= hostIndex(ir[p - 1])) return false;
        // The run test stops at the first broken run, but the outer loop goes on so that later
        // columns are still checked for ascending rows.
        for (std::int64_t p = p0; p < p1 && *runsOk; ++p) {
            const int j = static_cast<int>(hostIndex(ir[p]));
            const int s = colsuper[j];
            // With a supernode of columns 3 to 5 (xsuper[s] = 3, xsuper[s + 1] = 6), Later accepts
            // 4, 5 but not 3, 4, since 4 must be followed by 5. The other mode accepts 3, 4 but
            // not 4, 5, since 4 must be preceded by 3.
            if (runs == YRuns::Later) {
                // Column j+1 of the same supernode must come next.
                if (j + 1 < xsuper[s + 1] && (p + 1 >= p1 || hostIndex(ir[p + 1]) != j + 1)) *runsOk = false;
            } else {
                // Column j-1 of the same supernode must come right before.
                if (j > xsuper[s] && (p == p0 || hostIndex(ir[p - 1]) != j - 1)) *runsOk = false;
            }
        }
    }
    return true;
}

}  // namespace

// Expects in.borrowed to be false on entry, because it is only ever set to true here. Sizes are
// checked before contents, and each conversion relies on the checks above it.
void readSweepInput(int nlhs, int nrhs, const mxArray* prhs[], const SweepTexts& texts, YRuns runs,
                    bool wantInverse, SweepInput& in) {
    // The fixed argument checks.
    if (nrhs < 2) fail(texts.moreInputs);
    if (nlhs > 1) fail(texts.oneOutput);
    const mxArray* rec = prhs[0];
    if (!mxIsStruct(rec)) fail("Parameter `L' should be a structure.");
    const mxArray* permArg = requireField(rec, "perm", "Missing field L.perm.", kRecordNotOne);
    // The element count of perm defines n; L.L, xsuper, b and y are all measured against it.
    const std::size_t n = mxGetNumberOfElements(permArg);
    const mxArray* Larg = requireField(rec, "L", "Missing field L.L.", kRecordNotOne);
    if (mxGetM(Larg) != n || mxGetN(Larg) != n) fail("Size L.L mismatch.");
    if (!mxIsSparse(Larg)) fail("L.L should be sparse.");
    const mxArray* xsArg = requireField(rec, "xsuper", "Missing field L.xsuper.", kRecordNotOne);
    const std::size_t nxs = mxGetNumberOfElements(xsArg);
    // nsuper = nxs - 1 > n, compared without wrapping when nxs = 0.
    if (nxs > n + 1) fail("Size L.xsuper mismatch.");
    const mxArray* b = prhs[1];
    if (mxGetM(b) != n) fail("Size mismatch b.");
    const std::size_t m = mxGetN(b);
    const bool sparse = mxIsSparse(b) != 0;
    const mxArray* y = nullptr;
    if (sparse) {
        if (nrhs < 3) fail(texts.sparseB);
        y = prhs[2];
        if (mxGetM(y) != n || mxGetN(y) != m) fail("Size mismatch y.");
        if (!mxIsSparse(y)) fail("y should be sparse.");
    }

    // Checks that keep the sweeps inside their arrays.
    if (n >= static_cast<std::size_t>(kMaxIndex)) fail("Sizes exceed 32-bit kernel indices.");
    in.n = static_cast<int>(n);
    in.m = m;
    in.sparse = sparse;
    in.b = b;
    in.y = y;
    if (!isFullReal(permArg)) fail(kPermNotFull);
    if (!isFullReal(xsArg)) fail(kXsuperNotFull);
    // Must precede the subtraction below, which would wrap in unsigned arithmetic for an empty
    // xsuper.
    if (nxs == 0) fail(kXsuperBad);
    in.nsuper = static_cast<int>(nxs - 1);
    // One block holds three arrays: with n = 5 and nxs = 3 it has 13 ints, perm at 0, xsuper at 5
    // and colsuper at 8.
    in.iwork = allocInts(2 * n + nxs);
    in.perm = in.iwork;
    in.xsuper = in.iwork + n;
    in.colsuper = in.iwork + n + nxs;

    // Permutation: read 0-based into colsuper's room, then moved.
    const int nn = in.n;
    readPermutation(permArg, nn, in.colsuper, kPermNotFull, kPermBad);
    for (int i = 0; i < nn; ++i) {
        // For the 0-based permutation 2, 0, 1 the inverse stored is 1, 2, 0. It could not be built
        // in place, hence the detour through colsuper.
        if (wantInverse)
            in.perm[in.colsuper[i]] = i;
        else
            in.perm[i] = in.colsuper[i];
    }
    readSupernodes(xsArg, nn, in.xsuper);

    // The factor.
    if (!mxIsDouble(Larg)) fail("L.L should be a double matrix.");
    if (mxIsComplex(Larg)) fail("L.L should be real.");
    // Points into the host's array, so the values must be treated as read-only.
    in.lpr = mxGetPr(Larg);
    // A host whose mwIndex is a signed 32-bit int hands over the kernel's
    // own index type: the pattern is checked and used in place, without a
    // copy.
    const std::int64_t room = static_cast<std::int64_t>(mxGetNzmax(Larg));
    const char* fault = nullptr;
    if (std::is_same<mwIndex, int>::value) {
        const int* hjc = reinterpret_cast<const int*>(mxGetJc(Larg));
        const int* hir = reinterpret_cast<const int*>(mxGetIr(Larg));
        if (!hjc) fail(kFactorCorrupt);
        // The capacity is passed as the bound because hjc[nn] cannot be relied on until this check
        // has succeeded.
        fault = factorLayoutFault(nn, hjc, hir, room, in.xsuper, in.nsuper, in.colsuper, false);
        if (!fault) {
            in.L.m = in.L.n = nn;
            in.L.nnz = hjc[nn];
            // The cast only fits the field's type; the arrays stay the host's and must not be
            // written through it.
            in.L.jc = const_cast<int*>(hjc);
            in.L.ir = const_cast<int*>(hir);
            in.borrowed = true;
        }
    } else {
        in.L = readPattern(Larg, "Sizes exceed 32-bit kernel indices.", kFactorCorrupt);
        fault = factorLayoutFault(nn, in.L.jc, in.L.ir, in.L.nnz, in.xsuper, in.nsuper, in.colsuper, false);
    }
    if (fault) fail(fault);

    // Right-hand sides and the pattern of the result.
    if (!mxIsDouble(b)) fail("b should be a double matrix.");
    if (mxIsComplex(b)) fail("b should be real.");
    if (sparse) {
        if (!isSoundSparse(b, Rows::Distinct)) fail("b is not a valid sparse matrix.");
        // Has to come before yColumnsOk, which uses y's rows as indices into colsuper.
        if (!isSoundSparse(y)) fail("y is not a valid sparse matrix.");
        bool runsOk = true;
        if (!yColumnsOk(y, in.xsuper, in.colsuper, runs, &runsOk))
            fail("y should list ascending rows in every column.");
        if (!runsOk) fail(texts.yRuns);
    }
}

mxArray* createLikeY(const mxArray* y) {
    const std::size_t n = mxGetM(y);
    const std::size_t m = mxGetN(y);
    const mwIndex* jc = mxGetJc(y);
    const mwIndex* ir = mxGetIr(y);
    // Sized by the entries in use, so spare capacity in y is not carried over.
    const std::size_t nz = static_cast<std::size_t>(hostIndex(jc[m]));
    mxArray* out = mxCreateSparse(static_cast<mwSize>(n), static_cast<mwSize>(m), static_cast<mwSize>(nz), mxREAL);
    mwIndex* ojc = mxGetJc(out);
    mwIndex* oir = mxGetIr(out);
    for (std::size_t k = 0; k <= m; ++k) ojc[k] = jc[k];
    for (std::size_t p = 0; p < nz; ++p) oir[p] = ir[p];
    return out;
}

// y's column starts also locate the entries of the output values, because createLikeY gives the
// result the same pattern.
SparseSweep startSparseSweep(const SweepInput& in, mxArray* plhs[]) {
    mxArray* out = createLikeY(in.y);
    plhs[0] = out;
    return SparseSweep{mxGetJc(in.b), mxGetIr(in.b), mxGetPr(in.b), mxGetJc(in.y), mxGetPr(out)};
}

// Copies the rows of column k into list and returns their count. Rows are strictly ascending after
// readSweepInput, so room for n ints is enough.
int yColumn(const mxArray* y, std::size_t k, int* list) {
    const mwIndex* jc = mxGetJc(y);
    const mwIndex* ir = mxGetIr(y);
    const std::int64_t p0 = hostIndex(jc[k]);
    const std::int64_t p1 = hostIndex(jc[k + 1]);
    for (std::int64_t p = p0; p < p1; ++p) list[p - p0] = static_cast<int>(hostIndex(ir[p]));
    return static_cast<int>(p1 - p0);
}

}  // namespace ldlentry
