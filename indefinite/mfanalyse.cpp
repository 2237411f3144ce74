// mfanalyse.cpp: mfad (and mfadSpace), the analysis phase of the symmetric indefinite
// solver: entry checks and graph, pivot sequence (automatic or given),
// tree order and amalgamation, entry map, storage and operation forecasts.
#include <algorithm>
#include <cstdint>

#include "mfanalyse.h"
#include "mfview.h"

using mfview::One;

// n, ne          order and number of entries.
// irn, jcn [ne]  in: the entries (lower or upper triangle); out: ignored
//                entries (0, 0), the others ordered so that irn(k) is the
//                variable eliminated first.
// iw [liw]       workspace (partition in mfanalyse.h); on success its last
//                ne words hold jcn in map order.
// keep [5n+ne+2] out: perm, lrow, node, mark, father, ignored entries,
//                nodes, map.  With ICNTL(4) = 1, keep(1..n) holds the
//                requested pivot order on entry.
// ICNTL [7]      controls (4: given order / 2x2 search limit, 5: block size,
//                6: nemin).
// rstats [4]     out: (1), (2) forecast operations.
// istats [24]    out: (1..14); (1) the status, (2) the length of iw to retry
//                with after -3, or the offending position after -5 / -6.
// xw [lxw]       optional workspace of the automatic pivot search, used when
//                lxw >= mfadSpace(n, liw); results are the same without it.
mfint mfadSpace(mfint n, mfint liw) {
    return std::max(mfhdSpace(n, liw - 4 * n - 4), mfmdSpace(n, liw));
}

namespace {

// The partition of mfad's workspace iw(1..liw), carved once.  Every span is
// a raw pointer as the routines take it; (0..n) spans are indexed from 0.
struct AnalysisSpace {
    mfint lw;        // words of the graph area iw(1..lw): liw - 4n - 4
    mfint* graph;    // iw(1..lw): the lists of the graph, then of the elements
    mfint* ipe;      // ipe(0..n): list pointers (mfgd, mfnd's pos)
    mfint* ipe1;     // ipe(1..n): the same words as the pivot search reads them
    mfint* count;    // count(0..n): row counts; count(0) the ignored entries
    mfint* nv;       // nv(1..n) of mfgd and the search; pos(0..n) of mfjd
    mfint* leaf;     // leaf(1..n): work list

    AnalysisSpace(mfint* iw, mfint liw, mfint n)
        : lw(liw - 4 * n - 4), graph(iw), ipe(iw + lw), ipe1(ipe + 1), count(ipe + n + 1),
          nv(count + n + 1), leaf(nv + n + 1) {}
};

// The same iw once the entry map is known: nell and pos of the forecast in
// its first n + nodes + 1 words, its stack area (the entries at its top) in
// the rest.
struct ForecastSpace {
    mfint* nell;   // nell(1..nodes)
    mfint* pos;    // pos(0..n)
    mfint* stack;  // iw(n + nodes + 2 .. liw), liwf words
    mfint liwf;

    ForecastSpace(mfint* iw, mfint liw, mfint n, mfint nodes)
        : nell(iw), pos(iw + nodes), stack(iw + n + nodes + 1), liwf(liw - nodes - n - 1) {}
};

// keep(1..5n+ne+2) by part.
struct KeepParts {
    mfint *perm, *lrow, *node, *mark, *father;
    mfint* ignored;  // keep(5n+1): ignored entries
    mfint* nodes;    // keep(5n+2): node count
    mfint* map;      // keep(5n+3..5n+ne+2)

    KeepParts(mfint* keep, mfint n)
        : perm(keep), lrow(keep + n), node(keep + 2 * n), mark(keep + 3 * n),
          father(keep + 4 * n), ignored(keep + 5 * n), nodes(keep + 5 * n + 1),
          map(keep + 5 * n + 2) {}
};

}  // namespace

void mfad(mfint* n, mfint* ne, mfint* irn, mfint* jcn, mfint* iw, mfint* liw, mfint* keep,
          mfint* ICNTL, double* rstats, mfint* istats, mfint* xw, mfint lxw) {
    One<mfint> IS(istats, 24);
    for (mfint i = 1; i <= 14; ++i) IS(i) = 0;
    const mfint N = *n, NE = *ne, LIW = *liw;
    if (N < 1 || N > INT64_MAX / 3) {
        IS(MFA_IS_STATUS) = MFA_BAD_ORDER;
        return;
    }
    if (NE < 1) {
        IS(MFA_IS_STATUS) = MFA_NO_ENTRIES;
        return;
    }
    AnalysisSpace w(iw, LIW, N);
    KeepParts k(keep, N);
    mfint iwfr = 1;
    if (ICNTL[3] == 1) {
        if (w.lw < NE + N) {
            IS(MFA_IS_STATUS) = MFA_SHORT_IW;
            IS(MFA_IS_LENGTH) = 5 * N + NE + 4;
            return;
        }
    } else if (w.lw < N + 2 * NE) {
        IS(MFA_IS_STATUS) = MFA_SHORT_IW;
        IS(MFA_IS_LENGTH) = 5 * N + 2 * NE + 4;
        return;
    }
    if (ICNTL[3] == 1) {
        mfint* pos = w.nv;
        mfjd(n, ne, irn, jcn, k.perm, w.graph, w.ipe, w.count, pos, k.mark, &iwfr, ICNTL, istats);
        for (mfint i = 1; i <= N; ++i) k.father[i - 1] = pos[i];
        if (IS(MFA_IS_STATUS) < 0) return;
        mfkd(n, w.ipe1, w.graph, &w.lw, &iwfr, k.perm, w.count, k.father, k.lrow, w.nv, k.node,
             k.mark, w.leaf, ICNTL, istats);
        if (IS(MFA_IS_STATUS) == MFA_SHORT_IW) {
            IS(MFA_IS_LENGTH) += LIW;
            return;
        }
        if (IS(MFA_IS_STATUS) < 0) return;
    } else {
        mfgd(n, ne, irn, jcn, w.graph, w.ipe, w.count, w.nv, k.mark, &iwfr, ICNTL, istats);
        *k.ignored = w.count[0];  // what keep holds if the search runs short
        mfint* search = xw != nullptr && lxw >= mfhdSpace(N, w.lw) ? xw : nullptr;
        mfhd(n, w.ipe1, w.graph, &w.lw, &iwfr, w.count, w.nv, k.father, k.lrow, k.node, k.mark,
             w.leaf, k.perm, ICNTL, istats, search);
        if (IS(MFA_IS_STATUS) == MFA_SHORT_IW) {
            IS(MFA_IS_LENGTH) += LIW;
            return;
        }
    }
    mfint nodes = 0;
    mfld(n, k.father, k.lrow, k.node, w.count, w.nv, w.leaf, k.mark, k.perm, &nodes, ICNTL);
    *k.ignored = IS(MFA_IS_IGNORED);
    *k.nodes = nodes;
    mfnd(n, ne, irn, jcn, k.map, k.lrow, k.perm, w.count, w.ipe);
    for (mfint e = 0; e < NE; ++e) iw[LIW - NE + k.map[e] - 1] = jcn[e];
    mfint nekept = NE - *k.ignored;
    ForecastSpace f(iw, LIW, N, nodes);
    // the search workspace, free again, serves the forecast
    mfint* records = xw != nullptr && lxw >= mfmdSpace(N, f.liwf) ? xw : nullptr;
    mfmd(n, &nekept, f.stack, &f.liwf, k.lrow, k.perm, &nodes, f.nell, k.node, f.pos, k.father,
         &ICNTL[4], istats, rstats, records);
    if (IS(MFA_IS_STATUS) == MFA_SHORT_IW) IS(MFA_IS_LENGTH) += N + nodes + 1;
}
