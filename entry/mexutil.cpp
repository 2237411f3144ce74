// mexutil.cpp: conversions and checks shared by the entry units.
#include "mexutil.h"

#include <cmath>

namespace ldlentry {

int checkedDim(std::size_t value, const char* tooLarge) {
    if (value > static_cast<std::size_t>(kMaxIndex)) mexErrMsgTxt(tooLarge);
    return static_cast<int>(value);
}

int* allocInts(std::size_t count) {
    return static_cast<int*>(mxCalloc(count ? count : 1, sizeof(int)));
}

double* allocDoubles(std::size_t count) {
    return static_cast<double*>(mxCalloc(count ? count : 1, sizeof(double)));
}

std::int64_t* allocInt64(std::size_t count) {
    return static_cast<std::int64_t*>(mxCalloc(count ? count : 1, sizeof(std::int64_t)));
}

Pattern readPattern(const mxArray* a, const char* tooLarge, const char* corrupt) {
    Pattern p;
    p.m = checkedDim(mxGetM(a), tooLarge);
    p.n = checkedDim(mxGetN(a), tooLarge);
    const mwIndex* jc = mxGetJc(a);
    const mwIndex* ir = mxGetIr(a);
    if (!jc) mexErrMsgTxt(corrupt);
    // mwIndex may be signed or unsigned and of any width: compare in 64 bits.
    auto value = [](mwIndex v) { return static_cast<std::int64_t>(v); };
    if (value(jc[0]) != 0) mexErrMsgTxt(corrupt);
    for (int j = 0; j < p.n; ++j)
        if (value(jc[j + 1]) < value(jc[j])) mexErrMsgTxt(corrupt);
    std::int64_t nnz = value(jc[p.n]);
    if (nnz > kMaxIndex) mexErrMsgTxt(tooLarge);
    p.nnz = static_cast<int>(nnz);
    p.jc = allocInts(static_cast<std::size_t>(p.n) + 1);
    p.ir = allocInts(static_cast<std::size_t>(p.nnz));
    for (int j = 0; j <= p.n; ++j) p.jc[j] = static_cast<int>(value(jc[j]));
    for (int k = 0; k < p.nnz; ++k) {
        std::int64_t r = value(ir[k]);
        if (r < 0 || r >= p.m) mexErrMsgTxt(corrupt);
        p.ir[k] = static_cast<int>(r);
    }
    return p;
}

void freePattern(Pattern& p) {
    mxFree(p.jc);
    mxFree(p.ir);
    p.jc = p.ir = nullptr;
}

namespace {

// Fast answer for the usual storage, rows strictly increasing in every
// column (as MATLAB and Octave keep them).  Returns 1 when the pattern is
// proven symmetric without repeats, 0 when the general check must decide
// (a column out of order, or a mismatch that an unsorted column could
// explain).  cursor[c] walks the entries of column c above the diagonal:
// scanning the columns j in increasing order, each entry r > j of column j
// must meet its mirror j at cursor[r], and these mirrors arrive in
// increasing order of j, which is the storage order of the part above the
// diagonal of a sorted column r; when column j is reached, every entry of
// it above the diagonal must have been met.  One pass over ir, no
// transpose.
int sortedSymmetric(int n, const int* jc, const int* ir, int* cursor) {
    for (int c = 0; c < n; ++c) cursor[c] = jc[c];
    for (int j = 0; j < n; ++j) {
        const int beg = jc[j], end = jc[j + 1];
        int prev = -1;
        int k = beg;
        // Rows above the diagonal: all met from earlier columns.
        for (; k < end && ir[k] < j; ++k) {
            if (ir[k] <= prev) return 0;
            prev = ir[k];
        }
        if (cursor[j] != k) return 0;
        for (; k < end; ++k) {
            const int r = ir[k];
            if (r <= prev) return 0;
            prev = r;
            if (r == j) continue;
            const int at = cursor[r];
            if (at >= jc[r + 1] || ir[at] != j) return 0;
            cursor[r] = at + 1;
        }
    }
    return 1;
}

}  // namespace

bool isSymmetricPattern(int n, const int* jc, const int* ir) {
    {
        int* cursor = allocInts(static_cast<std::size_t>(n));
        const int fast = sortedSymmetric(n, jc, ir, cursor);
        mxFree(cursor);
        if (fast) return true;
    }
    // The pattern is symmetric with distinct rows per column exactly when
    // every column has distinct rows and equals the same column of the
    // transpose as a set.  mark[r] == j+1 records that column j lists row r.
    int* mark = allocInts(static_cast<std::size_t>(n) + 1);
    int* tjc = allocInts(static_cast<std::size_t>(n) + 1);
    int* tir = allocInts(static_cast<std::size_t>(jc[n]));
    bool ok = true;
    for (int j = 0; j < n && ok; ++j)
        for (int k = jc[j]; k < jc[j + 1]; ++k) {
            if (mark[ir[k]] == j + 1) {
                ok = false;
                break;
            }
            mark[ir[k]] = j + 1;
        }
    if (ok) {
        // Transpose: tjc/tir list, for each row r, the columns holding it.
        for (int k = 0; k < jc[n]; ++k) ++tjc[ir[k] + 1];
        for (int i = 0; i < n; ++i) tjc[i + 1] += tjc[i];
        for (int i = 0; i <= n; ++i) mark[i] = tjc[i];
        for (int j = 0; j < n; ++j)
            for (int k = jc[j]; k < jc[j + 1]; ++k) tir[mark[ir[k]]++] = j;
        for (int i = 0; i <= n; ++i) mark[i] = 0;
        for (int j = 0; j < n && ok; ++j) {
            if (tjc[j + 1] - tjc[j] != jc[j + 1] - jc[j]) {
                ok = false;
                break;
            }
            for (int k = jc[j]; k < jc[j + 1]; ++k) mark[ir[k]] = j + 1;
            for (int k = tjc[j]; k < tjc[j + 1]; ++k)
                if (mark[tir[k]] != j + 1) {
                    ok = false;
                    break;
                }
        }
    }
    mxFree(tir);
    mxFree(tjc);
    mxFree(mark);
    return ok;
}

void truncateToInts(const double* src, std::size_t count, int* dst) {
    for (std::size_t i = 0; i < count; ++i) {
        double t = std::trunc(src[i]);
        dst[i] = (t >= -2147483648.0 && t <= 2147483647.0) ? static_cast<int>(t) : 0;
    }
}

bool isPermutation(const int* v, int n) {
    int* seen = allocInts(static_cast<std::size_t>(n));
    bool ok = true;
    for (int i = 0; i < n; ++i) {
        int x = v[i];
        if (x < 1 || x > n || seen[x - 1]) {
            ok = false;
            break;
        }
        seen[x - 1] = 1;
    }
    mxFree(seen);
    return ok;
}

void storeResult(int nlhs, mxArray* plhs[], int k, mxArray* value) {
    if (k == 0 || k < nlhs)
        plhs[k] = value;
    else
        mxDestroyArray(value);
}

}  // namespace ldlentry
