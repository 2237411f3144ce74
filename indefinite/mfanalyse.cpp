// mfanalyse.cpp: mfad, the analysis phase of the symmetric indefinite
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

void mfad(mfint* n, mfint* ne, mfint* irn, mfint* jcn, mfint* iw, mfint* liw, mfint* keep,
          mfint* ICNTL, double* rstats, mfint* istats, mfint* xw, mfint lxw) {
    One<mfint> IS(istats, 24);
    for (mfint i = 1; i <= 14; ++i) IS(i) = 0;
    const mfint N = *n, NE = *ne, LIW = *liw;
    if (N < 1 || N > INT64_MAX / 3) {
        IS(1) = -1;
        return;
    }
    if (NE < 1) {
        IS(1) = -2;
        return;
    }
    mfint lw = LIW - 4 * N - 4;
    mfint* perm = keep;
    mfint* lrow = keep + N;
    mfint* node = keep + 2 * N;
    mfint* mark = keep + 3 * N;
    mfint* father = keep + 4 * N;
    mfint* sizes = keep + 5 * N;
    mfint* map = keep + 5 * N + 2;
    mfint iwfr = 1;
    if (ICNTL[3] == 1) {
        if (lw < NE + N) {
            IS(1) = -3;
            IS(2) = 5 * N + NE + 4;
            return;
        }
    } else if (lw < N + 2 * NE) {
        IS(1) = -3;
        IS(2) = 5 * N + 2 * NE + 4;
        return;
    }
    // Blocks of n+1 words after the graph area.
    mfint* ipe = iw + lw;               // ipe(0..n)
    mfint* count = iw + lw + N + 1;     // count(0..n)
    mfint* nv = iw + lw + 2 * N + 2;    // nv(1..n), or pos(0..n)
    mfint* leaf = iw + lw + 3 * N + 3;  // leaf(1..n)
    if (ICNTL[3] == 1) {
        mfjd(n, ne, irn, jcn, perm, iw, ipe, count, nv, mark, &iwfr, ICNTL, istats);
        for (mfint i = 1; i <= N; ++i) father[i - 1] = nv[i];
        if (IS(1) < 0) return;
        mfkd(n, ipe + 1, iw, &lw, &iwfr, perm, count, father, lrow, nv, node, mark, leaf, ICNTL,
             istats);
        if (IS(1) == -3) {
            IS(2) += LIW;
            return;
        }
        if (IS(1) < 0) return;
    } else {
        mfgd(n, ne, irn, jcn, iw, ipe, count, nv, mark, &iwfr, ICNTL, istats);
        sizes[0] = count[0];
        mfint* search = xw != nullptr && lxw >= mfhdSpace(N, lw) ? xw : nullptr;
        mfhd(n, ipe + 1, iw, &lw, &iwfr, count, nv, father, lrow, node, mark, leaf, perm, ICNTL,
             istats, search);
        if (IS(1) == -3) {
            IS(2) += LIW;
            return;
        }
    }
    mfint nodes = 0;
    mfld(n, father, lrow, node, count, nv, leaf, mark, perm, &nodes, ICNTL);
    sizes[0] = IS(3);
    sizes[1] = nodes;
    mfnd(n, ne, irn, jcn, map, lrow, perm, count, ipe);
    for (mfint k = 0; k < NE; ++k) iw[LIW - NE + map[k] - 1] = jcn[k];
    mfint nekept = NE - sizes[0];
    mfint liwf = LIW - nodes - N - 1;
    // the search workspace, free again, serves the forecast
    mfint* records = xw != nullptr && lxw >= mfmdSpace(N, liwf) ? xw : nullptr;
    mfmd(n, &nekept, iw + N + nodes + 1, &liwf, lrow, perm, &nodes, iw, node, iw + nodes, father,
         &ICNTL[4], istats, rstats, records);
    if (IS(1) == -3) IS(2) += N + nodes + 1;
}
