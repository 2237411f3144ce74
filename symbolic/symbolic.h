// symbolic.h: supernodal symbolic Cholesky factorization kernels.
//
// Elimination tree and postorder (etordr, etree, betree, etpost, invinv),
// column counts and supernode partition (sfinit, fcnthn, chordr, btree2,
// epost2, fsup1, fsup2), the compressed supernodal row structure
// (symfct, symfc2), and two routines of the structplan entry unit's data
// path (getadjPermuted, expandsub; their conventions are stated with them).
//
// Conventions shared by every other routine here:
//  - every argument, scalars included, is passed by address; nothing is
//    returned; failures are reported through `flag`;
//  - index arrays hold 1-based values and are addressed 1-based: a pointer
//    to an array "x(1..n)" points at x(1).  The arrays documented as
//    "x(0..n)" have an entry 0 as well, and their pointer points at x(0);
//  - positions are the node numbers of the current ordering: position k
//    holds input node perm(k), and invperm(perm(k)) = k;
//  - adjptr(1..n+1), adjind(1..adjptr(n+1)-1) is the off-diagonal adjacency
//    of a structurally symmetric pattern without repeated entries (as built
//    by getadj); it is indexed by input node and never modified here;
//  - the kernels allocate nothing, print nothing, and trust their inputs:
//    a non-symmetric pattern or an ordering that is not a permutation must
//    be refused by the caller.
#ifndef LDLBOX_SYMBOLIC_SYMBOLIC_H
#define LDLBOX_SYMBOLIC_SYMBOLIC_H

#include <cstdint>

// ---------------------------------------------------------------- trees --

// etordr: replaces the ordering by an equivalent (same fill) postorder of
// the elimination tree and returns that tree.
//   perm(1..n), invperm(1..n) [in/out]: the ordering; postordered on return.
//   parent(1..n) [out]: elimination tree in the new ordering, 0 for a root.
//   fstson, nxtsib (1..n) [scratch].
//   postnum(1..n) [out]: postnum(old position) = new position.
// Nothing is touched when n <= 0.
void etordr(const int* n, const int* adjptr, const int* adjind, int* perm, int* invperm,
            int* parent, int* fstson, int* nxtsib, int* postnum);

// etree: elimination tree of the pattern reordered by perm/invperm, using
// ancestor links with path compression.
//   parent(1..n) [out]: parent position of each position, 0 for a root;
//     every parent is higher than its son.
//   ancest(1..n) [scratch].
void etree(const int* n, const int* adjptr, const int* adjind, const int* perm,
           const int* invperm, int* parent, int* ancest);

// betree: first-son / next-brother lists of the tree parent(1..n).
//   fstson(1..n), nxtsib(1..n) [out]: sons in increasing order; the roots
//     form one more brother list starting at node n (then the other roots in
//     decreasing order).  A node whose parent is <= 0 or itself is a root.
void betree(const int* n, const int* parent, int* fstson, int* nxtsib);

// etpost: postorder of the tree reachable from root through fstson/nxtsib.
//   postnum [out]: postorder number of each node reached.
//   parent [in/out]: renumbered into postorder numbers on return.
//   nxtsib [out]: also holds the renumbered parents on return.
//   stack [scratch]: room for as many entries as there are nodes.
// Nothing is done when root <= 0.
void etpost(const int* root, const int* fstson, int* nxtsib, int* postnum, int* parent,
            int* stack);

// invinv: composes the ordering with the renumbering postnum(1..n):
// invperm(i) = postnum(invperm(i)), then perm = inverse of invperm.
void invinv(const int* n, int* invperm, const int* postnum, int* perm);

// ------------------------------------------------ supernode partition --

// sfinit: refines the ordering (tree postorder, then sons arranged by
// column count), computes the column counts of the Cholesky factor and the
// fundamental supernode partition.
//   perm, invperm (1..n) [in/out]: ordering; the refined one on return.
//   colcount(1..n) [out]: nonzeros per factor column, diagonal included.
//   nzcount [out]: sum of colcount (-1 when the sum exceeds the int range).
//   subcount [out]: sum of colcount over the first columns of the
//     supernodes, the length of the compressed row lists (-1 on overflow).
//   nsuper [out]: number of supernodes.
//   colsuper(1..n) [out]: supernode of each column.
//   xsuper(1..n+1) [out]: first column of each supernode, xsuper(nsuper+1)
//     = n+1.
//   work(1..worklen) [scratch], worklen >= 7n+3:
//     1..n parent; n+1..2n fstson / setlink; 2n+1..3n nxtsib / prevleaf;
//     3n+1..4n postnum (lstson), or weight(0..n) at 3n+1..4n+1;
//     4n+2..5n+2 firstdesc(0..n); 5n+3..6n+3 nkids(0..n); 6n+4..7n+3 prevnbr.
//   flag [out]: 0, or -1 when worklen < 7n+3 (then nothing else changes).
// A pattern without off-diagonal entries (adjptr(n+1) = 1, n = 0 included)
// gives n one-column supernodes and leaves the ordering unchanged.
void sfinit(const int* n, const int* adjptr, const int* adjind, int* perm, int* invperm,
            int* colcount, int* nzcount, int* subcount, int* nsuper, int* colsuper,
            int* xsuper, const int* worklen, int* work, int* flag);

// fcnthn: column counts of the Cholesky factor from the elimination tree
// parent(1..n) of a postordered ordering, by row subtrees and least common
// ancestors over disjoint sets with path halving, without forming the
// factor.
//   colcount(1..n) [out], nzcount [out] (-1 when the sum exceeds int).
//   setlink(1..n), prevleaf(1..n), prevnbr(1..n) [scratch].
//   weight(0..n), firstdesc(0..n), nkids(0..n) [scratch]; pointers at entry 0.
void fcnthn(const int* n, const int* adjptr, const int* adjind, const int* perm,
            const int* invperm, const int* parent, int* colcount, int* nzcount, int* setlink,
            int* prevleaf, int* weight, int* firstdesc, int* nkids, int* prevnbr);

// chordr: second postorder, in which the last son of every node has the
// smallest column count among its sons; renumbers perm/invperm, colcount
// and parent with it.
//   fstson, nxtsib, postnum (1..n) [scratch]; postnum(old) = new on return.
void chordr(const int* n, int* perm, int* invperm, int* colcount, int* parent, int* fstson,
            int* nxtsib, int* postnum);

// btree2: as betree, but each node's sons are arranged so that the last son
// (lstson) has the smallest column count, the highest-numbered among equals.
//   fstson, nxtsib, lstson (1..n) [out].
void btree2(const int* n, const int* parent, const int* colcount, int* fstson, int* nxtsib,
            int* lstson);

// epost2: etpost followed by renumbering colcount into postorder.
//   colcount [in/out]; stack [scratch] as in etpost.
void epost2(const int* root, const int* fstson, int* nxtsib, int* postnum, int* parent,
            int* colcount, int* stack);

// fsup1: fundamental supernodes: column k joins the supernode of k-1 when
// parent(k-1) = k and colcount(k-1) = colcount(k) + 1.
//   subcount [out] (-1 when the sum exceeds int), nsuper [out],
//   colsuper(1..n) [out].  n <= 0 gives nsuper = subcount = 0.
void fsup1(const int* n, const int* parent, const int* colcount, int* subcount, int* nsuper,
           int* colsuper);

// fsup2: supernode first columns xsuper(1..nsuper+1) from colsuper(1..n).
void fsup2(const int* n, const int* nsuper, const int* colsuper, int* xsuper);

// --------------------------------------------- supernodal row structure --

// symfct: compressed supernodal row structure of the Cholesky factor.
//   colcount, nsuper, xsuper, colsuper: from sfinit, for this ordering.
//   xrowlist(1..nsuper+1) [out]: start of each supernode's list in rowlist.
//   rowlist [out]: room for subcount entries; the increasing row list of the
//     first column of every supernode, which begins with that column.
//   colstart(1..n+1) [out]: column starts of the uncompressed factor.
//   work(1..worklen) [scratch], worklen >= nsuper+2n+1: mergelink(1..nsuper),
//     rowlink(0..n), seenby(1..n).
//   flag [out]: 0; -1 when worklen is too short (nothing else touched); -2
//     when a supernode's structure does not match colcount (the supernodes
//     before it keep their lists).
void symfct(const int* n, const int* adjptr, const int* adjind, const int* perm,
            const int* invperm, const int* colcount, const int* nsuper, const int* xsuper,
            const int* colsuper, int* xrowlist, int* rowlist, int* colstart, const int* worklen,
            int* work, int* flag);

// symfc2: the work of symfct on explicit work arrays.
//   mergelink(1..nsuper): heads and links of the child supernodes still to
//     be merged into each supernode.
//   rowlink(0..n) (pointer at entry 0): the rows of the supernode being
//     built as an increasing array in rowlink(1..), rowlink(0) kept for
//     its first column.
//   seenby(1..n): the supernode that last inserted each row.
void symfc2(const int* n, const int* adjptr, const int* adjind, const int* perm,
            const int* invperm, const int* colcount, const int* nsuper, const int* xsuper,
            const int* colsuper, int* xrowlist, int* rowlist, int* colstart, int* mergelink,
            int* rowlink, int* seenby, int* flag);

// ------------------------------------------------ entry-side helpers --
// These two take n by value and 0-based arrays, as getadj does.

// getadjPermuted: adjacency structure of the reordered pattern X(perm, perm)
// in positions: position i (1-based) lists, in X's storage order, the
// positions invperm(r+1) of the rows r of column perm(i) other than the
// diagonal.  The kernels above run on it with the identity ordering make
// exactly the decisions they make on getadj's structure under perm.
//   adjptr[0..n] [out]: 1-based starts; adjind [out]: 1-based positions,
//     room for jc[n] entries.
//   jc[0..n], ir: X's 0-based column starts and row indices.
//   perm[0..n-1], invperm[0..n-1]: the ordering, 1-based values.
void getadjPermuted(int* adjptr, int* adjind, const int* jc, const int* ir, int n, const int* perm,
                    const int* invperm);

// expandsub: turns the compressed supernodal row lists of symfct into the
// full compressed-column pattern of the factor, in place.
//   xsuper[0..nsuper]: first column of each supernode (1-based values),
//     xsuper[nsuper] = n+1.
//   xrowlist[0..nsuper]: start of each supernode's row list (1-based).
//   jc[0..n]: on entry the 1-based column starts colstart; on return the
//     0-based column starts.
//   ir: on entry the row lists (1-based) at its front; on return the 0-based
//     row indices of every column, jc[n] of them.
// Returns false when the lists and the column starts disagree (nothing is
// then read or written out of range; jc and ir are left partly converted).
// Overloads for 32-bit and 64-bit host index arrays.
bool expandsub(int n, int nsuper, const int* xsuper, const int* xrowlist, std::int32_t* jc,
               std::int32_t* ir);
bool expandsub(int n, int nsuper, const int* xsuper, const int* xrowlist, std::int64_t* jc,
               std::int64_t* ir);

#endif
