// mfkernel.h: private header of the frontal kernel of the factorization
// (mfod, mfoe): the kernel's state in named parts, the index helpers every
// step uses, and the steps the node loop (mfkernel.cpp) calls.  The steps live
// in one file per role:
//   mfstack.cpp   element stack: freeing records, room checks, sizing mode
//   mffront.cpp   front assembly (node and delayed variables, input entries,
//                 stacked records of the children)
//   mffull.cpp    full pivoting (1x1 and full 2x2) with the stability tests
//   mfdefer.cpp   deferred 1x1 eliminations of the full phase (vector paths)
//   mfeager.cpp   eager column updates of its other pivots (vector paths)
//   mfstruct.cpp  structured (tile and oxo) pivoting and the rearrangement
//   mfschur.cpp   generated element: structured and full updates (packed and
//                 dgemm paths), absorption of stacked elements, push
//   mfblock.cpp   delayed-pivot records and the factor blocks
//
// Method: the multifrontal method of Duff and Reid (ACM TOMS 9, 1983) with
// the structured 2x2 pivots of Duff and Reid, "Exploiting zeros on the
// diagonal in the direct solution of indefinite sparse symmetric linear
// systems" (ACM TOMS 22, 1996).
//
// Array division while the kernel runs (see mffactor.h):
//   a:  a(1..aposbb-1) stored factor reals; the front at a(apos..), nfront
//       rows by nass columns, column-major, then one trash real; work areas
//       W and S above it; free; real element stack a(astk+1 .. ptra-ainput-1);
//       unconsumed input values a(ptra..la).
//   iw: iw(1..iwpos-5) header and stored descriptors; the front index list
//       iw(iwpos .. iwpos+nfront-1); free; integer element stack
//       iw(istk+1 .. ptrirn-iinput-1); unconsumed input indices iw(ptrirn..liw).
// Only the lower triangle of the front's fully summed block is maintained:
// entry (r, c), r >= c, lives in column c, row r.  Rows beyond nass are held
// in full in every fully summed column.
#ifndef LDLBOX_INDEFINITE_MFKERNEL_H
#define LDLBOX_INDEFINITE_MFKERNEL_H

#include <cmath>
#include <cstdlib>

#include "blas.h"
#include "mffactor.h"

namespace mfkern {

// Most 1x1 eliminations of the full phase whose column updates are
// deferred at a time (mfdefer.cpp).
constexpr mfint kDefer = 64;

// What stays fixed for the whole factorization.
struct Problem {
    mfint la, liw;   // lengths of a and iw (they grow when a continued run is enlarged)
    mfint n;         // order of the matrix
    mfint nz;        // input entries kept by the analysis
    mfint nodes;     // nodes of the assembly tree
    mfint b5;        // ICNTL(5): block size of the Schur update (>= 1)
    double uu;       // pivot threshold: CNTL(1) clamped to [0, 0.5]
    double tol;      // CNTL(2): magnitude at or below which a column counts as zero
    bool avx2;       // the processor has AVX2 (vector paths of the deferred updates)
    bool avx512;     // ... and AVX-512F (wider rows of the deferred and eager updates)
    bool resumable;  // a shortage stops the kernel ready to go on (mfoe); no sizing mode
};

// The two element stacks and the unassembled input entries above them.
struct Stacks {
    mfint istk, astk;        // highest free position below the integer / real stack
    mfint ptrirn, ptra;      // next unassembled input entry in iw / a
    mfint iinput, ainput;    // consumed input space below ptrirn / ptra not yet reclaimed
    mfint nstkac1, nstkac2;  // reals / integers held by the stacks and the unassembled entries
    mfint rlspa, intspa;     // largest real / integer space found necessary so far
    mfint ncmpbr, ncmpbi;    // compressions of the real / integer stack
};

// The stored factors and the counts reported at the end.
struct Factors {
    mfint iwpos;   // iw position where the current front's index list starts
    mfint aposbb;  // first free real after the stored factor blocks
    mfint apos;    // a position of the current front
    mfint ntotpv;  // pivots eliminated so far
    mfint npotpv;  // variables of perm consumed as node variables so far
    mfint maxfrt;  // order of the largest front
    mfint nblk;    // factor blocks stored
    mfint neig;    // negative eigenvalues
    mfint ntile;   // tile pivots
    mfint noxo;    // oxo pivots
    mfint n2x2;    // full 2x2 pivots
    double flopsb; // operations of the elimination
    double flopsx; // extra operations of the blocked update
    bool sizing;   // sizing mode: no factor reals stored, their lengths summed in istats(2)
};

// Deferred 1x1 eliminations of the full phase (mfdefer.cpp).
struct Deferred {
    mfint pfirst;  // position of the first pending pivot
    mfint pcnt;    // pending pivots, at positions pfirst .. pfirst+pcnt-1 (= npiv)
    mfint pncol;   // the ncol all of them were taken with
    bool pready;   // column npiv+1 has received their updates
};

// The current node.
struct Node {
    mfint iass;    // node number
    mfint phase;   // step of the node to run next (Phase)
    mfint numorg;  // the node's own variables: front positions 1..numorg
    mfint kind;    // 1 full, 2 tile, 3 oxo node
    mfint numpvt;  // pairs of a structured node (numorg/2)
    mfint nass;    // fully summed variables (own and delayed): front positions 1..nass
    mfint nfront;  // order of the front
    mfint ncol;    // rows that can be nonzero in the pivot columns
    mfint npiv;    // pivots accepted, at positions 1..npiv
    mfint nstruc;  // how many of them are structured (always the first ones)
    mfint nnull;   // null columns found in the last sweep
    mfint num1;    // element group 1: rows with entries in first-variable columns only
    mfint num2;    // element group 2: rows with entries in both columns of a pair
    mfint num3;    // element group 3: rows with entries in partner columns only
    mfint delayMarked;  // 1: the full phase marked the rows the delayed-pivot record leaves out
};

// Every scalar of the kernel, kept apart from the array pointers so that an
// interrupted factorization can save it between calls (mfoe) and go on
// where it stopped.
struct KernState : Problem, Stacks, Factors, Deferred, Node {};

// Steps of a node at which the kernel can stop for lack of space and go on
// after its arrays have been enlarged.
enum Phase : mfint {
    kAssemble = 0,     // build and assemble the front of node iass
    kRearrange = 1,    // structured pivots taken: reorder the front
    kFullPivots = 2,   // full phase
    kElement = 3,      // generated element (reals)
    kElementInts = 4,  // generated element: its integer record
    kDelay = 5,        // delayed-pivot record (reals)
    kDelayInts = 6,    // delayed-pivot record: its integer record
    kFinal = 7         // after the last node: header words and final pass
};

// The state with the caller's arrays.
struct Kern : KernState {
    double* a;
    mfint* iw;
    MfInts lrow;  // keep segments (solver integers or the host's doubles)
    MfInts perm;
    MfInts node;
    MfInts father;
    mfint* elcount;  // elcount[d-1], d = 1..nodes: stacked records waiting for node d
    mfint* fpos;     // fpos[v], v = 0..n: front position of variable v, n+1 when not in the front
    mfint* istats;
    double* rstats;

    // a(i) and iw(i), 1-based.
    double& A(mfint i) {
#ifdef LDLBOX_CHECK_INDEX
        if (i < 1 || i > la) std::abort();
#endif
        return a[i - 1];
    }
    mfint& IW(mfint i) {
#ifdef LDLBOX_CHECK_INDEX
        if (i < 1 || i > liw) std::abort();
#endif
        return iw[i - 1];
    }
    // Front entry, row r, column c (1-based).
    double& F(mfint r, mfint c) {
#ifdef LDLBOX_CHECK_INDEX
        if (r < 1 || r > nfront || c < 1 || c > nass + 1) std::abort();
#endif
        return a[apos - 1 + (c - 1) * nfront + (r - 1)];
    }
    // Column c of the front (nfront entries).
    double* col(mfint c) { return a + (apos - 1 + (c - 1) * nfront); }
    // Front index list, position 1..nfront.
    mfint& L(mfint pos) { return iw[iwpos - 1 + pos - 1]; }
    // The variable at front position pos (its sign in L left out).
    mfint var(mfint pos) { return std::abs(L(pos)); }
};

// 1-based position of the first largest magnitude among cnt values of x
// with stride inc; 0 when cnt < 1.
inline mfint iamax(mfint cnt, const double* x, mfint inc) {
    if (cnt < 1) return 0;
    blas_int nn = static_cast<blas_int>(cnt), ii = static_cast<blas_int>(inc);
    return static_cast<mfint>(idamax_(&nn, x, &ii));
}

// Largest magnitude among cnt values (0 when cnt < 1).
inline double amaxv(mfint cnt, const double* x, mfint inc) {
    mfint k = iamax(cnt, x, inc);
    return k > 0 ? std::fabs(x[(k - 1) * inc]) : 0.0;
}

// Appends variable v to the front unless it is 0, out of range or already
// in it.
inline void addToFront(Kern& s, mfint v) {
    if (v < 1 || v > s.n || s.fpos[v] <= s.n) return;
    s.nfront += 1;
    s.L(s.nfront) = v;
    s.fpos[v] = s.nfront;
}

// Advances ipos / jpos over holes of the two stacks.
inline void skipHoles(Kern& s, mfint& ipos, mfint& jpos) {
    while (s.IW(ipos) < 0) ipos -= s.IW(ipos);
    while (s.A(jpos) < 0) jpos -= static_cast<mfint>(s.A(jpos));
}

// Visits the first nrec records of the element stack, each an integer
// record and its real record side by side: body(ipos, jpos) with ipos, jpos
// their first words (their lengths), holes of either stack stepped over.
// The lengths are read before body runs, so body may free the records.
template <class Body>
inline void forEachRecord(Kern& s, mfint nrec, Body&& body) {
    mfint ipos = s.istk + 1, jpos = s.astk + 1;
    for (mfint r = 0; r < nrec; ++r) {
        skipHoles(s, ipos, jpos);
        const mfint liell = s.IW(ipos);
        const mfint laell = static_cast<mfint>(s.A(jpos));
        body(ipos, jpos);
        ipos += liell;
        jpos += laell;
    }
}

// True when variable v is in the fully summed part of the front.
inline bool fullySummed(Kern& s, mfint v) { return v != 0 && s.fpos[v] <= s.nass; }

// True when row r of the front has a nonzero in columns c1..c2.
inline bool rowHasNz(Kern& s, mfint r, mfint c1, mfint c2) {
    for (mfint c = c1; c <= c2; ++c)
        if (s.F(r, c) != 0.0) return true;
    return false;
}

// ---- mfstack.cpp
// Frees the integer record at iw(pos): popped when lowest, else a hole.
void freeIntRecord(Kern& s, mfint pos);
// The same for the real record at a(pos); allowPop = false keeps the top.
void freeRealRecord(Kern& s, mfint pos, bool allowPop);
// True when istk >= need (compressing if necessary); else status -3.
bool intRoom(Kern& s, mfint need);
// Stops a continuable kernel that needs astk >= need (istats(2) set).
bool realShort(Kern& s, mfint need);
// Enters sizing mode (status -4), the front of len reals moved to a(1).
void enterSizing(Kern& s, mfint len);
// Real room for `above` reals from apos upward; false when even sizing
// mode does not give it.
bool realRoom(Kern& s, mfint above);

// ---- mffront.cpp
// Builds and assembles the front of node iass; false on a space shortage.
bool assemble(Kern& s);

// ---- mffull.cpp
// Exchanges front positions t and u in the index list (and fpos).
void swapPos(Kern& s, mfint t, mfint u);
// Symmetric interchange of front positions t < u, rows down to ncol.
void symSwap(Kern& s, mfint t, mfint u);
// Row exchange of two non-fully-summed rows in all nass columns.
void rowSwap(Kern& s, mfint r1, mfint r2);
// Full phase: 1x1 and full 2x2 pivots among positions npiv+1..nass.
void fullPhase(Kern& s);

// ---- mfdefer.cpp
// True when the AVX2 (AVX-512F) paths may run (compiled in and on this
// processor).
bool haveAvx2();
bool haveAvx512();
// Brings columns c0..c1 up to date with the pending pivots.
void deferredColumns(Kern& s, mfint c0, mfint c1);
// Applies every pending update.
void flushDeferred(Kern& s);
// Takes the 1x1 pivot at p = npiv+1 with its column updates deferred.
void deferPivot(Kern& s, mfint p);

// ---- mfeager.cpp
// Eager column updates of the 1x1 pivot at p (its inverse in place) on
// columns p+1..nass, and of the 2x2 pivot at p, p+1 (its inverse i11, i21,
// i22 in place) on columns p+2..nass, rows down to ncol; multipliers stored.
void eagerColumns1x1(Kern& s, mfint p);
void eagerColumns2x2(Kern& s, mfint p, double i11, double i21, double i22);

// ---- mfstruct.cpp
// Structured phase: tile or oxo pairs of the node's own variables.
void structuredPhase(Kern& s);
// True when the structured phase left a front that must be rearranged.
bool needsRearrange(const Kern& s);
// Reorders the front after some of its pairs were not accepted; false when
// the scratch above the front does not fit.
bool rearrange(Kern& s);

// ---- mfschur.cpp
// Groups, fills and pushes the reals of the node's generated element;
// false on a space shortage.
bool buildElement(Kern& s);
// Integer record of the element buildElement pushed; false on a shortage.
bool pushElementInts(Kern& s);

// ---- mfblock.cpp
// Reals of the delayed-pivot record sent to the father; false on a shortage.
bool delayPivots(Kern& s);
// Integers of that record; false on a space shortage.
bool pushDelayInts(Kern& s);
// Writes the node's factor block(s) (only counted in a sizing pass).
void storeBlock(Kern& s);

}  // namespace mfkern

#endif
