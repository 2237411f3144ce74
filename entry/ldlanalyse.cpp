// ldlanalyse.cpp: mexFunction of ldlanalyse, with countLower, convertin, checkinfo, cpoutput.
//
// ldlanalyse: analysis of the pattern of a sparse symmetric (indefinite)
// matrix for the multifrontal factorization with tile and oxo pivots.
//
//   [keep, jcn, status, details] = ldlanalyse(ne, A)
//   [keep, jcn, status, details] = ldlanalyse(ne, A, ICNTL)
//
// ne: number of entries of A on and below the diagonal (truncated toward
// zero); A: square sparse matrix, only its pattern on and below the
// diagonal is read; ICNTL: 7 integer controls replacing the defaults.
// Outputs (always four): keep (5n+ne+2), the rewritten column indices jcn
// (ne), the status, and 0 to 3 details chosen by the status (checkinfo).
//
// Scratch (mxCalloc'd, freed before returning): ICNTL [7], CNTL [2], irn
// and jcn [ne], keep [5n+ne+2], iw [liw], istats [24], rstats [4], details
// [3], status [1], the copy of A's pattern, and the pivot search's
// workspace xw [mfadSpace(n, liw)], renewed with iw.  liw starts at
// 1.2 (5n + 2ne + 4); while mfad reports -3 it becomes 1.2 times the length
// the analysis asks for and the analysis runs again from the start.
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "mex.h"
#include "mexutil.h"
#include "mfanalyse.h"
#include "mfcore.h"

using namespace ldlentry;

namespace {

// Number of entries of A in its lower triangle, the diagonal included.
std::int64_t countLower(const Pattern& a) {
    std::int64_t found = 0;
    for (int j = 0; j < a.n; ++j)
        for (int k = a.jc[j]; k < a.jc[j + 1]; ++k)
            if (a.ir[k] >= j) ++found;
    return found;
}

// Lower triangle of A (diagonal included) as 1-based pairs, column by
// column in storage order: irn = row, jcn = column.  The pairs beyond the
// number found stay (0, 0).  The arrays hold ne >= countLower(a) pairs.
void convertin(const Pattern& a, mfint ne, mfint* irn, mfint* jcn) {
    mfint t = 0;
    for (int j = 0; j < a.n && t < ne; ++j)
        for (int k = a.jc[j]; k < a.jc[j + 1] && t < ne; ++k)
            if (a.ir[k] >= j) {
                irn[t] = a.ir[k] + 1;
                jcn[t] = j + 1;
                ++t;
            }
}

// Reported status and details from istats(1):
//   -6, -5: istats(2)             -4..-1: none
//   0: istats(6), istats(7)        1: istats(3)
//   2: status 0, istats(6), istats(7), istats(4)
//   3: istats(3), istats(4)        4: istats(8)
//   5: istats(3), istats(8)        6: istats(4), istats(8)
//   7: istats(3), istats(4), istats(8)     other: none
void checkinfo(const mfint* istats, mfint* status, mfint* details, mfint* ndetails) {
    const mfint s = mfaIs(istats, MFA_IS_STATUS);
    auto I = [&](int slot) { return mfaIs(istats, slot); };
    *status = s;
    *ndetails = 0;
    auto put = [&](mfint v) { details[(*ndetails)++] = v; };
    const mfint ignored = MFA_WARN_IGNORED, repeated = MFA_WARN_REPEATED,
                deficient = MFA_WARN_DEFICIENT;
    switch (s) {
        case MFA_BAD_PAIR:
        case MFA_BAD_PERMUTATION: put(I(MFA_IS_LENGTH)); break;
        case MFA_OK: put(I(MFA_IS_REAL_SPACE)); put(I(MFA_IS_INT_SPACE)); break;
        case ignored: put(I(MFA_IS_IGNORED)); break;
        case repeated:
            *status = MFA_OK;
            put(I(MFA_IS_REAL_SPACE));
            put(I(MFA_IS_INT_SPACE));
            put(I(MFA_IS_REPEATED));
            break;
        case ignored + repeated: put(I(MFA_IS_IGNORED)); put(I(MFA_IS_REPEATED)); break;
        case deficient: put(I(MFA_IS_UNELIMINATED)); break;
        case ignored + deficient: put(I(MFA_IS_IGNORED)); put(I(MFA_IS_UNELIMINATED)); break;
        case repeated + deficient: put(I(MFA_IS_REPEATED)); put(I(MFA_IS_UNELIMINATED)); break;
        case ignored + repeated + deficient:
            put(I(MFA_IS_IGNORED));
            put(I(MFA_IS_REPEATED));
            put(I(MFA_IS_UNELIMINATED));
            break;
        default: break;
    }
}

// Copies keep, jcn and the details into the four double outputs.
void cpoutput(mxArray* plhs[], const mfint* keep, mfint lkeep, const mfint* jcn, mfint ne,
              mfint status, const mfint* details, mfint ndetails) {
    plhs[0] = putColumn(keep, static_cast<std::size_t>(lkeep));
    plhs[1] = putColumn(jcn, static_cast<std::size_t>(ne));
    plhs[2] = mxCreateDoubleScalar(static_cast<double>(status));
    plhs[3] = putColumn(details, static_cast<std::size_t>(ndetails));
}

}  // namespace

extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    if (nrhs < 2) fail("ldlanalyse requires at least 2 input arguments");
    if (nlhs != 4) fail("ldlanalyse requires 4 output arguments");
    if (nrhs > 3) fail("ldlanalyse accepts at most 3 input arguments");

    mfint* ICNTL = allocInt64(7);
    double* CNTL = allocDoubles(2);
    mfid(CNTL, ICNTL);
    if (nrhs > 2) {
        const mxArray* c = prhs[2];
        const std::size_t m = mxGetM(c), n = mxGetN(c);
        if ((m > n ? m : n) != 7) fail("ldlanalyse: ICNTL requires 7 parameters");
        if (!mxIsDouble(c) || mxIsComplex(c) || mxIsSparse(c) || mxGetNumberOfElements(c) < 7)
            fail("ldlanalyse: ICNTL must be a full real double vector");
        const double* v = mxGetPr(c);
        // NaN and values beyond the solver integer become its most negative
        // value, a control the kernels treat as "none" (no row limit, no
        // blocking, no size amalgamation).
        truncateAll<mfint>(v, 7, ICNTL, Beyond::Lowest);
    }

    const mxArray* A = prhs[1];
    if (!mxIsSparse(A)) fail("ldlanalyse:  A must be sparse");
    if (mxGetN(A) != mxGetM(A)) fail("ldlanalyse:  A must be square");
    if (!mxIsDouble(A)) fail("ldlanalyse:  A must be a double matrix");
    const mxArray* neArg = prhs[0];
    if (!mxIsDouble(neArg) || mxIsComplex(neArg) || mxGetNumberOfElements(neArg) != 1)
        fail("ldlanalyse: ne must be a finite non-negative scalar");
    const double neValue = mxGetScalar(neArg);
    if (!std::isfinite(neValue) || neValue < 0) fail("ldlanalyse: ne must be a finite non-negative scalar");
    // Every output length (keep: 5n + ne + 2) must fit a host dimension.
    if (5.0 * static_cast<double>(mxGetN(A)) + 2.0 > static_cast<double>(kMaxIndex))
        fail("ldlanalyse:  A is too large");
    Pattern pat = readPattern(A, "ldlanalyse:  A is too large", "ldlanalyse:  A has an invalid sparse structure");
    const mfint n = pat.n;
    const double limit = static_cast<double>(kMaxIndex) - 5.0 * static_cast<double>(n) - 2.0;
    if (std::trunc(neValue) > limit) fail("ldlanalyse: ne is too large");
    const mfint ne = static_cast<mfint>(std::trunc(neValue));
    // The arrays hold ne pairs; those beyond the entries A stores in its
    // lower triangle are ignored by the analysis (status 1).  More ignored
    // pairs than the triangle has positions serve nothing and would only
    // cost memory, so they are refused from the sizes at once.
    const std::int64_t found = countLower(pat);
    if (found > ne) fail("ldlanalyse: ne is smaller than the number of entries in the lower triangle of A");
    const double positions = 0.5 * static_cast<double>(n) * (static_cast<double>(n) + 1.0);
    if (static_cast<double>(ne - found) > positions)
        fail("ldlanalyse: ne exceeds the number of entries in the lower triangle of A by more than n(n+1)/2");
    const mfint lkeep = 5 * n + ne + 2;
    mfint liw = static_cast<mfint>(1.2 * static_cast<double>(5 * n + 2 * ne + 4));

    mfint* irn = allocInt64(static_cast<std::size_t>(ne));
    mfint* jcn = allocInt64(static_cast<std::size_t>(ne));
    convertin(pat, ne, irn, jcn);
    freePattern(pat);
    mfint* keep = allocInt64(static_cast<std::size_t>(lkeep));
    mfint* iw = allocInt64(static_cast<std::size_t>(liw));
    mfint* istats = allocInt64(24);
    double* rstats = allocDoubles(4);
    mfint* details = allocInt64(3);
    mfint* status = allocInt64(1);

    // Workspace of the pivot search (it changes no result, only the time).
    mfint lxw = mfadSpace(n, liw);
    mfint* xw = allocInt64(static_cast<std::size_t>(lxw));

    mfint nn = n, nne = ne;
    mfad(&nn, &nne, irn, jcn, iw, &liw, keep, ICNTL, rstats, istats, xw, lxw);
    while (mfaIs(istats, MFA_IS_STATUS) == MFA_SHORT_IW) {
        // Every -3 asks for more than the current length; growing by at least
        // one word keeps the loop finite whatever the analysis reports.
        const double want = 1.2 * static_cast<double>(mfaIs(istats, MFA_IS_LENGTH));
        if (!(want < 9.0e15)) fail("ldlanalyse: the analysis needs more workspace than can be allocated");
        mfint next = static_cast<mfint>(want);
        if (next <= liw) next = liw + 1;
        liw = next;
        mxFree(iw);
        iw = allocInt64(static_cast<std::size_t>(liw));
        mxFree(xw);
        lxw = mfadSpace(n, liw);
        xw = allocInt64(static_cast<std::size_t>(lxw));
        mfad(&nn, &nne, irn, jcn, iw, &liw, keep, ICNTL, rstats, istats, xw, lxw);
    }

    mfint nd = 0;
    checkinfo(istats, status, details, &nd);
    cpoutput(plhs, keep, lkeep, jcn, ne, *status, details, nd);

    mxFree(status);
    mxFree(details);
    mxFree(rstats);
    mxFree(istats);
    mxFree(xw);
    mxFree(iw);
    mxFree(keep);
    mxFree(jcn);
    mxFree(irn);
    mxFree(CNTL);
    mxFree(ICNTL);
}
