// ordering.h: the fill-reducing ordering kernels.
//
// getadj builds the adjacency structure of a square host pattern; permfill
// checks the workspace and runs the multiple minimum degree ordering genmmd
// with its fixed parameters; mmdint, mmdelm, mmdupd and mmdnum are genmmd's
// phases (degree lists, elimination of one node, degree update after a
// stage, final numbering).
//
// Conventions: every index array is 1-based (entry 1 is element [0] of the
// C array); all integers are signed 32-bit; every argument except getadj's n
// is passed by address; the routines never allocate and never print.
//
// Method: A. George and J. W. H. Liu, "The evolution of the minimum degree
// ordering algorithm", SIAM Review 31 (1989); J. W. H. Liu, "Modification of
// the minimum-degree algorithm by multiple elimination", ACM TOMS 11 (1985).
#ifndef LDLBOX_ORDERING_ORDERING_H
#define LDLBOX_ORDERING_ORDERING_H

// Mark ceiling permfill hands to genmmd.  Marks stay below the ceiling while
// mdeg + delta <= maxint - 2 whenever a degree update starts; with delta = 0
// mdeg never exceeds n + 1, and permfill only orders graphs whose workspace
// length 4n fits a 32-bit int (n <= 536870911), so the bound always holds.
constexpr int kPermfillMaxint = 2147483647;

// Adjacency structure of a square pattern without its diagonal.
//   adjptr [n+1] out: adjptr(v) .. adjptr(v+1)-1 locate the neighbours of v
//                     in adjind; adjptr(1) = 1.
//   adjind [jc[n]] out: neighbour lists (1-based nodes) in the storage order
//                     of the pattern; jc[n] - adjptr(n+1) + 1 trailing
//                     entries (the diagonal's share) are left untouched.
//   jc [n+1], ir [jc[n]] in: 0-based column starts and row indices.
// The pattern must be structurally symmetric with no repeated row index in a
// column for the result to describe an undirected graph.
void getadj(int* adjptr, int* adjind, const int* jc, const int* ir, int n);

// Fill-reducing ordering of the graph (adjptr, adjind) of n nodes.
//   adjind   overwritten (the quotient graph lives in it).
//   invperm [n] out: position of each node; perm [n] out: node at each
//                     position.
//   work [worklen] workspace, worklen >= 4n, divided into deghead, grpsize,
//                     chain and stamp of n entries each.
//   subcount out: number of row subscripts of the compressed factor
//                     structure (saturates at 2147483647).
//   flag out: 0 on success, -1 when worklen < 4n (nothing else touched).
void permfill(const int* n, const int* adjptr, int* adjind, int* invperm, int* perm,
              const int* worklen, int* work, int* subcount, int* flag);

// permfill with a further workspace lwork [lworklen] (lworklen >= 0; null
// when 0) in which the ordering keeps positions of the entries of long lists
// (mmdlong.h); about n + K * (n + K) ints and twice their length serve K
// long lists.  lwork must
// be 8-byte aligned (it holds 64-bit words).  The results are those of
// permfill whatever the length.
void permfillw(const int* n, const int* adjptr, int* adjind, int* invperm, int* perm,
               const int* worklen, int* work, const int* lworklen, int* lwork, int* subcount,
               int* flag);

// Length of the further workspace permfillw puts to use for the graph
// (adjptr of n nodes), at most budget ints; 0 when it would use none.
int permfillwlen(const int* n, const int* adjptr, const long long* budget);

// Multiple minimum degree ordering (the driver).
//   n          number of nodes; n <= 0 returns without writing anything.
//   adjptr [n+1] in, unchanged; adjind [adjptr(n+1)-1] consumed.
//   invperm [n], perm [n] out: position of each node, node at each position
//                     (they hold the doubly linked degree lists meanwhile).
//   delta      stage tolerance: a stage takes nodes of degree index up to
//                     mdeg + delta; delta < 0 ends a stage after one node.
//   deghead, grpsize, chain, stamp [n] workspace.
//   maxint     mark ceiling; marks stay correct while mdeg + delta <=
//                     maxint - 2 whenever a degree update starts.
//   subcount   out: sum over eliminated representatives of external
//                     degree + group size - 1 (saturates at 2147483647).
void genmmd(const int* n, const int* adjptr, int* adjind, int* invperm, int* perm,
            const int* delta, int* deghead, int* grpsize, int* chain, int* stamp,
            const int* maxint, int* subcount);

// genmmd with the further workspace lwork [lworklen] of permfillw.
void genmmdw(const int* n, const int* adjptr, int* adjind, int* invperm, int* perm,
             const int* delta, int* deghead, int* grpsize, int* chain, int* stamp,
             const int* maxint, const int* lworklen, int* lwork, int* subcount);

// Initial degree lists: node v goes to list adjptr(v+1) - adjptr(v) + 1.
// deghead, degnext, degprev, grpsize, chain, stamp [n] out; adjind unread.
void mmdint(const int* n, const int* adjptr, const int* adjind, int* deghead, int* degnext,
            int* degprev, int* grpsize, int* chain, int* stamp);

// Eliminates the representative mdnode: builds the new element's boundary in
// the storages of mdnode and of the elements it absorbs, makes every boundary
// node waiting (or merges it into mdnode when only the element reaches it).
void mmdelm(const int* mdnode, const int* adjptr, int* adjind, int* deghead, int* degnext,
            int* degprev, int* grpsize, int* chain, int* stamp, const int* maxint, int* tag);

// Recomputes the external degrees of the waiting nodes of the stage whose new
// elements are chained from ehead through chain; merges indistinguishable
// two-entry nodes; may lower mdeg; advances tag.
void mmdupd(const int* ehead, const int* n, const int* adjptr, int* adjind, const int* delta,
            int* mdeg, int* deghead, int* degnext, int* degprev, int* grpsize, int* chain,
            int* stamp, const int* maxint, int* tag);

// Final numbering from the elimination record.
//   perm [n] work in, out: node at each position.
//   invperm [n] in: -(elimination number) of representatives, -(node merged
//                     into) of merged nodes; out: position of each node.
//   grpsize [n] in: > 0 for representatives, 0 for merged nodes.
void mmdnum(const int* n, int* perm, int* invperm, const int* grpsize);

#endif
