// ldlstats.cpp: mexFunction of ldlstats, with convertin and checkText.
//
// ldlstats: what an indefinite factorization of ldlnumeric holds, decoded
// from its two factor arrays: pivots by kind, inertia, uneliminated
// variables, delayed pivots, the largest front, the factor storage and the
// eigenvalue of D each variable carries.
//
//   S = ldlstats(a, iw, n)        a, iw: outputs 1 and 2 of ldlnumeric
//   S = ldlstats(a, iw, n, keep)  keep: output 1 of ldlanalyse (Lsymb.keep),
//                                 needed for the delayed-pivot count
//
// S is a 1 x 1 structure of doubles (field names in kFields below; the
// decoding itself is mfstats in indefinite/, which the command-line
// program's factor summary calls too).  The records are checked with mfchk
// first, exactly as ldlsubst checks them, so arrays that are not the
// unchanged outputs of one factorization of order n are refused.
//
// Scratch (mxCalloc'd, freed before returning): iw [liw] and keep [lkeep]
// in the solver integer type, mark [n] (the checker's marks), info
// [MFST_LEN], place [n], pairs [n].  a is read in place; the pivot values are written
// straight into the output.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "mex.h"
#include "mexutil.h"
#include "mfsolve.h"
#include "mfstats.h"

using namespace ldlentry;

namespace {

// Output fields, in order, with the info position each one reports (0:
// the pivot vector, -1: each variable's diagonal D^-1 position, -2: the
// 2x2 pivots' off-diagonal positions).
struct Field {
    const char* name;
    mfint slot;
};
const Field kFields[] = {
    {"blocks", MFST_BLOCKS},          {"pivots_1x1", MFST_PIV1},       {"pivots_2x2", MFST_PIV2},
    {"pivots_tile", MFST_TILE},       {"pivots_oxo", MFST_OXO},        {"eliminated", MFST_ELIMINATED},
    {"uneliminated", MFST_UNELIMINATED}, {"positive", MFST_POSITIVE},  {"negative", MFST_NEGATIVE},
    {"largest_front", MFST_FRONT},    {"delayed", MFST_DELAYED},       {"factor_reals", MFST_REALS},
    {"factor_integers", MFST_INTEGERS}, {"pivot", 0}, {"pivot_position", -1}, {"pair_position", -2},
};
constexpr int kFieldCount = sizeof(kFields) / sizeof(kFields[0]);

bool isDenseReal(const mxArray* x) { return isFullReal(x); }

// integers(i) = reals(i) truncated toward zero; out-of-range values and NaN
// saturate (the record checks refuse them wherever they matter).
void convertin(std::size_t count, const double* reals, mfint* integers) {
    truncateAll<mfint>(reals, count, integers, Beyond::Saturate);
}

const char* checkText(mfint status) {
    switch (status) {
        case MFCHK_SHORT: return "ldlstats: iw is too short to hold the factor header";
        case MFCHK_HEADER: return "ldlstats: iw(1..3) are not a valid factor header for a";
        case MFCHK_BLOCKS: return "ldlstats: iw has more blocks than the order n";
        case MFCHK_TRUNCATED: return "ldlstats: a block record runs past the end of iw";
        case MFCHK_DESCRIPTOR: return "ldlstats: iw holds an invalid block descriptor";
        case MFCHK_WIDTH: return "ldlstats: a block of iw has more variables than the order n";
        case MFCHK_INDEX: return "ldlstats: iw holds a variable index outside 1..n";
        case MFCHK_SIGN: return "ldlstats: iw holds pivot signs that do not form 2x2 pivots";
        case MFCHK_REPEAT: return "ldlstats: iw repeats a variable or lists one after its elimination";
        case MFCHK_LENGTH: return "ldlstats: the block lengths of iw do not add up to iw(1)-1";
        case MFCHK_PAIRS: return "ldlstats: iw(2) does not match the number of full 2x2 pivots";
        default: return "ldlstats: iw is not a valid integer factor array";
    }
}

}  // namespace

extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    if (nrhs < 3) fail("ldlstats requires at least 3 input arguments");
    if (nrhs > 4) fail("ldlstats accepts at most 4 input arguments");
    if (nlhs > 1) fail("ldlstats produces 1 output argument");
    const mxArray* A = prhs[0];
    const mxArray* IW = prhs[1];
    if (!isDenseReal(A)) fail("ldlstats: a must be a dense real double array");
    if (!isDenseReal(IW)) fail("ldlstats: iw must be a dense real double array");
    if (!isDenseReal(prhs[2]) || mxGetNumberOfElements(prhs[2]) != 1) fail("ldlstats: n must be a real scalar");
    const double nd = mxGetScalar(prhs[2]);
    // n bounds the block count and every variable index; the checker's
    // marks and the pivot output take n entries each.
    if (!(nd >= 0) || nd != std::floor(nd) || nd > 4503599627370496.0) {  // 2^52
        fail("ldlstats: n must be a non-negative integer");
        return;
    }
    const std::size_t n = static_cast<std::size_t>(nd);
    const std::size_t la = lengthOf(A), liw = lengthOf(IW);
    std::size_t lkeep = 0;
    if (nrhs == 4) {
        if (!isDenseReal(prhs[3])) fail("ldlstats: keep must be a dense real double array");
        lkeep = lengthOf(prhs[3]);
        if (lkeep < 5 * n + 3) fail("ldlstats: keep must have 5n+ne+2 entries (n the order, ne >= 1)");
    }

    mfint* iw = allocInt64(liw);
    convertin(liw, mxGetPr(IW), iw);
    mfint* keep = allocInt64(lkeep);
    if (lkeep > 0) convertin(lkeep, mxGetPr(prhs[3]), keep);
    mfint* mark = allocInt64(n);
    const mfint mn = static_cast<mfint>(n), mla = static_cast<mfint>(la), mliw = static_cast<mfint>(liw);
    const mfint mlkeep = static_cast<mfint>(lkeep);

    mfint status = 0, where = 0;
    mfchk(&mn, &mla, iw, &mliw, mark, &status, &where);
    if (status != MFCHK_OK) fail(checkText(status));
    mxArray* pivot = mxCreateDoubleMatrix(static_cast<mwSize>(n), 1, mxREAL);
    mfint* info = allocInt64(MFST_LEN);
    mfint* place = allocInt64(n);
    mfint* pairs = allocInt64(n);
    mfstats(&mn, mxGetPr(A), &mla, iw, &mliw, keep, &mlkeep, info, mxGetPr(pivot), place, pairs, &status);
    if (status != MFST_OK) {  // mfchk accepted the records, so this is not expected
        mxDestroyArray(pivot);
        fail("ldlstats: the factor arrays could not be decoded");
        return;
    }
    mxArray* position = mxCreateDoubleMatrix(static_cast<mwSize>(n), 1, mxREAL);
    double* pos = mxGetPr(position);
    for (std::size_t v = 0; v < n; ++v) pos[v] = static_cast<double>(place[v]);
    mxArray* pairPosition = mxCreateDoubleMatrix(static_cast<mwSize>(n), 1, mxREAL);
    double* pp = mxGetPr(pairPosition);
    for (std::size_t v = 0; v < n; ++v) pp[v] = static_cast<double>(pairs[v]);

    const char* names[kFieldCount];
    for (int k = 0; k < kFieldCount; ++k) names[k] = kFields[k].name;
    mxArray* s = mxCreateStructMatrix(1, 1, kFieldCount, names);
    for (int k = 0; k < kFieldCount; ++k) {
        mxArray* value = kFields[k].slot == 0    ? pivot
                         : kFields[k].slot == -1 ? position
                         : kFields[k].slot == -2 ? pairPosition
                                                 : mxCreateDoubleScalar(static_cast<double>(info[kFields[k].slot - 1]));
        mxSetField(s, 0, kFields[k].name, value);
    }
    plhs[0] = s;
    mxFree(pairs);
    mxFree(place);
    mxFree(info);
    mxFree(mark);
    mxFree(keep);
    mxFree(iw);
}
