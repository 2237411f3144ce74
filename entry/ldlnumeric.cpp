// ldlnumeric.cpp: mexFunction of ldlnumeric (readArguments, readRecord, factorize, storeResults).
//
// ldlnumeric: numeric factorization of a sparse symmetric indefinite matrix
// analysed by ldlanalyse.
//
//   [a, iw, status, extra] = ldlnumeric(A, Lsymb)
//   [a, iw, status, extra] = ldlnumeric(A, Lsymb, CNTL)
//   [a, iw, status, extra] = ldlnumeric(A, Lsymb, CNTL, ICNTL)
//
// A: square sparse matrix, only its entries on or below the diagonal are
// read (in column order, the order ldlanalyse used); Lsymb: structure with
// keep, Jcn (outputs 1 and 2 of ldlanalyse), La, Liw (initial lengths of the
// real and integer factor arrays); CNTL: 2 reals (threshold, default 1e-5
// here, and null tolerance); ICNTL: 7 integer controls.
// Outputs: the whole real array a (la reals) and integer array iw (liw
// entries as reals) after the last factorization call, the status, and
// extra: istats(24) (variables left uneliminated) with status 4, else empty.
//
// Scratch (mxCalloc'd, each freed as soon as it is no longer needed): CNTL
// [2], ICNTL [7], istats [24], iwork [nodes+n+2] (nodes: tree nodes, at
// most n), rstats [4], the continuation record of mfud and A's pattern;
// the record checks work inside a before the factorization (Scratch).
// keep and Jcn are not copied: the checks and the factorization read them
// from Lsymb's own vectors, truncating each value as it is read.  The
// factorization runs in the blocks that become the results: a
// [max(la, ne)] is handed to output 1 and iw [liw] to output 2 (mxSetPr),
// iw after its integers are turned into doubles in place, word by word, so
// that the call needs little more memory than the factor itself.  When mfud
// reports -3 or -4 the integer or real array is enlarged (to what it asks
// for, at least 1.1 times its length) and the factorization goes on where it
// stopped; the returned arrays then have the lengths the factorization
// needed.
#include <cmath>
#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>

#include "ldlrecord.h"
#include "mex.h"
#include "mexutil.h"
#include "mfcore.h"
#include "mffactor.h"

using namespace ldlentry;

namespace {

// A host length (scalar field) as a solver integer, at least 0.
mfint lengthValue(double x) {
    mfint v = truncateIndex<mfint>(x, Beyond::Lowest);
    return v < 0 ? 0 : v;
}

const char* const kCountDiffers =
    "ldlnumeric: the number of entries of A on or below the diagonal differs from the length of Lsymb.Jcn";
const char* const kTooLarge = "ldlnumeric: the factor arrays are too large for the host";

// Lengths the host can hold as the length of a result.
bool hostLengths(mfint la, mfint liw) {
    return static_cast<mfint>(static_cast<mwSize>(la)) == la && static_cast<mfint>(static_cast<mwSize>(liw)) == liw;
}

// Length after an enlargement: at least what the kernel asks for, and a
// tenth more than before, so that a factorization whose needs grow little
// by little is enlarged only a few times (each time the stacks move to the
// new top).  The margin is also what the moved stacks may occupy beyond the
// length finally needed and returned: memory the call touches and gives
// back at the end, at most a tenth of that length.  Never beyond what the
// host can return as a result.
mfint grown(mfint asked, mfint old) {
    const std::uint64_t hostMax = static_cast<std::uint64_t>(std::numeric_limits<mwSize>::max());
    const mfint top = hostMax < static_cast<std::uint64_t>(std::numeric_limits<mfint>::max())
                          ? static_cast<mfint>(hostMax)
                          : std::numeric_limits<mfint>::max();
    if (asked > top) fail(kTooLarge);
    const mfint step = old / 10 > 0 ? old / 10 : 1;
    const mfint more = old > top - step ? top : old + step;
    return asked > more ? asked : more;
}

std::size_t bytesOf(mfint len) {
    if (static_cast<std::uint64_t>(len) > std::numeric_limits<std::size_t>::max() / 8) {
        fail(kTooLarge);
    }
    return static_cast<std::size_t>(len) * 8;
}

// Zeros in p[from..to), what mxRealloc added to the block: mfed leaves those
// positions as they are, and the returned arrays must not depend on what a
// host's allocator left there.  The stand-in host zero-fills what a block
// gains itself, large blocks without writing (fresh pages), so that memory
// the factorization never uses is never touched; MATLAB and Octave do not.
template <class T>
void zeroGained(T* p, std::size_t from, std::size_t to) {
#ifdef LDLBOX_STANDIN_HOST
    (void)p;
    (void)from;
    (void)to;
#else
    if (to > from) std::memset(p + from, 0, (to - from) * sizeof(T));
#endif
}

// The arguments apart from A's entries: the fields of Lsymb, the initial
// lengths and the controls (defaults where not given).
struct Arguments {
    const mxArray* A;
    const mxArray* fkeep;
    const mxArray* fjcn;
    std::size_t neLen;  // length of Lsymb.Jcn
    mfint la, liw;
    double* CNTL;
    mfint* ICNTL;
};

Arguments readArguments(int nlhs, int nrhs, const mxArray* prhs[]) {
    if (nrhs < 2) fail("ldlnumeric requires at least 2 input arguments");
    if (nlhs < 2) fail("ldlnumeric requires at least 2 output arguments");
    if (nlhs > 4) fail("ldlnumeric returns at most 4 output arguments");
    Arguments g{};
    g.A = prhs[0];
    if (!mxIsSparse(g.A)) fail("ldlnumeric:  A must be sparse");
    if (mxGetN(g.A) != mxGetM(g.A)) fail("ldlnumeric:  A must be square");
    const mxArray* S = prhs[1];
    if (!mxIsStruct(S)) fail("ldlnumeric: 2nd input should be a structure.");
    const char* notOne = "ldlnumeric: 2nd input should be a 1-by-1 structure.";
    g.fkeep = requireField(S, "keep", "Missing field Lsymb.keep", notOne);
    g.fjcn = requireField(S, "Jcn", "Missing field Lsymb.Jcn", notOne);
    const mxArray* fla = requireField(S, "La", "Missing field Lsymb.La", notOne);
    const mxArray* fliw = requireField(S, "Liw", "Missing field Lsymb.Liw", notOne);
    g.neLen = lengthOf(g.fjcn);
    g.la = lengthValue(requireScalar(fla, "ldlnumeric: Lsymb.La must be a real scalar"));
    g.liw = lengthValue(requireScalar(fliw, "ldlnumeric: Lsymb.Liw must be a real scalar"));
    // The whole arrays are returned: lengths the host cannot hold are
    // refused now, not after allocating and factorizing.
    if (!hostLengths(g.la, g.liw)) fail(kTooLarge);

    g.CNTL = allocDoubles(2);
    g.ICNTL = allocInt64(7);
    mfid(g.CNTL, g.ICNTL);
    g.CNTL[0] = 0.00001;
    if (nrhs >= 3) {
        const mxArray* c = prhs[2];
        if (lengthOf(c) != 2 || mxGetNumberOfElements(c) < 2 || !isFullReal(c))
            fail("ldlnumeric: CNTL requires 2 parameters");
        const double* pc = mxGetPr(c);
        if (std::isnan(pc[0]) || std::isnan(pc[1])) fail("ldlnumeric: CNTL must not hold NaN");
        // Below 0 even an exact zero column would be taken as a pivot (D
        // would hold Inf under status 0).
        if (pc[1] < 0) fail("ldlnumeric: CNTL(2) must not be negative");
        g.CNTL[0] = pc[0];
        g.CNTL[1] = pc[1];
    }
    if (nrhs >= 4) {
        const mxArray* c = prhs[3];
        if (lengthOf(c) != 7 || mxGetNumberOfElements(c) < 7 || !isFullReal(c))
            fail("ldlnumeric: ICNTL requires 7 parameters");
        truncateAll<mfint>(mxGetPr(c), 7, g.ICNTL, Beyond::Lowest);
    }
    if (g.ICNTL[4] < 1) fail("ldlnumeric: ICNTL(5) (block size) must be at least 1");
    return g;
}

// The number of entries of A on or below the diagonal.
std::size_t lowerCount(const Pattern& pat) {
    std::size_t lower = 0;
    for (int j = 0; j < pat.n; ++j)
        for (int p = pat.jc[j]; p < pat.jc[j + 1]; ++p)
            if (pat.ir[p] >= j) ++lower;
    return lower;
}

// The analysis record (jcn [ne], keep [keepLen]), checked to be a valid one
// made for A (pattern pat, `lower` entries on or below the diagonal).  The
// factorization reads it from the host's own vectors (MfInts over their
// doubles), so it costs no copy; only a field that is not a real vector
// (possible when n or ne is below 1, the factorization then reads nothing)
// is replaced by zeros.
struct Record {
    MfInts jcn;
    MfInts keep;
    std::size_t keepLen;
    mfint* zeros;  // the zeros standing in for such a field, or nullptr
};

MfInts hostInts(const mxArray* field, std::size_t len, Record& r) {
    if (isFullReal(field)) return MfInts::ofDoubles(mxGetPr(field));
    if (!r.zeros) r.zeros = allocInt64(std::max(r.keepLen, len) + 1);
    return MfInts(r.zeros);
}

Record readRecord(const Arguments& g, const Pattern& pat, std::size_t lower, Scratch& work) {
    const mfint n = pat.n;
    const mfint ne = static_cast<mfint>(g.neLen);
    Record r{};
    r.keepLen = lengthOf(g.fkeep);
    if (n >= 1 && ne >= 1) {
        if (!isFullReal(g.fjcn) || !isFullReal(g.fkeep))
            fail("ldlnumeric: Lsymb.keep and Lsymb.Jcn must be real vectors");
        if (r.keepLen != static_cast<std::size_t>(5 * n + ne + 2))
            fail("ldlnumeric: Lsymb.keep must have 5n+ne+2 entries (n the order of A, ne the length of Lsymb.Jcn)");
    }
    r.jcn = hostInts(g.fjcn, g.neLen, r);
    r.keep = hostInts(g.fkeep, r.keepLen, r);
    if (n < 1 || ne < 1) {
        if (lower != g.neLen) fail(kCountDiffers);
    } else if (!validMatchingRecord(pat, n, ne, static_cast<mfint>(lower), r.keep, r.jcn, work)) {
        // Refused: the separate checks, in their order, name the fault.
        if (!validRecord(n, ne, r.keep, r.jcn, work))
            fail("ldlnumeric: Lsymb.keep and Lsymb.Jcn are not a valid analysis of A");
        if (r.keep[5 * n] != ne - static_cast<mfint>(lower)) fail(kCountDiffers);
        if (!matchesRecord(pat, n, ne, static_cast<mfint>(lower), r.keep, r.jcn, work))
            fail("ldlnumeric: A does not have the pattern Lsymb was analysed for");
    }
    return r;
}

// The factor arrays, each block with its length (cap) and the length the
// kernel is told (la, liw), and the kernel's statistics.
struct Factor {
    double* a;
    std::size_t aCap;
    mfint la;
    mfint* iw;
    std::size_t iwCap;
    mfint liw;
    mfint* istats;
};

// Factorize.  When a or iw turns out too small the kernel stops at the step
// that needs more room; the array is enlarged in place (mxRealloc, the stack
// moved to its new top by mfed) and the kernel goes on from that step, so
// the work done is never repeated.  The kernel reads keep and jcn from the
// host's vectors.
void factorize(Factor& f, mfint n, mfint ne, Record& r, const Arguments& g) {
    f.istats = allocInt64(24);
    double* rstats = allocDoubles(4);
    // elcount (one word per tree node) and fpos (n+1 words); nodes is
    // known valid (at most n) whenever the factorization runs.
    const mfint nodes = n >= 1 && ne >= 1 ? r.keep[5 * n + 1] : 0;
    mfint* iwork = allocInt64(static_cast<std::size_t>(nodes) + static_cast<std::size_t>(n > 0 ? n : 0) + 2);
    mfint* resume = allocInt64(static_cast<std::size_t>(kMfResumeWords));
    const mfint twoNe = 2 * ne;
    f.iwCap = static_cast<std::size_t>(f.liw);
    f.iw = allocInt64(f.iwCap);
    bool enlarged = false;
    mfint nn = n, nne = ne;
    if (n >= 1 && ne >= 1 && (f.la < twoNe || f.liw < twoNe)) {
        // Below the least the factorization takes: start with that.
        if (f.liw < twoNe) {
            f.iw = static_cast<mfint*>(mxRealloc(f.iw, bytesOf(twoNe)));
            for (mfint k = f.liw; k < twoNe; ++k) f.iw[k] = 0;
            f.liw = twoNe;
            f.iwCap = static_cast<std::size_t>(twoNe);
        }
        if (f.la < twoNe) {
            const mfint old = f.la > ne ? f.la : ne;
            f.a = static_cast<double*>(mxRealloc(f.a, bytesOf(twoNe)));
            for (mfint k = old; k < twoNe; ++k) f.a[k] = 0.0;
            f.la = twoNe;
            f.aCap = static_cast<std::size_t>(twoNe);
        }
        enlarged = true;
    }
    // The start (checks, the entries laid out in a and iw) apart from the
    // factorization.
    mfint* istats = f.istats;
    mfue(&nn, &nne, r.jcn, f.a, &f.la, f.iw, &f.liw, r.keep, istats, resume);
    if (resume[0] != 0)
        mfud(&nn, &nne, r.jcn, f.a, &f.la, f.iw, &f.liw, r.keep, g.CNTL, g.ICNTL, iwork, rstats, istats, resume);
    while (mffShort(istats) && resume[0] != 0) {
        enlarged = true;
        mfint nla = f.la, nliw = f.liw;
        if (mffIs(istats, MFF_IS_STATUS) == MFF_SHORT_IW) {
            nliw = grown(mffIs(istats, MFF_IS_LENGTH), f.liw);
            f.iw = static_cast<mfint*>(mxRealloc(f.iw, bytesOf(nliw)));
            zeroGained(f.iw, f.iwCap, static_cast<std::size_t>(nliw));
            f.iwCap = static_cast<std::size_t>(nliw);
        } else {
            nla = grown(mffIs(istats, MFF_IS_LENGTH), f.la);
            f.a = static_cast<double*>(mxRealloc(f.a, bytesOf(nla)));
            zeroGained(f.a, f.aCap, static_cast<std::size_t>(nla));
            f.aCap = static_cast<std::size_t>(nla);
        }
        mfed(f.a, &nla, f.iw, &nliw, resume);
        f.la = nla;
        f.liw = nliw;
        mfud(&nn, &nne, r.jcn, f.a, &f.la, f.iw, &f.liw, r.keep, g.CNTL, g.ICNTL, iwork, rstats, istats, resume);
    }
    // After an enlargement the arrays are returned at the length this
    // factorization needs (istats(6), istats(7)): handed back as Lsymb.La
    // and Lsymb.Liw, they let the next factorization of the same pattern
    // run without enlarging.
    if (enlarged && mffIs(istats, MFF_IS_STATUS) == MFF_OK) {
        const mfint needA = std::max({twoNe, mffIs(istats, MFF_IS_REAL_SPACE), mffIs(istats, MFF_IS_FACTOR_REALS)});
        const mfint needI = std::max({twoNe, mffIs(istats, MFF_IS_INT_SPACE), mffIs(istats, MFF_IS_FACTOR_INTS)});
        if (needA < f.la) f.la = needA;
        if (needI < f.liw) f.liw = needI;
    }
    mxFree(rstats);
    mxFree(iwork);
    mxFree(resume);
}

// The work blocks become the results.  Each is first cut to its returned
// length (at least one word: a block reallocated to no bytes may be freed
// by the host).  The integers of iw turn into doubles in place: both are 8
// bytes a word, and each word is read whole before it is overwritten.  All
// four results are built; a real host has room only for those it asked for
// (at least two here), so the others are released (the blocks with their
// arrays).
void storeResults(int nlhs, mxArray* plhs[], Factor& f, mfint status, mfint uneliminated) {
    static_assert(sizeof(mfint) == sizeof(double), "iw is converted in place");
    const std::size_t outA = static_cast<std::size_t>(f.la), outI = static_cast<std::size_t>(f.liw);
    if (f.aCap > outA && f.aCap > 1) f.a = static_cast<double*>(mxRealloc(f.a, bytesOf(f.la > 1 ? f.la : 1)));
    if (f.iwCap > outI && f.iwCap > 1) f.iw = static_cast<mfint*>(mxRealloc(f.iw, bytesOf(f.liw > 1 ? f.liw : 1)));
    unsigned char* words = reinterpret_cast<unsigned char*>(f.iw);
    for (std::size_t i = 0; i < outI; ++i) {
        mfint v;
        std::memcpy(&v, words + 8 * i, sizeof v);
        const double d = static_cast<double>(v);
        std::memcpy(words + 8 * i, &d, sizeof d);
    }
    mxArray* factorReals = mxCreateDoubleMatrix(0, 0, mxREAL);
    mxSetPr(factorReals, f.a);
    mxSetM(factorReals, static_cast<mwSize>(f.la));
    mxSetN(factorReals, 1);
    mxArray* factorInts = mxCreateDoubleMatrix(0, 0, mxREAL);
    mxSetPr(factorInts, static_cast<double*>(static_cast<void*>(words)));
    mxSetM(factorInts, static_cast<mwSize>(f.liw));
    mxSetN(factorInts, 1);
    mxArray* statusOut = mxCreateDoubleScalar(static_cast<double>(status));
    mxArray* extra = mxCreateDoubleMatrix(status == 4 ? 1 : 0, 1, mxREAL);
    if (status == 4) mxGetPr(extra)[0] = static_cast<double>(uneliminated);
    ldlentry::storeResult(nlhs, plhs, 0, factorReals);
    ldlentry::storeResult(nlhs, plhs, 1, factorInts);
    ldlentry::storeResult(nlhs, plhs, 2, statusOut);
    ldlentry::storeResult(nlhs, plhs, 3, extra);
}

}  // namespace

extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    Arguments g = readArguments(nlhs, nrhs, prhs);

    // The matrix: its entries on or below the diagonal, column by column;
    // after them, zeros for the entries the analysis ignored (it was given
    // more entries than A holds).
    if (!mxIsDouble(g.A) || mxIsComplex(g.A)) fail("ldlnumeric:  A must be real");
    Pattern pat = readPattern(g.A, "ldlnumeric:  A is too large", "ldlnumeric:  A has an invalid sparse structure");
    const mfint n = pat.n;
    const double* pr = mxGetPr(g.A);
    const std::size_t lower = lowerCount(pat);
    if (lower > g.neLen) fail(kCountDiffers);
    const mfint ne = static_cast<mfint>(g.neLen);

    // The factor arrays, the real one with room for the values.
    Factor f{};
    f.la = g.la;
    f.liw = g.liw;
    f.aCap = static_cast<std::size_t>(f.la > ne ? f.la : ne);
    f.a = allocDoubles(f.aCap);

    // The analysis record, and that it was made for this A (the checks work
    // in a, which holds nothing yet).  iw is taken only after A's pattern
    // is released, so that it can reuse that memory.
    Scratch work(nullptr, 0, f.a, f.aCap);
    Record r = readRecord(g, pat, lower, work);

    // The values go straight into the real array: its first ne entries,
    // zeros after the entries of A.
    {
        std::size_t q = 0;
        for (int j = 0; j < pat.n; ++j)
            for (int p = pat.jc[j]; p < pat.jc[j + 1]; ++p)
                if (pat.ir[p] >= j) f.a[q++] = pr ? pr[p] : 1.0;
    }
    freePattern(pat);

    factorize(f, n, ne, r, g);

    if (!hostLengths(f.la, f.liw)) fail(kTooLarge);
    mfint status = f.istats[0];
    const mfint uneliminated = f.istats[23];
    if (status == 0 && uneliminated > 0) status = 4;
    mxFree(g.CNTL);
    mxFree(g.ICNTL);
    mxFree(r.zeros);
    mxFree(f.istats);
    storeResults(nlhs, plhs, f, status, uneliminated);
}
