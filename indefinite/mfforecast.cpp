// mfforecast.cpp: mfmd, the forecasts of the analysis: it replays the
// multifrontal elimination of mfld's tree on integers (fronts, stacked
// element records, their absorption) to forecast the storage and the
// operations of the factorization; mfmdSpace, its optional record index.
#include <algorithm>

#include "mfanalyse.h"
#include "mfforecast.h"
#include "mfview.h"

using mfview::One;
using mfview::Zero;
using mfforecast::RecordIndex;
using mfforecast::Replay;

namespace {

// Stable partition of [first, last): positive values first.  In place by
// rotations, O(k log k); returns the split.
mfint* positiveFirst(mfint* first, mfint* last) {
    if (last - first <= 0) return first;
    if (last - first == 1) return *first > 0 ? last : first;
    mfint* mid = first + (last - first) / 2;
    mfint* a = positiveFirst(first, mid);
    mfint* b = positiveFirst(mid, last);
    std::rotate(a, mid, b);
    return a + (b - mid);
}

// Reals held by a stacked element with part sizes s1, s2, s3.
mfint realSize(mfint s1, mfint s2, mfint s3) {
    return s2 * (s2 + 1) / 2 + 2 + (s2 + s3) * s1 + s2 * s3;
}

// (b - 1) * b * numorg * (num2 div b): extra operations of the blocked
// update with block size b; 0 when b is not a positive block size.
mfint blockedExtra(mfint b, mfint numorg, mfint num2) {
    if (b < 1) return 0;
    mfint q = num2 / b;
    if (q == 0) return 0;
    return (b - 1) * b * numorg * q;
}

// The replay of mfmd: the stack, the optional index, the running forecasts
// and the state of the node being replayed.
struct Forecast {
    const mfint N, NE, NODES, B;
    One<mfint> LROW, PERM, NODE, NELL, FATHER, IS;
    Zero<mfint> POS;
    Replay st;
    One<mfint>& IW;
    RecordIndex index;
    const bool indexed;
    // running forecasts
    mfint rlspa, intspa, apos = 1, iwpos = 8, maxfrt = 0, ntotpv = 0, npotpv = 0;
    mfint ntile = 0, noxo = 0, ncmp = 0;
    double flopsb = 0, flopsx = 0;
    // the node d being replayed
    mfint d = 0, nfree = 0, fl = 0;   // flag(j) = iw(fl + j), j = 1..nfree
    mfint numorg = 0, nullv = 0;      // its pivots; nonzero once it has entries
    mfint kind = 1, norg1 = 0;        // 1 full, 2 tile, 3 oxo; pivots per half
    mfint nfront = 0, num1 = 0, num2 = 0, num3 = 0, npass1 = 0, rstkac = 0;
    mfint nsc1 = 0, nsc2 = 0;         // the generated element's two sides

    Forecast(mfint N_, mfint NE_, mfint* iw, mfint liw, mfint* lrow, mfint* perm, mfint NODES_,
             mfint* nell, mfint* node, mfint* pos, mfint* father, mfint B_, mfint* istats,
             mfint* xw)
        : N(N_), NE(NE_), NODES(NODES_), B(B_), LROW(lrow, N), PERM(perm, N), NODE(node, N),
          NELL(nell, NODES), FATHER(father, NODES), IS(istats, 24), POS(pos, N + 1),
          st(iw, liw, NE), IW(st.iw),
          index(xw, liw, N, NODES, PERM, FATHER),
          indexed(index.built()), rlspa(NE), intspa(NE) {}

    mfint& FLAG(mfint j) { return IW(fl + j); }

    // Visits the records of the stack in stack order: the first `count`
    // (or all) from the bottom, body(k) for each.
    template <class Body>
    void walk(mfint count, Body&& body) {
        mfStackRecords(IW, st.istk + 1, st.stackTop(), count, body);
    }
    // The waiting records of d, all of them or those the index names.
    template <class Body>
    void visit(mfint waiting, Body&& body) {
        if (!indexed) {
            walk(waiting, body);
            return;
        }
        for (mfint t = 1; t <= index.nlist; ++t) body(index.list(t));
    }
    void compact() {
        auto all = [&](auto&& body) { walk(st.liw, body); };
        if (indexed) index.beforeMove(all);
        mfpd(st.iw.p, &st.istk, &st.ptrirn, &st.iinput, &ncmp);
        if (indexed) index.afterMove(IW, all);
    }
    // Room below the stack for need words, compacting if necessary; on
    // failure istats(1) = -3 and istats(2) the length asked for.
    bool room(mfint need, mfint ask) {
        if (st.istk >= need) return true;
        compact();
        if (st.istk >= need) return true;
        IS(MFA_IS_STATUS) = MFA_SHORT_IW;
        IS(MFA_IS_LENGTH) = ask;
        IS(MFA_IS_COMPRESSIONS) += ncmp;
        return false;
    }
    // The front's variables leave it: the pivots eliminated, the others free.
    void endNode() {
        for (mfint j = 1; j <= nfront; ++j) POS(IW(j)) = j <= numorg ? 0 : N + 1;
    }

    bool startNode();
    void pivots();
    void assemble();
    void partSizes();
    void release();
    void eliminationOps();
    void absorb();
    bool stackElement();
    void storage();
    void finish(double* rstats);
};

// Room for the front list and its flags.
bool Forecast::startNode() {
    nfree = N - ntotpv;
    if (iwpos + 2 * nfree + st.nstkac2 > intspa) intspa = iwpos + 2 * nfree + st.nstkac2;
    if (!room(2 * nfree + 1, 2 * nfree + st.nstkac2 + 1)) return false;
    fl = st.istk - nfree;
    return true;
}

// The node's pivots: the next positions of the order that belong to d.
void Forecast::pivots() {
    numorg = 0;
    nullv = 0;
    while (npotpv + numorg + 1 <= N && numorg < nfree) {
        mfint v = PERM(npotpv + numorg + 1);
        mfint nd = NODE(v) < 0 ? -NODE(v) : NODE(v);
        if (nd > d) break;
        ++numorg;
        IW(numorg) = v;
        POS(v) = numorg;
        FLAG(numorg) = 0;
        nullv += LROW(npotpv + numorg);
    }
    nfront = numorg;
    kind = 1;
    if (numorg > 1 && NODE(PERM(npotpv + numorg / 2)) < 0)
        kind = NODE(PERM(npotpv + numorg)) >= 0 ? 2 : 3;
    norg1 = kind == 1 ? numorg : numorg / 2;
}

// Assembly of the front, one pass per half of a structured node.
void Forecast::assemble() {
    nfront = numorg;
    rstkac = 0;
    num1 = num2 = npass1 = 0;
    POS(0) = 0;
    for (mfint pass = 1; pass <= (kind == 1 ? 1 : 2); ++pass) {
        num1 = nfront - numorg;
        num2 = 0;
        if (pass == 2) npass1 = num1;
        const mfint lo = pass == 1 ? 1 : norg1 + 1, hi = pass == 1 ? norg1 : numorg;
        auto join = [&](mfint u, bool fromElement) {
            if (u < 1 || u > N || POS(u) == 0) {
                if (fromElement) nullv = 1;
                return;
            }
            if (POS(u) > N) {
                if (nfront >= nfree) return;  // cannot happen on a valid tree
                ++nfront;
                IW(nfront) = u;
                POS(u) = nfront;
                FLAG(nfront) = pass;
                return;
            }
            if (fromElement) nullv = 1;
            mfint jp = POS(u);
            if (pass == 2 && jp > numorg && FLAG(jp) == 1) {
                FLAG(jp) = 3;
                num2 += 1;
            }
        };
        for (mfint j = lo; j <= hi; ++j) {
            mfint cnt = LROW(npotpv + j);
            for (mfint c = 0; c < cnt && st.ptrirn <= st.liw; ++c) join(IW(st.ptrirn++), false);
            st.nstkac2 -= cnt;
            rstkac += cnt;
            st.iinput += cnt;
        }
        visit(NELL(d), [&](mfint k) {
            mfint len = IW(k);
            mfint s1 = IW(k + 1), s2 = IW(k + 2), m = len - 4;
            mfint b1 = k + 3, b2 = b1 + s1, b3 = b2 + s2, bend = k + 3 + m;
            // a record read through the index holds one of the node's pivots
            // (its earliest variable): a full record is then assembled whole
            if (indexed && kind == 1 && s1 == 0 && s2 == m) {
                for (mfint q = b1; q < bend; ++q) join(IW(q), true);
                return;
            }
            bool f[4] = {false, false, false, false};
            for (mfint q = b1; q < bend; ++q) {
                mfint u = IW(q);
                if (u >= 1 && u <= N && POS(u) >= lo && POS(u) <= hi)
                    f[q < b2 ? 1 : (q < b3 ? 2 : 3)] = true;
            }
            mfint alo = 0, ahi = -1;
            if (f[2] || (f[1] && f[3])) {
                alo = b1;
                ahi = bend - 1;
            } else if (f[1]) {
                alo = b2;
                ahi = bend - 1;
            } else if (f[3]) {
                alo = b1;
                ahi = b3 - 1;
            }
            for (mfint q = alo; q <= ahi; ++q) join(IW(q), true);
        });
    }
    POS(0) = N + 1;
}

// Sizes of the front's parts, its real storage and the pivots it takes.
void Forecast::partSizes() {
    num3 = 0;
    if (nullv == 0) return;
    if (nfront > maxfrt) maxfrt = nfront;
    if (kind == 1) {
        num1 = 0;
        num2 = nfront - numorg;
        num3 = 0;
    } else if (kind == 3) {
        // pass-1 variables: those with flag 1 before those with flag 3
        // (stable), marking the latter by sign while they move
        for (mfint j = numorg + 1; j <= numorg + npass1; ++j)
            if (FLAG(j) == 3) IW(j) = -IW(j);
        positiveFirst(&IW(numorg + 1), &IW(numorg + 1) + npass1);
        for (mfint j = numorg + 1; j <= numorg + npass1; ++j) {
            FLAG(j) = IW(j) < 0 ? 3 : 1;
            if (IW(j) < 0) IW(j) = -IW(j);
            POS(IW(j)) = j;
        }
        num3 = nfront - numorg - npass1;
        num1 = npass1 - num2;
    } else {
        num2 = npass1;
        num1 = 0;
        num3 = nfront - numorg - npass1;
    }
    mfint cand = numorg * (numorg + 1) / 2 + apos + nfront * numorg + st.nstkac1;
    if (cand > rlspa) rlspa = cand;
    ntotpv += numorg;
}

// Release of the elements consumed here: the node's pivots are cleared from
// every record it reads, and a record left without variables in parts 1-2
// is freed.
void Forecast::release() {
    npotpv += numorg;
    // Clears the node's pivots from record k; true when it stays.  With
    // the index, the earliest position f of what stays is found on the way.
    auto clear = [&](mfint k) {
        mfint len = IW(k);
        mfint s1 = IW(k + 1), s2 = IW(k + 2), m = len - 4, s3 = m - s1 - s2;
        mfint b1 = k + 3, b3 = b1 + s1 + s2, bend = k + 3 + m;
        bool left12 = false;
        mfint f = N + 1;
        auto stays = [&](mfint u) {
            if (indexed && u >= 1 && u <= N && index.ipos(u) < f) f = index.ipos(u);
        };
        for (mfint q = b1; q < b3; ++q) {
            mfint u = IW(q);
            if (u >= 1 && u <= N && POS(u) >= 1 && POS(u) <= numorg) u = IW(q) = 0;
            if (u != 0) {
                left12 = true;
                stays(u);
            }
        }
        if (indexed) index.leave(k);
        if (!left12) {
            NELL(d) -= 1;
            st.nstkac1 -= realSize(s1, s2, s3);
            st.nstkac2 -= len;
            st.freeRecord(k);
            return false;
        }
        for (mfint q = b3; q < bend; ++q) {
            mfint u = IW(q);
            if (u >= 1 && u <= N && POS(u) >= 1 && POS(u) <= numorg) u = IW(q) = 0;
            stays(u);
        }
        if (indexed) index.enterAt(k, f);
        return true;
    };
    if (!indexed) {
        walk(NELL(d), clear);
    } else {
        // a record without the node's pivots loses nothing, and a
        // waiting record always keeps a variable in parts 1-2
        mfint kept = 0;
        for (mfint t = 1; t <= index.nlist; ++t)
            if (clear(index.list(t))) index.list(++kept) = index.list(t);
        index.nlist = kept;
    }
    st.nstkac1 -= rstkac;
}

// Operations of the node's elimination (the pivot columns).
void Forecast::eliminationOps() {
    const mfint c = nfront - numorg;
    if (kind == 2) ntile += numorg / 2;
    if (kind == 3) noxo += numorg / 2;
    if (kind == 1) {
        for (mfint j = 1; j <= numorg; ++j) {
            mfint r = numorg - j;
            flopsb += static_cast<double>(1 + num2 + r + r * (r + 1) + 2 * c * r);
        }
    } else {
        for (mfint j = 1; j <= norg1; ++j) {
            mfint r = norg1 - j;
            mfint term = 3 + (2 * (nfront - numorg / 2 - j) + 1) * r +
                         4 * (r * (r + 1) / 2 + r * (1 + c)) + 4 * num2 + num1 + num3;
            flopsb += static_cast<double>(term);
        }
    }
}

// Absorbs the waiting elements that fit inside the new one.
void Forecast::absorb() {
    const mfint c = nfront - numorg;
    const mfint m1 = kind == 1 ? 0 : num1, m2 = kind == 1 ? c : num2;
    if (indexed) {
        // a record with a variable outside the front stays;
        // the others have their earliest variable in it
        for (mfint j = numorg + 1; j <= nfront; ++j) index.gatherVariable(IW(j), d);
        index.order();
    }
    visit(NELL(d), [&](mfint k) {
        mfint len = IW(k);
        mfint s1 = IW(k + 1), s2 = IW(k + 2), m = len - 4, s3 = m - s1 - s2;
        mfint b1 = k + 3, b2 = b1 + s1, b3 = b2 + s2, bend = k + 3 + m;
        bool keepIt = false, p1low = false, p1high = false;
        for (mfint q = b2; q < b3 && !keepIt; ++q) {
            mfint u = IW(q);
            if (u == 0) continue;
            mfint p = POS(u) - numorg;
            if (p <= m1 || p > m1 + m2) keepIt = true;
        }
        for (mfint q = b1; q < b2 && !keepIt; ++q) {
            mfint u = IW(q);
            if (u == 0) continue;
            mfint p = POS(u) - numorg;
            if (p <= m1) p1low = true;
            if (p > m1 + m2) {
                p1high = true;
                if (POS(u) > N) keepIt = true;
            }
        }
        if (p1low && p1high) keepIt = true;
        for (mfint q = b3; q < bend && !keepIt; ++q) {
            mfint u = IW(q);
            if (u == 0) continue;
            mfint p = POS(u) - numorg;
            if (p <= m1 && p1low) keepIt = true;
            if (p > m1 + m2 && (POS(u) > N || p1high)) keepIt = true;
        }
        if (!keepIt) {
            if (indexed) index.leave(k);
            NELL(d) -= 1;
            st.nstkac1 -= realSize(s1, s2, s3);
            st.nstkac2 -= len;
            st.freeRecord(k);
        }
    });
}

// The generated element: its storage and operations, the absorption of the
// waiting elements it covers, and its record stacked for the father.  False
// when the stack runs short (istats(1) = -3).
bool Forecast::stackElement() {
    const mfint c = nfront - numorg;
    const bool nosure = kind == 1 && c <= B;
    if (kind == 1)
        nsc1 = nsc2 = c;
    else
        nsc1 = num1 + num2, nsc2 = num2 + num3;
    if (nsc1 * nsc2 == 0) return true;
    mfint apos3 = apos + numorg * (numorg + 1) / 2 + nfront * numorg;
    mfint cand;
    if (nosure) {
        cand = apos3 + nsc1 * (nsc1 + 1) / 2 + st.nstkac1 + 2;
    } else {
        mfint S = kind == 1 ? nsc1 * (nsc1 + 1) / 2 + 2 : realSize(num1, num2, num3);
        mfint t2 = nsc1 * nsc2 + 1;
        cand = apos3 + numorg * nsc2 + (S > t2 ? S : t2) + st.nstkac1;
    }
    if (cand > rlspa) rlspa = cand;
    if (kind == 1) {
        flopsb += static_cast<double>(c * numorg * (c + 1));
        if (B <= numorg) flopsx += static_cast<double>(blockedExtra(B, numorg, num2));
    } else {
        flopsb += static_cast<double>((num2 + 1 + 2 * num3) * numorg * num2 +
                                      2 * numorg * num1 * (num3 + num2));
        flopsx += static_cast<double>(numorg * num2 * num3 + blockedExtra(B, numorg, num2));
    }
    absorb();
    // Stack the new element for the father.
    const mfint m = c, myFather = FATHER(d);
    if (myFather >= 1 && myFather <= NODES) NELL(myFather) += 1;
    st.nstkac1 += kind == 1 ? nsc1 * (nsc1 + 1) / 2 + 2 : realSize(num1, num2, num3);
    st.nstkac2 += m + 4;
    if (st.nstkac2 + iwpos + (m + 4) + 2 * nfront > intspa)
        intspa = st.nstkac2 + iwpos + (m + 4) + 2 * nfront;
    if (!room(m + 5 + 2 * nfront, m + 5 + 2 * nfront + st.nstkac2)) return false;
    mfint base = st.istk - (m + 4) + 1;
    IW(base) = m + 4;
    IW(base + 1) = kind == 1 ? 0 : num1;
    IW(base + 2) = kind == 1 ? m : num2;
    // with the index, the record's earliest position found in the copy
    mfint f = N + 1;
    for (mfint j = 1; j <= m; ++j) {
        const mfint u = IW(numorg + j);
        IW(base + 2 + j) = u;
        if (indexed && u >= 1 && u <= N && index.ipos(u) < f) f = index.ipos(u);
    }
    IW(base + m + 3) = m + 4;
    st.istk = base - 1;
    if (indexed) index.pushAt(base, d, f);
    return true;
}

// Factor storage of the node.
void Forecast::storage() {
    if (kind == 1) {
        iwpos -= 2;
        apos += numorg * (numorg + 1) / 2 + (nfront - numorg) * numorg;
    } else if (kind == 2) {
        iwpos -= 1;
        apos += (3 * norg1 + 3) * norg1 / 2 + (num1 + 2 * num2 + num3) * norg1;
    } else {
        apos += (norg1 + num1 + num3 + 2 + 2 * num2) * norg1;
    }
    iwpos += nfront + 4;
}

void Forecast::finish(double* rstats) {
    const mfint two = 2 * NE;
    IS(MFA_IS_NODES) = NODES;
    IS(MFA_IS_REAL_SPACE) = rlspa > two ? rlspa : two;
    IS(MFA_IS_INT_SPACE) = intspa > two ? intspa : two;
    IS(MFA_IS_UNELIMINATED) = N - ntotpv;
    IS(MFA_IS_MAX_FRONT) = maxfrt;
    IS(MFA_IS_FACTOR_REALS) = apos - 1;
    IS(MFA_IS_FACTOR_INTS) = iwpos - 5;
    IS(MFA_IS_COMPRESSIONS) += ncmp;
    IS(MFA_IS_TILE) = ntile;
    IS(MFA_IS_OXO) = noxo;
    rstats[0] = flopsb;
    rstats[1] = flopsx;
}

}  // namespace

mfint mfmdSpace(mfint n, mfint liw) { return RecordIndex::space(n, liw); }


// n            order.
// ne           entries kept by the analysis (ne').
// iw [liw]     integer area: iw(liw-ne+1..liw) holds the second index of
//              every kept entry in pivot-position order; the rest is work:
//              the front list at iw(1..), a flag area below the stack top,
//              the stack of element records (length, size of part 1, size of
//              part 2, variables, length) growing down from the entries.
// lrow [n]     entries per pivot position.
// perm, node [n]  pivot order and signed node numbers (mfld).
// nodes        number of nodes.
// nell [nodes] work: stacked elements waiting for each node.
// pos (0..n)   work: front position of each variable, n+1 when not in the
//              front, 0 once eliminated; pos(0) = 0 while records are read.
// father [nodes]  father node (nodes + 1 for a root).
// nblk         block size of the factorization's update (ICNTL(5)).
// istats       out: (5..12) and (13), (14) as documented in mfcore.h's
//              caller; (12) incremented; -3 in (1) with (2) the length of
//              iw this routine needs.
// rstats       out: (1) operations of the elimination, (2) extra
void mfmd(mfint* n, mfint* ne, mfint* iw, mfint* liw, mfint* lrow, mfint* perm, mfint* nodes,
          mfint* nell, mfint* node, mfint* pos, mfint* father, mfint* nblk, mfint* istats,
          double* rstats, mfint* xw) {
    Forecast r(*n, *ne, iw, *liw, lrow, perm, *nodes, nell, node, pos, father, *nblk, istats, xw);
    for (mfint d = 1; d <= r.NODES; ++d) r.NELL(d) = 0;
    for (mfint i = 0; i <= r.N; ++i) r.POS(i) = r.N + 1;
    for (mfint d = 1; d <= r.NODES; ++d) {
        r.d = d;
        if (!r.startNode()) return;
        r.pivots();
        // no entries and no elements: no front
        if (r.nullv == 0 && r.NELL(d) == 0) {
            r.endNode();
            r.npotpv += r.numorg;
            continue;
        }
        if (r.indexed) r.index.gather(r.npotpv + 1, r.npotpv + r.numorg, d);
        r.assemble();
        r.partSizes();
        r.release();
        if (r.nullv != 0) {
            r.eliminationOps();
            if (r.nfront > r.numorg && !r.stackElement()) return;
            r.storage();
        }
        // the elements still waiting go on to the father
        r.endNode();
        const mfint f = r.FATHER(d);
        if (f >= 1 && f <= r.NODES) r.NELL(f) += r.NELL(d);
    }
    r.finish(rstats);
}
