// mffactor.h: the numeric factorization phase of the symmetric indefinite
// solver (multifrontal LDL' with 1x1, full 2x2 and structured 2x2 pivots).
//
// Every argument is passed by address, every integer is an mfint and index
// arrays hold 1-based indices.  The factorization works inside two caller
// arrays, the reals a(1..la) and the integers iw(1..liw).  While it runs each
// holds, from the bottom up:
//
//   stored factor blocks | current front (reals) or front index list
//   (integers) | free space | element stack (grows down) | input entries
//
// and on return the factors occupy a(1..istats(16)) and iw(1..istats(17)):
//
//   iw(1)   a-position of the first moved 2x2 off-diagonal (= block reals + 1)
//   iw(2)   number of factor reals (block reals + one per full 2x2 pivot)
//   iw(3)   number of blocks nblk; the block descriptors follow from iw(4):
//     full  block   ncols, npiv,               ncols indices
//     tile  block  -ncols, nstruc, num3,       ncols indices
//     oxo   block  -ncols, -nstruc, num3, num1, ncols indices
//
// Element stack records (integer part / real part), each framed by its
// length in its first and last word; a freed record inside a stack becomes a
// hole framed by minus its length:
//   generated element  liell, num1, num2, liell-4 indices (groups 1, 2, 3), liell
//                      laell, group-1 rows against groups 2 and 3 row by row,
//                      then group-2 columns from their diagonal down, laell
//   delayed pivots     liell, -1, nv, liell-4 indices (nv delayed first), liell
//                      laell, nv columns of liell-4 rows each, laell
// An index of 0 in a record marks a row already assembled.
#ifndef LDLBOX_INDEFINITE_MFFACTOR_H
#define LDLBOX_INDEFINITE_MFFACTOR_H

#include <limits>
#if defined(__x86_64__)
#include <emmintrin.h>  // _mm_cvttsd_si64
#endif

#include "mfcore.h"

// Read-only run of integer values held either as solver integers or as
// doubles that hold integers, the form in which the host keeps the analysis
// record: the continuable driver below reads keep and jcn through it, so
// that an entry point can hand it the host's own vectors instead of a
// converted copy.  A double reads as its value truncated toward zero; NaN
// and values outside the integer type read as the most negative integer.
// Converts implicitly from a pointer to solver integers.
class MfInts {
public:
    MfInts() = default;
    MfInts(const mfint* p) : ints_(p) {}  // NOLINT: implicit on purpose
    static MfInts ofDoubles(const double* p) {
        MfInts v;
        v.reals_ = p;
        return v;
    }
    mfint operator[](mfint k) const { return ints_ ? ints_[k] : fromDouble(reals_[k]); }
    // Address of entry k (to fetch it ahead).
    const void* at(mfint k) const {
        return ints_ ? static_cast<const void*>(ints_ + k) : static_cast<const void*>(reals_ + k);
    }
    // The run from entry k on.
    MfInts operator+(mfint k) const {
        MfInts v = *this;
        if (ints_) v.ints_ += k;
        else v.reals_ += k;
        return v;
    }
    static mfint fromDouble(double x) {
#if defined(__x86_64__)
        // The truncating conversion gives the most negative integer for NaN
        // and for every value outside the type: the answers of the test below.
        return static_cast<mfint>(_mm_cvttsd_si64(_mm_set_sd(x)));
#else
        // -2^63 is exact as a double, 2^63 the first value beyond the top.
        const double top = 9223372036854775808.0;
        return x > -top - 1.0 && x < top ? static_cast<mfint>(x) : std::numeric_limits<mfint>::min();
#endif
    }

private:
    const mfint* ints_ = nullptr;
    const double* reals_ = nullptr;
};

// Status values of istats(1) written by the factorization.
enum : mfint {
    MFF_OK = 0,
    MFF_BAD_ORDER = -1,   // n < 1, or 3n does not fit the integer type
    MFF_NO_ENTRIES = -2,  // ne < 1
    MFF_SHORT_IW = -3,    // iw too short: istats(2) is the length to retry with (mfbd) or to go on with (mfud)
    MFF_SHORT_A = -4      // a too short: likewise
};

// istats slots written by the factorization, by their 1-based number k of
// istats(k); mffIs(istats, slot) is the entry.
enum : int {
    MFF_IS_STATUS = 1,            // status (above)
    MFF_IS_LENGTH = 2,            // with -3 / -4 the length asked for; in sizing mode the count so far
    MFF_IS_REAL_SPACE = 6,        // real space the factorization used (at least 2ne)
    MFF_IS_INT_SPACE = 7,         // integer space the factorization used (at least 2ne)
    MFF_IS_MAX_FRONT = 15,        // order of the largest front
    MFF_IS_FACTOR_REALS = 16,     // reals holding the factors (iw(2))
    MFF_IS_FACTOR_INTS = 17,      // integers holding the factors
    MFF_IS_REAL_COMPRESSIONS = 18,
    MFF_IS_INT_COMPRESSIONS = 19,
    MFF_IS_TILE = 20,             // tile pivots
    MFF_IS_OXO = 21,              // oxo pivots
    MFF_IS_FULL_2X2 = 22,         // full 2x2 pivots
    MFF_IS_NEGATIVE = 23,         // negative eigenvalues
    MFF_IS_UNELIMINATED = 24      // variables not eliminated
};
// Slot `slot` (an MFF_IS_* number, 1-based) of istats.
inline mfint& mffIs(mfint* istats, int slot) { return istats[slot - 1]; }
// True when the status says that a or iw was too short.
inline bool mffShort(mfint* istats) {
    return mffIs(istats, MFF_IS_STATUS) == MFF_SHORT_IW || mffIs(istats, MFF_IS_STATUS) == MFF_SHORT_A;
}

// Factorization driver.
//   n, ne      order and number of input entries (as given to the analysis)
//   jcn [ne]   column indices as rewritten by the analysis, unchanged
//   a [la]     in: a(1..ne) the entry values; out: factors in a(1..istats(16))
//   iw [liw]   out: factor structure in iw(1..istats(17))
//   keep [5n+ne+2] analysis record (perm, lrow, node, mark, father, sizes,
//              map), unchanged
//   CNTL [2], ICNTL [7]  controls; only CNTL(1..2) and ICNTL(5) act here
//   iwork [2n+1]  scratch
//   rstats [4] out: entries 3 and 4;  istats [24] out: 1, 2 and 15..24
void mfbd(mfint* n, mfint* ne, mfint* jcn, double* a, mfint* la, mfint* iw, mfint* liw,
          mfint* keep, double* CNTL, mfint* ICNTL, mfint* iwork, double* rstats, mfint* istats);

// Frontal kernel: factorizes node after node of the assembly tree.
//   nz         entries kept by the analysis; they lie in pivot order in
//              a(la-nz+1..la) (values) and iw(liw-nz+1..liw) (other index)
//   lrow, perm, node, mark, father: keep segments (mark is not read)
//   nodes      number of tree nodes
//   elcount [n] scratch: stacked records waiting for each node
//   fpos [0..n] scratch: front position of each variable, n+1 if not in it
//   icntl5     ICNTL(5..7); only ICNTL(5), the update block size (>= 1), acts
void mfod(mfint* n, mfint* nz, double* a, mfint* la, mfint* iw, mfint* liw, mfint* lrow,
          mfint* perm, mfint* nodes, mfint* elcount, mfint* mark, mfint* node, mfint* fpos,
          mfint* father, double* CNTL, mfint* icntl5, mfint* istats, double* rstats);

// Continuable factorization.  An interior-point code refactorizes one
// pattern many times, and the space a factorization needs is known only once
// its pivots are: instead of stopping for good, these routines stop at the
// step that ran out of space and go on from there once the caller has
// enlarged the array (kernels never allocate).  The factors are the same,
// bit for bit, as those of a run with arrays large enough from the start.
//
// resume [kMfResumeWords]  continuation record owned by the caller: 0 in
//            resume(1) starts a new factorization; on return with -3 / -4 it
//            holds the kernel's state, and the next call goes on from it.

constexpr mfint kMfResumeWords = 128;

// mfbd that can be continued.  Arguments as for mfbd, plus resume; jcn and
// keep are read through MfInts (solver integers or the host's doubles), and
// iwork needs only nodes + n + 1 entries, nodes = keep(5n+2) (at most n):
// elcount = iwork(1..nodes), fpos = iwork(nodes+1..nodes+n+1).  On a start
// it checks and lays out the input as mfbd does.  With -3 (iw short)
// or -4 (a short) istats(2) is the length of that array with which the
// failed step passes; the caller then enlarges the array (its old contents
// kept in its old positions), calls mfed and calls mfud again with the new
// lengths and everything else unchanged (a, iw, iwork as left by the call).
// Only a start reads jcn and keep(5n+3..5n+ne+2) (the map): a continuation
// reads neither, so the caller may release them after the first call.
// Status -1, -2 and the first-call checks of mfbd leave resume(1) = 0.
void mfud(mfint* n, mfint* ne, MfInts jcn, double* a, mfint* la, mfint* iw, mfint* liw, MfInts keep,
          double* CNTL, mfint* ICNTL, mfint* iwork, double* rstats, mfint* istats, mfint* resume);

// resume(1) after mfue: the input is laid out, no node factorized yet.
constexpr mfint kMfLaidOut = 2;

// The start of mfud alone: the checks and the layout of the input in a and
// iw.  On success resume(1) = kMfLaidOut and the next mfud (same arguments;
// jcn and keep's map are no longer read, so they may be released) runs the
// factorization exactly as a single mfud would; on a failed check istats(1)
// holds the status and resume(1) = 0.
void mfue(mfint* n, mfint* ne, MfInts jcn, double* a, mfint* la, mfint* iw, mfint* liw, MfInts keep,
          mfint* istats, mfint* resume);

// Kernel of mfud: mfod that can be continued (mark is not passed; elcount
// needs nodes entries).
void mfoe(mfint* n, mfint* nz, double* a, mfint* la, mfint* iw, mfint* liw, MfInts lrow, MfInts perm,
          mfint* nodes, mfint* elcount, MfInts node, mfint* fpos, MfInts father, double* CNTL, mfint* icntl5,
          mfint* istats, double* rstats, mfint* resume);

// After a stop of mfud: a now has la reals and iw liw integers (at least
// their lengths at the stop), the old contents in place.  Moves the element
// stacks and the unassembled entries to the top of the arrays, zeroes the
// old positions they leave and records the new lengths in resume.  The
// positions the arrays gained below the moved part are not written (the
// factorization writes every free position before it reads it); a caller
// that returns whole arrays hands them over zero-filled, so that they are
// reproducible and memory the factorization does not use stays untouched.
void mfed(double* a, mfint* la, mfint* iw, mfint* liw, mfint* resume);

// Compacts the real element stack upward over its holes and the consumed
// input space below ptra: astk raised, ainput = 0, ncmpbr += 1.
void mfsd(double* a, mfint* astk, mfint* ptra, mfint* ainput, mfint* ncmpbr);

// Final pass over the stored blocks: moves the off-diagonal of every full
// 2x2 inverse behind the block data (from a(nrlbdu+1) on) and turns the
// strictly lower part of every full pivot block into positive multipliers.
//   nrlbdu     in: iw(1) - 1; out: iw(2)
void mfwd(double* a, mfint* la, mfint* iw, mfint* liw, mfint* nrlbdu);

// Copies the nrows x ncols column-major rectangle src (leading dimension
// ldsrc) to dst (leading dimension lddst), columns in increasing order and
// rows in increasing order within a column.  lower != 0: only entries with
// row >= column; trans != 0: entry (i, j) goes to (j, i) of dst.
void mfyd(double* src, mfint* ldsrc, mfint* ncols, mfint* nrows, double* dst, mfint* lddst,
          mfint* lower, mfint* trans);

// Zeroes the entries with row >= column of the nrows x ncols column-major
// rectangle a (leading dimension lda).
void mfxd(double* a, mfint* lda, mfint* ncols, mfint* nrows);

#endif
