// blkldl.h: supernodal block LDL' factorization with cancellation control
// (skipped and raised pivots), its update kernels and the update-buffer
// sizing helper.
//
// Storage shared by every routine here (0-based, 32-bit signed indices):
//   L is n x n lower triangular in compressed columns jc/ir/pr.  Every
//   column lists its diagonal first, then its other rows ascending.
//   xsuper[0..nsuper] splits the columns into supernodes: supernode s has the
//   columns f = xsuper[s] .. xsuper[s+1]-1 (w of them) and the row list R(s),
//   the m(s) = jc[f+1]-jc[f] rows of column f, which starts with f .. f+w-1.
//   Column f+t holds exactly R(s)[t .. m(s)-1]: a dense lower trapezoid stored
//   column after column.  Whenever a supernode u has a row among the columns
//   of a later supernode s, all rows of R(u) from that row on belong to R(s).
//
// Packed trapezoid (update buffer and contiguous targets): column i of an
// update with cnt columns over the n rows rows[0..n-1] holds rows i..n-1
// (n-i entries) and starts at offset i*n - i*(i-1)/2.
//
// None of these routines allocates, prints or checks its arguments.
#ifndef LDLBOX_SUPERNODAL_BLKLDL_H
#define LDLBOX_SUPERNODAL_BLKLDL_H

// Numeric factorization A = L*D*L' in place.
//   colsuper [n]        out: supernode of each column.
//   xrowlist [nsuper+1] out: start of R(s) in rowlist; xrowlist[nsuper] total.
//   rowlist  [jc[n]]    in: a copy of ir; out: R(0), R(1), ... back to back.
//   pivfloor [n]        in: reference magnitudes; out: acceptance floors, and
//                       for raised columns the amount added to the pivot.
//   pr       [jc[n]]    in: permuted matrix on L's pattern (lower triangle);
//                       out: unit L for accepted columns, reduced undivided
//                       column for skipped ones.
//   d        [n]        out: the pivots, 0.0 for skipped columns.
//   skiplist [n]        out: skipped columns ascending.
//   *nraise             out: number of raised columns.
//   iwork    [iwsize]   workspace, iwsize >= 2*(nsuper+n); out: its first
//                       *nraise entries list the raised columns ascending.
//   tmpbuf   [tmpsiz]   update buffer.
// Returns the number of skipped columns, or -1 when a workspace is too small.
int spchol(int n, int nsuper, const int* xsuper, int* colsuper, int* xrowlist, int* rowlist,
           double abstol, double canceltol, double maxu, double* pivfloor, const int* jc,
           double* pr, double* d, int* skiplist, int* nraise, int iwsize, int* iwork, int tmpsiz,
           double* tmpbuf);

// The supernode loop.  Arrays as for spchol, with colsuper, xrowlist and the
// compressed rowlist already set up and pivfloor holding the floors.
//   reclist [n]  out: recorded (skipped and raised) columns, ascending.
// iwork layout (nsuper = "none"):
//   updlink [0 .. nsuper-1]        head of each unfactored supernode's list
//                                  of pending updaters / successor link of a
//                                  factored supernode inside a list;
//   updrest [nsuper .. 2nsuper-1]  rows of R(u) below u not yet used;
//   revpos  [2nsuper .. 2nsuper+n-1]  m(s) - position in R(s) for the rows of
//                                  the current supernode s; entry u < s holds
//                                  the columns of s that updater u updated;
//   relmap  [2nsuper+n .. 2nsuper+2n-1]  revpos of the updater's rows.
// Returns the number of recorded columns, or -1.
int blkLDL(int n, int nsuper, const int* xsuper, const int* colsuper, const int* xrowlist,
           const int* rowlist, double raisetol, double maxu, double* pivfloor, const int* jc,
           double* pr, double* d, int* reclist, int iwsize, int* iwork, int tmpsiz,
           double* tmpbuf);

// Factors the diagonal block of one supernode (w columns, m rows in its first
// column).  x: the supernode's values from its first diagonal entry; d and
// pivfloor point at the supernode's first column; f is that column's index.
// Accepted pivots are raised where needed and the supernode's later columns
// updated; skipped and raised columns are appended to reclist[*nrec ...].
void cholonBlk(double* x, double* d, int m, int w, int f, double* pivfloor, double raisetol,
               double maxu, int* reclist, int* nrec);

// Applies the pending update of the factored supernode with columns
// ufirst .. ulast-1 to the current supernode s.  rows[0..len-1]: the
// updater's remaining rows (ascending, all in R(s)); bound = xsuper[s+1];
// revpos as set by getbwIrInv for s; relmap [len] scratch; tmpbuf [tmpsiz].
// Returns the number of columns of s updated, or -1 when the buffer is too
// small for a non-contiguous update from two or more columns.
int precorrect(double* pr, const int* jc, const double* d, const int* revpos, int bound,
               const int* rows, int len, int ufirst, int ulast, int* relmap, int tmpsiz,
               double* tmpbuf);

// Subtracts the rank-one update of source column q (n entries, cnt leading
// ones divided by piv in place) from the packed trapezoid at p, whose first
// column has a entries, each next column one fewer.
void suboutprod(double* p, int a, int cnt, double* q, int n, double piv);
// The same as nq (1..4) calls suboutprod(p, a, cnt, q[c], n, piv[c]) for
// c = 0, 1, ... in order, or, when init is set, isminoutprod(p, cnt, q[0],
// n, piv[0]) (p then packed with a = n) followed by those calls for c >= 1:
// same operations on every element, same bits, one pass over the target.
void suboutprodBlk(double* p, int a, int cnt, double* const* q, const double* piv, int nq, int n,
                   bool init);
// Sizes of the register-blocked kernels: target columns per register tile,
// source columns per call, target columns per panel (tiles that share
// each chunk of source rows while it is in cache) and rows per chunk.
constexpr int kTileCols = 4;
constexpr int kTileSources = 64;
constexpr int kPanelCols = 64;
constexpr int kPanelRows = 256;
// The same as suboutprodBlk for nq (1 .. kTileSources) source columns, in
// panels and tiles of target columns: all nq sources applied to each tile
// in order.  Same operations on every element, same bits.
void suboutprodTile(double* p, int a, int cnt, double* const* q, const double* piv, int nq, int n,
                    bool init);
// Register-blocked update of nt (1 .. kTileCols) target columns by ns
// source columns, on the rows rlo .. r1-1 only (rlo >= r0).  Target i holds
// rows r0+i .. at T[i][r], source j holds those rows at S[j][r]; V[j*nt + i]
// is the multiplier of source j for target i.  Each element becomes
//   T[i][r] - V[i]*S[0][r] - V[nt+i]*S[1][r] - ...      (init false)
//   S[0][r]*-V[i] - V[nt+i]*S[1][r] - ...               (init true)
// with every product and difference rounded in that order.
void updateTile(double* const* T, const double* const* S, const double* V, int nt, int ns, int r0,
                int rlo, int r1, bool init);
// updateTile over a panel of np (1 .. kPanelCols) target columns, target i
// holding rows r0+i .. r1-1, in tiles of kTileCols: the tile starting at
// target t0 takes its multipliers from V + t0*ns (layout of updateTile with
// that tile's width).  Rows are visited in chunks of kPanelRows.
void updatePanel(double* const* T, const double* const* S, const double* V, int np, int ns, int r0,
                 int r1, bool init);
// Sets the packed buffer to minus the rank-one update of q (divided in place).
void isminoutprod(double* buf, int cnt, double* q, int n, double piv);
// Scatters the rank-one update of q straight into the target columns: the
// column for relmap[i] ends at cs[1+collen-relmap[i]], its row of reverse
// position r lies at that end minus r.  cs = jc + first target column.
void spsuboutprod(const int* cs, double* pr, int collen, int cnt, double* q, int n, double piv,
                  const int* relmap);
// Adds the packed buffer (cnt columns over n rows) into the target columns.
void spadd(const int* cs, double* pr, int collen, int cnt, const double* buf, int n,
           const int* relmap);

// revpos[rows[j]] = m - j for j = 0 .. m-1.
void getbwIrInv(int* revpos, const int* rows, int m);
// Largest absolute value of x[0..n-1]; 0.0 when n <= 0 (NaNs are passed over).
double maxabs(const double* x, int n);
// x[k] *= alpha in place, unrolled by 8, 4, 2, 1.
void isscalarmul(double* x, int n, double alpha);

// Exact length of update buffer the factorization needs for this pattern:
// the largest len*cnt - cnt*(cnt-1)/2 over the updates of a supernode s by
// an earlier supernode u with two or more columns whose remaining rows are
// not consecutive in R(s); 0 when no such update occurs.  The pattern
// (jc, ir: L's 0-based columns, xsuper0: 0-based partition) must be a
// supernodal factor pattern as described above.  Uses no workspace: the
// supernode of a row and a row's position in R(s) are found by binary
// search.  Returns -1 when the requirement exceeds the int range.
int tmpsizRequired(int n, int nsuper, const int* xsuper0, const int* jc, const int* ir);

#endif
