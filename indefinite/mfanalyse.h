// mfanalyse.h: the analysis phase of the symmetric indefinite solver.
//
// All arguments by address, indices 1-based, every integer an mfint.  The
// arrays ipe, count and pos marked (0..n) are indexed from 0; all others from
// 1.  The driver mfad partitions its workspace iw(1..liw) as
//   iw(1..lw)            graph area (lists), lw = liw - 4n - 4
//   ipe   iw(lw+1 ..)     n+1 words, list pointers, indexed 0..n
//   count iw(lw+n+2 ..)   n+1 words, counts, indexed 0..n
//   nv    iw(lw+2n+3 ..)  n+1 words, supervariable sizes / pivot positions
//   leaf  iw(lw+3n+4 ..)  n+1 words, work list
// and keep(1..5n+ne+2) as perm, lrow, node, mark, father (n each), the
// ignored-entry count, the node count, then map (ne).
#ifndef LDLBOX_INDEFINITE_MFANALYSE_H
#define LDLBOX_INDEFINITE_MFANALYSE_H

#include "mfcore.h"

// Status of the analysis, istats(1): an error is negative; a success is 0
// plus the sum of its warnings.
enum MfaStatus : mfint {
    MFA_OK = 0,
    MFA_WARN_IGNORED = 1,     // entries with an index outside 1..n ignored (istats(3))
    MFA_WARN_REPEATED = 2,    // repeated entries, summed (istats(4))
    MFA_WARN_DEFICIENT = 4,   // structurally rank deficient (istats(8))
    MFA_BAD_ORDER = -1,       // n < 1, or 3n does not fit the integer type
    MFA_NO_ENTRIES = -2,      // ne < 1
    MFA_SHORT_IW = -3,        // iw too short: istats(2) is the length to retry with
    MFA_BAD_PERMUTATION = -5, // the given order is no permutation: istats(2) its position
    MFA_BAD_PAIR = -6         // a given 2x2 pair is not closed: istats(2) its position
};

// Information slots: istats(k), written as mfaIs(istats, slot).
enum MfaSlot : int {
    MFA_IS_STATUS = 1,         // status (above)
    MFA_IS_LENGTH = 2,         // -3: length of iw to retry with; -5, -6: the position
    MFA_IS_IGNORED = 3,        // entries ignored (an index outside 1..n)
    MFA_IS_REPEATED = 4,       // repeated entries
    MFA_IS_NODES = 5,          // nodes of the assembly tree
    MFA_IS_REAL_SPACE = 6,     // forecast real space of the factorization
    MFA_IS_INT_SPACE = 7,      // forecast integer space of the factorization
    MFA_IS_UNELIMINATED = 8,   // n minus the structural rank
    MFA_IS_MAX_FRONT = 9,      // order of the largest front
    MFA_IS_FACTOR_REALS = 10,  // reals the factors will hold
    MFA_IS_FACTOR_INTS = 11,   // integers the factors will hold
    MFA_IS_COMPRESSIONS = 12,  // compressions of iw
    MFA_IS_TILE = 13,          // tile pivots
    MFA_IS_OXO = 14            // oxo pivots
};
// Slot `slot` (an MFA_IS_* number, 1-based) of istats.
inline mfint& mfaIs(mfint* istats, int slot) { return istats[slot - 1]; }
inline mfint mfaIs(const mfint* istats, int slot) { return istats[slot - 1]; }

// Range [lo, hi] of iw that holds parts a..b (1 <= a <= b <= 3) of the
// element list at ipe(e): its length word (variables + 2), the sizes of
// parts 1 and 3, then the variables part by part; lo > hi when e has no
// list.  ipe and iw are 1-based views (mfview.h).  Used by mfhd and mfkd.
template <class View>
inline void mfElementParts(const View& ipe, const View& iw, mfint e, mfint a, mfint b, mfint& lo,
                           mfint& hi) {
    mfint h = ipe(e);
    if (h <= 0) {
        lo = 1;
        hi = 0;
        return;
    }
    mfint tot = iw(h) - 2, s1 = iw(h + 1), s3 = iw(h + 2), s2 = tot - s1 - s3;
    lo = a == 1 ? h + 3 : (a == 2 ? h + 3 + s1 : h + 3 + s1 + s2);
    hi = b == 1 ? h + 2 + s1 : (b == 2 ? h + 2 + s1 + s2 : h + 2 + tot);
}

// mfgraph.cpp: input graph and entry map.
// Graph of the entries for the automatic pivot choice: one list per
// variable in iw, out-of-range entries ignored, duplicates counted.
void mfgd(mfint* n, mfint* ne, mfint* irn, mfint* jcn, mfint* iw, mfint* ipe, mfint* count,
          mfint* nv, mfint* flag, mfint* iwfr, mfint* ICNTL, mfint* istats);
// The same graph for a pivot order given in perm: each entry once, in the
// list of its earlier variable; -5 when perm is no permutation.
void mfjd(mfint* n, mfint* ne, mfint* irn, mfint* jcn, mfint* perm, mfint* iw, mfint* ipe,
          mfint* count, mfint* pos, mfint* flag, mfint* iwfr, mfint* ICNTL, mfint* istats);
// Entry map: the place of every entry in pivot-position order (map) and
// the entries per pivot position (lrow); each pair ordered earlier first.
void mfnd(mfint* n, mfint* ne, mfint* irn, mfint* jcn, mfint* map, mfint* lrow, mfint* perm,
          mfint* count, mfint* pos);
// Compresses the graph area: live lists slid down to iwfr, dead lists and
// dropped variables removed, ipe updated.
void mffd(mfint* n, mfint* ipe, mfint* flag, mfint* iw, mfint* lwused, mfint* iwfr, mfint* ncmp);

// mfpivot.cpp (steps in mfpivotelem.cpp, mfsearch.cpp): automatic pivot
// sequence with full, tile and oxo pivots.
// With xw (mfhdSpace(n, lw) words) the 2x2 search keeps the result of every
// row it has walked and walks a row again only after something it read has
// changed; without it every search walks its rows anew.  Same results.
void mfhd(mfint* n, mfint* ipe, mfint* iw, mfint* lw, mfint* iwfr, mfint* count, mfint* nv,
          mfint* father, mfint* lrow, mfint* node, mfint* mark, mfint* leaf, mfint* perm,
          mfint* ICNTL, mfint* istats, mfint* xw = nullptr);
// Words of the search workspace of mfhd for order n and graph area lw.
mfint mfhdSpace(mfint n, mfint lw);
// Supervariables of the initial graph: variables with the same pattern
// merged into one principal (nv its signed size).
void mftd(mfint* n, mfint* ipe, mfint* iw, mfint* lw, mfint* nv, mfint* father, mfint* lrow,
          mfint* leaf, mfint* mark, mfint* count, mfint* perm);
// Raises the row-count threshold from thresh to newthr: the principals
// with a count in (thresh, newthr] are recounted and relisted.
void mfvd(mfint* thresh, mfint* newthr, mfint* n, mfint* ipe, mfint* iw, mfint* lw, mfint* count,
          mfint* nv, mfint* father, mfint* lrow, mfint* node, mfint* mark, mfint* nflg);
// Resets the countdown marker: marks above 2 to 3n, below -1 to -3n,
// nflg = 3n.
void mfzd(mfint* n, mfint* mark, mfint* nflg);
// Initial row-count threshold of mfhd for order n: max(3, trunc(sqrt(n)))
// with the square root taken in single precision.
mfint mfthresh(mfint n);

// mfgiven.cpp: assembly tree from a pivot order given in keep(1..n).
// Symbolic elimination in the given order: the tree links, row counts and
// node marks that mfld takes; -6 for a pair that is not closed.
void mfkd(mfint* n, mfint* ipe, mfint* iw, mfint* lw, mfint* iwfr, mfint* perm, mfint* count,
          mfint* father, mfint* lrow, mfint* nv, mfint* node, mfint* mark, mfint* leaf,
          mfint* ICNTL, mfint* istats);

// mftree.cpp: tree ordering and amalgamation (mfld).
// Folds 2x2 pairs into nodes, merges nodes (nemin = ICNTL(6)), numbers the
// nodes in postorder and writes the pivot order, node and father arrays.
void mfld(mfint* n, mfint* father, mfint* lrow, mfint* node, mfint* count, mfint* nv,
          mfint* leaf, mfint* mark, mfint* perm, mfint* nodes, mfint* ICNTL);
// mfforecast.cpp: storage and operation forecasts (mfmd).
// Replays the elimination of the tree on integers: forecasts of storage
// (istats 5..14) and operations (rstats 1..2); -3 when iw is too short.
// With xw (mfmdSpace(n, liw) words) mfmd reads of its stacked records only
// those that hold one of a node's pivots or may be absorbed; same results.
void mfmd(mfint* n, mfint* ne, mfint* iw, mfint* liw, mfint* lrow, mfint* perm, mfint* nodes,
          mfint* nell, mfint* node, mfint* pos, mfint* father, mfint* nblk, mfint* istats,
          double* rstats, mfint* xw = nullptr);
// Words of the optional record index of mfmd for order n and stack area liw.
mfint mfmdSpace(mfint n, mfint liw);

// mfanalyse.cpp: the analysis driver.  xw, lxw: optional workspace for the
// pivot search (used when lxw >= mfadSpace(n, liw)); it changes no result.
// Analysis: checks the entries, chooses the pivot sequence (or takes the
// given one), builds the tree and the entry map and forecasts the
// factorization; the record goes to keep, the information to istats/rstats.
void mfad(mfint* n, mfint* ne, mfint* irn, mfint* jcn, mfint* iw, mfint* liw, mfint* keep,
          mfint* ICNTL, double* rstats, mfint* istats, mfint* xw = nullptr, mfint lxw = 0);
// Words of the optional workspace of mfad for order n and liw.
mfint mfadSpace(mfint n, mfint liw);

#endif
