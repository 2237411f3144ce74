// mexutil.cpp: conversions and checks shared by the entry units (see mexutil.h): the host
// array tests (is*), readPatternAs, readPermutation, requireField/optionalField/requireScalar,
// the alloc* helpers, storeResult and fail.
#include "mexutil.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace ldlentry {

void fail(const char* text) {
#ifdef LDLBOX_OCTAVE_MEX
    // Octave's mexErrMsgTxt reports "name: text".  A text that names the
    // module at its start goes to Octave's error function as it stands.
    const char* name = mexFunctionName();
    const std::size_t len = name ? std::strlen(name) : 0;
    if (len > 0 && std::strncmp(text, name, len) == 0 && (text[len] == ':' || text[len] == ' ')) {
        mxArray* args[2] = {mxCreateString("%s"), mxCreateString(text)};
        mexCallMATLAB(0, nullptr, 2, args, "error");
    }
#endif
    mexErrMsgTxt(text);
    std::abort();  // not reached: the host's error call ends the call
}

int checkedDim(std::size_t value, const char* tooLarge) {
    if (value > static_cast<std::size_t>(kMaxIndex)) fail(tooLarge);
    return static_cast<int>(value);
}

int* allocInts(std::size_t count) { return allocIndex<int>(count); }
double* allocDoubles(std::size_t count) { return allocIndex<double>(count); }
std::int64_t* allocInt64(std::size_t count) { return allocIndex<std::int64_t>(count); }

bool isRealDouble(const mxArray* a) { return mxIsDouble(a) && !mxIsComplex(a); }

bool isFullReal(const mxArray* a) { return isRealDouble(a) && !mxIsSparse(a); }

std::size_t lengthOf(const mxArray* a) {
    const std::size_t m = mxGetM(a), n = mxGetN(a);
    if (m == 0 || n == 0) return 0;
    return m > n ? m : n;
}

double requireScalar(const mxArray* a, const char* text) {
    if (mxIsStruct(a) || !(mxIsNumeric(a) || mxIsLogical(a)) || mxIsComplex(a) || mxGetNumberOfElements(a) != 1)
        fail(text);
    return mxGetScalar(a);
}

const mxArray* optionalField(const mxArray* s, const char* name, const char* notOne) {
    if (mxGetNumberOfElements(s) != 1) fail(notOne);
    return mxGetField(s, 0, name);
}

const mxArray* requireField(const mxArray* s, const char* name, const char* missing, const char* notOne) {
    const mxArray* f = optionalField(s, name, notOne);
    if (!f) fail(missing);
    return f;
}

bool isSoundSparse(const mxArray* a, Rows rows) {
    const std::int64_t m = static_cast<std::int64_t>(mxGetM(a));
    const std::size_t n = mxGetN(a);
    const mwIndex* jc = mxGetJc(a);
    const mwIndex* ir = mxGetIr(a);
    if (!jc || hostIndex(jc[0]) != 0) return false;
    for (std::size_t j = 0; j < n; ++j)
        if (hostIndex(jc[j + 1]) < hostIndex(jc[j])) return false;
    const std::int64_t nnz = hostIndex(jc[n]);
    if (nnz > static_cast<std::int64_t>(mxGetNzmax(a))) return false;
    if (nnz > 0 && !ir) return false;
    for (std::int64_t k = 0; k < nnz; ++k) {
        const std::int64_t r = hostIndex(ir[k]);
        if (r < 0 || r >= m) return false;
    }
    if (rows == Rows::Ascending)
        for (std::size_t j = 0; j < n; ++j)
            for (std::int64_t k = hostIndex(jc[j]) + 1; k < hostIndex(jc[j + 1]); ++k)
                if (hostIndex(ir[k]) <= hostIndex(ir[k - 1])) return false;
    if (rows == Rows::Distinct && nnz > 0) {
        // seen[r] = j+1: column j lists row r.  Columns are counted in
        // 64 bits so that any column count fits.
        std::int64_t* seen = allocInt64(static_cast<std::size_t>(m));
        bool ok = true;
        for (std::size_t j = 0; j < n && ok; ++j)
            for (std::int64_t k = hostIndex(jc[j]); k < hostIndex(jc[j + 1]); ++k) {
                const std::int64_t r = hostIndex(ir[k]);
                if (seen[r] == static_cast<std::int64_t>(j) + 1) {
                    ok = false;
                    break;
                }
                seen[r] = static_cast<std::int64_t>(j) + 1;
            }
        mxFree(seen);
        return ok;
    }
    return true;
}

template <class I>
SparsePattern<I> readPatternAs(const mxArray* a, const char* tooLarge, const char* corrupt, Rows rows) {
    constexpr std::int64_t top = static_cast<std::int64_t>(std::numeric_limits<I>::max());
    const std::size_t m = mxGetM(a), n = mxGetN(a);
    if (m > static_cast<std::size_t>(top) || n > static_cast<std::size_t>(top)) fail(tooLarge);
    if (!isSoundSparse(a, rows)) fail(corrupt);
    const mwIndex* jc = mxGetJc(a);
    const mwIndex* ir = mxGetIr(a);
    const std::int64_t nnz = hostIndex(jc[n]);
    if (nnz > top) fail(tooLarge);
    SparsePattern<I> p;
    p.m = static_cast<I>(m);
    p.n = static_cast<I>(n);
    p.nnz = static_cast<I>(nnz);
    p.jc = allocIndex<I>(n + 1);
    p.ir = allocIndex<I>(static_cast<std::size_t>(nnz));
    for (std::size_t j = 0; j <= n; ++j) p.jc[j] = static_cast<I>(hostIndex(jc[j]));
    for (std::int64_t k = 0; k < nnz; ++k) p.ir[k] = static_cast<I>(hostIndex(ir[k]));
    return p;
}

template SparsePattern<int> readPatternAs<int>(const mxArray*, const char*, const char*, Rows);
template SparsePattern<std::int64_t> readPatternAs<std::int64_t>(const mxArray*, const char*, const char*, Rows);

namespace {

// Tolerance of the value comparison: mirrored values a (column c) and b
// (column r) agree when equal (zeros of either sign), both NaN, or apart by
// at most tol times the larger magnitude found in the two columns, so that
// rounding in how the caller formed the matrix (A*D*A' is not exactly
// symmetric in floating point) is not mistaken for an unsymmetric matrix.
struct ValueCheck {
    const double* pr = nullptr;  // nullptr: pattern only
    const double* scale = nullptr;  // largest magnitude in each column
    double tol = 0.0;
    bool agree(int ka, int c, int kb, int r) const {
        if (!pr) return true;
        const double a = pr[ka], b = pr[kb];
        if (a == b || (a != a && b != b)) return true;
        const double s = scale[c] > scale[r] ? scale[c] : scale[r];
        return std::fabs(a - b) <= tol * s;
    }
};

// Fast answer for the usual storage, rows strictly increasing in every
// column (as MATLAB and Octave keep them).  Returns 1 when the pattern is
// proven symmetric without repeats (and, with pr, the mirrored values
// agree), 0 when the general check must decide (a column out of order, or a
// mismatch that an unsorted column could explain).  cursor[c] walks the
// entries of column c above the diagonal: scanning the columns j in
// increasing order, each entry r > j of column j must meet its mirror j at
// cursor[r], and these mirrors arrive in increasing order of j, which is the
// storage order of the part above the diagonal of a sorted column r; when
// column j is reached, every entry of it above the diagonal must have been
// met.  One pass over ir, no transpose.
int sortedSymmetric(int n, const int* jc, const int* ir, const ValueCheck& values, int* cursor) {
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
            if (!values.agree(at, r, k, j)) return 0;
            cursor[r] = at + 1;
        }
    }
    return 1;
}

}  // namespace

bool isSymmetricPattern(int n, const int* jc, const int* ir, const double* pr, double tol) {
    ValueCheck values;
    double* scale = nullptr;
    if (pr) {
        scale = allocDoubles(static_cast<std::size_t>(n));
        for (int j = 0; j < n; ++j)
            for (int k = jc[j]; k < jc[j + 1]; ++k) {
                const double v = std::fabs(pr[k]);
                if (v > scale[j]) scale[j] = v;
            }
        values.pr = pr;
        values.scale = scale;
        values.tol = tol;
    }
    {
        int* cursor = allocInts(static_cast<std::size_t>(n));
        const int fast = sortedSymmetric(n, jc, ir, values, cursor);
        mxFree(cursor);
        if (fast) {
            mxFree(scale);
            return true;
        }
    }
    // The pattern is symmetric with distinct rows per column exactly when
    // every column has distinct rows and equals the same column of the
    // transpose as a set.  mark[r] == j+1 records that column j lists row r
    // (at position at[r], whose value the transpose's entry must repeat).
    int* mark = allocInts(static_cast<std::size_t>(n) + 1);
    int* at = allocInts(static_cast<std::size_t>(n) + 1);
    int* tjc = allocInts(static_cast<std::size_t>(n) + 1);
    int* tir = allocInts(static_cast<std::size_t>(jc[n]));
    int* tpos = allocInts(static_cast<std::size_t>(jc[n]));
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
        // Transpose: tjc/tir list, for each row r, the columns holding it;
        // tpos the position of that entry in ir.
        for (int k = 0; k < jc[n]; ++k) ++tjc[ir[k] + 1];
        for (int i = 0; i < n; ++i) tjc[i + 1] += tjc[i];
        for (int i = 0; i <= n; ++i) mark[i] = tjc[i];
        for (int j = 0; j < n; ++j)
            for (int k = jc[j]; k < jc[j + 1]; ++k) {
                tpos[mark[ir[k]]] = k;
                tir[mark[ir[k]]++] = j;
            }
        for (int i = 0; i <= n; ++i) mark[i] = 0;
        for (int j = 0; j < n && ok; ++j) {
            if (tjc[j + 1] - tjc[j] != jc[j + 1] - jc[j]) {
                ok = false;
                break;
            }
            for (int k = jc[j]; k < jc[j + 1]; ++k) {
                mark[ir[k]] = j + 1;
                at[ir[k]] = k;
            }
            for (int k = tjc[j]; k < tjc[j + 1]; ++k)
                if (mark[tir[k]] != j + 1 || !values.agree(at[tir[k]], j, tpos[k], tir[k])) {
                    ok = false;
                    break;
                }
        }
    }
    mxFree(scale);
    mxFree(tpos);
    mxFree(tir);
    mxFree(tjc);
    mxFree(at);
    mxFree(mark);
    return ok;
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

void readPermutation(const mxArray* a, int n, int* perm0, const char* notFull, const char* notPerm) {
    if (!isFullReal(a)) fail(notFull);
    truncateToInts(mxGetPr(a), static_cast<std::size_t>(n), perm0);
    if (!isPermutation(perm0, n)) fail(notPerm);
    for (int i = 0; i < n; ++i) --perm0[i];
}

void storeResult(int nlhs, mxArray* plhs[], int k, mxArray* value) {
    if (k == 0 || k < nlhs)
        plhs[k] = value;
    else
        mxDestroyArray(value);
}

}  // namespace ldlentry
