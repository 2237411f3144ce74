// mftree.cpp: the assembly tree after the pivot choice.  mfld folds 2x2
// pairs into nodes, amalgamates nodes, numbers them in postorder and writes
// the pivot order; mfmd replays the multifrontal elimination on integers to
// forecast the storage and the operations of the factorization.
#include <algorithm>

#include "mfanalyse.h"
#include "mfview.h"

using mfview::One;
using mfview::Zero;

namespace {
mfint absv(mfint x) { return x < 0 ? -x : x; }
}  // namespace

// n          order.
// father [n] in: tree links from mfhd / mfkd (0 root, -(parent)); out:
//            father(d), d = 1..nodes, the father node (nodes + 1 for a root).
// lrow [n]   work (son heads, counters).
// node [n]   out: node of each variable, negated for the zero-diagonal half
//            of a tile node and for every variable of an oxo node.
// count [n]  in: row count of each pivot block (negated for a pair's second
//            variable); destroyed.
// nv [n]     in: +-size of each pivot block's principal, 0 otherwise;
//            destroyed.
// leaf [n]   work (brother links, son counts, stack).
// mark [n]   out: mark(d) elimination cost of node d; other entries work.
// perm [n]   out: pivot order, the variables of each node consecutive and
//            the nodes in order.
// nodes      out: number of nodes.
// ICNTL      (6) nemin: full nodes with fewer pivots than nemin merge.
//
// Node order: every child node is linked under the principal that closes
// its father node, so that the whole subtree of each child is numbered
// before any variable of the node; within a node the 2x2 partners (and
// their chains) come first, then merged sons, then the node's own chain.
void mfld(mfint* n, mfint* father, mfint* lrow, mfint* node, mfint* count, mfint* nv,
          mfint* leaf, mfint* mark, mfint* perm, mfint* nodes, mfint* ICNTL) {
    const mfint N = *n, nemin = ICNTL[5];
    One<mfint> FATHER(father, N), LROW(lrow, N), NODE(node, N), COUNT(count, N), NV(nv, N),
        LEAF(leaf, N), MARK(mark, N), PERM(perm, N);

    // 1. Son lists (lrow first son, leaf brother or -father) and 2x2 pairs.
    mfint nroots = 0;
    for (mfint v = 1; v <= N; ++v) {
        LROW(v) = 0;
        NODE(v) = 0;
    }
    for (mfint v = 1; v <= N; ++v) {
        mfint f = -FATHER(v);
        if (f < 1 || f > N || f == v) {
            FATHER(v) = 0;
            f = 0;
        }
        LEAF(v) = FATHER(v);
        if (f == 0) {
            nroots += 1;
            MARK(N - nroots + 1) = v;
            continue;
        }
        if (LROW(f) != 0) LEAF(v) = LROW(f);
        LROW(f) = v;
        if (COUNT(v) < 0) {
            NV(f) = 2 * NV(f);
            NV(v) = 0;
            NODE(f) = -COUNT(v);
        }
    }

    // 2. Amalgamation in a depth-first walk; the path is perm(level..n).
    for (mfint t = N - nroots + 1; t <= N; ++t) {
        mfint i = MARK(t), level = N, nst = 0;
        PERM(N) = i;
        bool descend = true;
        for (mfint guard = 0; guard <= 3 * N; ++guard) {
            if (descend) {
                while (LROW(i) > 0 && level > 1) {
                    mfint s = LROW(i);
                    LROW(i) = -s;  // remembered, visited
                    --level;
                    PERM(level) = s;
                    if (NODE(s) != 0) nst += 1;
                    i = s;
                }
            }
            if (level == N) break;
            mfint f = PERM(level + 1), b = NV(i);
            if (b != 0 && NV(f) != 0) {
                bool merge = false, structured = false;
                mfint add = b;
                if (NODE(i) == 0 && NODE(f) == 0) {
                    merge = COUNT(i) - b == COUNT(f) || (nst <= 0 && b < nemin && NV(f) < nemin);
                } else if (NODE(i) > 0 && NODE(f) > 0 && b > 0 && NV(f) > 0) {
                    merge = NODE(i) - b / 2 == NODE(f) && COUNT(i) - b == COUNT(f);
                    structured = true;
                } else if (NODE(i) > 0 && NODE(f) > 0 && b < 0 && NV(f) < 0) {
                    mfint h = (-b) / 2;
                    merge = NODE(i) - h == NODE(f) && COUNT(i) - h == COUNT(f) &&
                            COUNT(i) != NODE(i);
                    add = h;
                    structured = true;
                }
                if (merge) {
                    if (structured) {
                        NODE(f) = NODE(i);
                        nst -= 1;
                    }
                    NV(f) += NV(i);
                    NV(i) = 0;
                    COUNT(f) += add;
                    NODE(i) = -1;
                }
            }
            if (NODE(i) >= 1) nst -= 1;
            mfint nx = LEAF(i);
            if (nx > 0) {
                i = nx;
                PERM(level) = i;
                if (NODE(i) > 0) nst += 1;
                descend = true;
            } else {
                ++level;
                i = PERM(level);
                descend = false;
            }
        }
    }

    // 3. Relink.  lrow(i) of a merged node i (node -1) first receives the
    // principal that closes its node (path halving keeps this linear).
    for (mfint v = 1; v <= N; ++v) LROW(v) = 0;
    for (mfint v = 1; v <= N; ++v) {
        if (NODE(v) != -1 || LROW(v) != 0) continue;
        mfint r = v;
        for (mfint guard = 0; guard <= N && NODE(r) == -1; ++guard) {
            if (LROW(r) > 0) {
                r = LROW(r);  // a closer found before
                break;
            }
            mfint f = -FATHER(r);
            if (f < 1 || f > N) break;
            r = f;
        }
        for (mfint x = v, guard = 0; guard <= N && x != r && NODE(x) == -1 && LROW(x) == 0;
             ++guard) {
            mfint nx = -FATHER(x);
            LROW(x) = r;
            if (nx < 1 || nx > N) break;
            x = nx;
        }
    }
    for (mfint v = 1; v <= N; ++v) {
        if (NV(v) == 0 || FATHER(v) >= 0) continue;
        mfint f = -FATHER(v);
        if (NODE(f) == -1 && LROW(f) > 0) FATHER(v) = -LROW(f);
    }
    for (mfint v = 1; v <= N; ++v) LROW(v) = 0;
    auto link = [&](mfint v) {
        mfint f = -FATHER(v);
        FATHER(v) = LROW(f);
        LROW(f) = v;
    };
    // Linked last, visited first: child nodes, partners, merged sons, chains.
    for (mfint v = 1; v <= N; ++v)
        if (FATHER(v) < 0 && NV(v) == 0 && COUNT(v) >= 0 && NODE(v) != -1) link(v);
    for (mfint v = 1; v <= N; ++v)
        if (FATHER(v) < 0 && NV(v) == 0 && COUNT(v) >= 0 && NODE(v) == -1) link(v);
    for (mfint v = 1; v <= N; ++v)
        if (FATHER(v) < 0 && COUNT(v) < 0) link(v);
    for (mfint v = 1; v <= N; ++v)
        if (FATHER(v) < 0 && NV(v) != 0) link(v);

    // 4. Postorder: perm(1..k) the visited variables, perm(level..n) the
    // path; lrow(x) counts the child nodes of x once x has been descended.
    mfint stage = 1, k = 0;
    for (mfint t = N - nroots + 1; t <= N; ++t) {
        mfint i = MARK(t), level = N;
        PERM(N) = i;
        bool descend = true;
        for (mfint guard = 0; guard <= 3 * N; ++guard) {
            if (descend) {
                while (LROW(i) > 0 && level > k + 1) {
                    mfint s = LROW(i);
                    LROW(i) = 0;
                    --level;
                    PERM(level) = s;
                    i = s;
                }
            }
            mfint c2 = NODE(i), b = NV(i);
            ++k;
            PERM(k) = i;
            NODE(i) = stage;
            if (b != 0) {
                LEAF(stage) = LROW(i);
                mfint m = absv(b);
                if (b < 0) {
                    for (mfint q = k - m + 1; q <= k; ++q)
                        if (q >= 1) NODE(PERM(q)) = -NODE(PERM(q));
                    MARK(stage) = (COUNT(i) - 1) * (c2 - 1);
                } else if (c2 > 0) {
                    for (mfint q = k - m + 1; q <= k - m + m / 2; ++q)
                        if (q >= 1) NODE(PERM(q)) = -NODE(PERM(q));
                    MARK(stage) = (COUNT(i) + c2 - 3) * (c2 - 1);
                } else {
                    MARK(stage) = (COUNT(i) - 1) * (COUNT(i) - 1);
                }
                if (level < N) LROW(PERM(level + 1)) += 1;
                stage += 1;
            }
            if (level == N) break;
            mfint nx = FATHER(i);
            if (nx > 0) {
                i = nx;
                PERM(level) = i;
                descend = true;
            } else {
                ++level;
                i = PERM(level);
                descend = false;
            }
        }
    }
    *nodes = stage - 1;

    // 5. Fathers: leaf(d) is the number of sons of node d, which are the
    // top leaf(d) nodes on the stack leaf(1..top) when d is reached.
    mfint top = 0;
    for (mfint d = 1; d <= *nodes; ++d) {
        mfint ns = LEAF(d);
        FATHER(d) = *nodes + 1;
        for (mfint s = 0; s < ns && top > 0; ++s) {
            FATHER(LEAF(top)) = d;
            --top;
        }
        LEAF(++top) = d;
    }
}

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

// Symbolic replay state of mfmd on its integer area iw(1..liw).
struct Replay {
    One<mfint> iw;
    mfint liw;
    mfint istk, ptrirn, iinput = 0;
    mfint nstkac1, nstkac2;

    Replay(mfint* p, mfint length, mfint ne) : iw(p, length), liw(length) {
        istk = length - ne;
        ptrirn = length - ne + 1;
        nstkac1 = nstkac2 = ne;
    }
    // Highest word of the element stack.
    mfint stackTop() const { return ptrirn - iinput - 1; }

    // Frees the record at k: popped when lowest (with a hole just above),
    // otherwise turned into a hole merged with its free neighbours.
    void freeRecord(mfint k) {
        mfint len = iw(k), top = stackTop();
        if (k == istk + 1) {
            istk += len;
            if (istk + 1 <= top && iw(istk + 1) < 0) istk += -iw(istk + 1);
            return;
        }
        mfint start = k, l = len;
        if (k + len <= top && iw(k + len) < 0) l += -iw(k + len);
        if (k - 1 > istk && iw(k - 1) < 0) {
            mfint hl = -iw(k - 1);
            start -= hl;
            l += hl;
        }
        iw(start) = -l;
        iw(start + l - 1) = -l;
    }
};

// Index of the records on mfmd's element stack, for the optional
// workspace: first(k), the earliest pivot position among the variables of
// the record at k, buckets of records by first, and the node that created
// each.  A node d then reads only the records that hold one of its pivots
// (first within d's positions) and, for absorption, those whose earliest
// variable lies in its front: any other waiting record has a variable
// outside the front and stays.  Records stand in the stack in creation
// order (newest lowest), which compaction keeps.
struct RecordIndex {
    mfint n = 0, nodes = 0, nlist = 0;
    One<mfint> first{nullptr}, bnext{nullptr}, bprev{nullptr}, creator{nullptr}, list{nullptr};
    One<mfint> bhead{nullptr}, ipos{nullptr}, fd{nullptr};

    // Words for order n and stack area liw.
    static mfint space(mfint n, mfint liw) { return 5 * liw + 3 * n + 2; }

    RecordIndex(mfint* xw, mfint liw, mfint n_, mfint nodes_, const One<mfint>& perm,
                const One<mfint>& father)
        : n(n_), nodes(nodes_) {
        if (xw == nullptr) return;
        first = One<mfint>(xw, liw);
        bnext = One<mfint>(xw + liw, liw);
        bprev = One<mfint>(xw + 2 * liw, liw);
        creator = One<mfint>(xw + 3 * liw, liw);
        list = One<mfint>(xw + 4 * liw, liw);
        bhead = One<mfint>(xw + 5 * liw, n + 1);
        ipos = One<mfint>(xw + 5 * liw + n + 1, n);
        fd = One<mfint>(xw + 5 * liw + 2 * n + 1, n + 1);
        for (mfint v = 1; v <= n + 1; ++v) bhead(v) = 0;
        for (mfint k = 1; k <= n; ++k) ipos(perm(k)) = k;
        // first node of each subtree (children are numbered before fathers)
        for (mfint d = 1; d <= nodes; ++d) fd(d) = d;
        for (mfint d = 1; d <= nodes; ++d) {
            mfint f = father(d);
            if (f >= 1 && f <= nodes && fd(d) < fd(f)) fd(f) = fd(d);
        }
    }
    mfint earliest(const One<mfint>& iw, mfint k) const {
        mfint len = iw(k), f = n + 1;
        for (mfint q = k + 3; q < k + len - 1; ++q) {
            mfint u = iw(q);
            if (u >= 1 && u <= n && ipos(u) < f) f = ipos(u);
        }
        return f;
    }
    void enter(const One<mfint>& iw, mfint k) {
        mfint f = earliest(iw, k);
        first(k) = f;
        if (f > n) return;
        mfint h = bhead(f);
        bnext(k) = h;
        bprev(k) = 0;
        if (h != 0) bprev(h) = k;
        bhead(f) = k;
    }
    void leave(mfint k) {
        mfint f = first(k);
        if (f > n) return;
        mfint nx = bnext(k), pv = bprev(k);
        if (pv == 0)
            bhead(f) = nx;
        else
            bnext(pv) = nx;
        if (nx != 0) bprev(nx) = pv;
    }
    void push(const One<mfint>& iw, mfint k, mfint d) {
        creator(k) = d;
        enter(iw, k);
    }
    // Record k waits for node d.
    bool waiting(mfint k, mfint d) const { return creator(k) >= fd(d) && creator(k) < d; }
    // list(1..nlist) := the records of buckets lo..hi waiting for d.
    void gather(mfint lo, mfint hi, mfint d) {
        nlist = 0;
        for (mfint f = lo; f <= hi; ++f)
            for (mfint k = bhead(f); k != 0; k = bnext(k))
                if (waiting(k, d)) list(++nlist) = k;
    }
    // Adds the records whose earliest variable is u and that wait for d.
    void gatherVariable(mfint u, mfint d) {
        for (mfint k = bhead(ipos(u)); k != 0; k = bnext(k))
            if (waiting(k, d)) list(++nlist) = k;
    }
    // Sorts list(1..nlist) by stack position and drops repeats.
    void order() {
        std::sort(list.p, list.p + nlist);
        nlist = static_cast<mfint>(std::unique(list.p, list.p + nlist) - list.p);
    }
    // Compaction moves the records: their creators are kept in stack order
    // in list, then the index is rebuilt at the new places.
    template <class Walk>
    void beforeMove(Walk walk) {
        nlist = 0;
        walk([&](mfint k) { list(++nlist) = creator(k); });
    }
    template <class Walk>
    void afterMove(const One<mfint>& iw, Walk walk) {
        for (mfint v = 1; v <= n + 1; ++v) bhead(v) = 0;
        mfint t = 0;
        walk([&](mfint k) { push(iw, k, list(++t)); });
        nlist = 0;
    }
};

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
//              operations of the blocked update.
void mfmd(mfint* n, mfint* ne, mfint* iw, mfint* liw, mfint* lrow, mfint* perm, mfint* nodes,
          mfint* nell, mfint* node, mfint* pos, mfint* father, mfint* nblk, mfint* istats,
          double* rstats, mfint* xw) {
    const mfint N = *n, NE = *ne, NODES = *nodes, B = *nblk;
    One<mfint> LROW(lrow, N), PERM(perm, N), NODE(node, N), NELL(nell, NODES),
        FATHER(father, NODES), IS(istats, 24);
    Zero<mfint> POS(pos, N + 1);
    Replay st(iw, *liw, NE);
    One<mfint>& IW = st.iw;
    RecordIndex index(xw, *liw, N, NODES, PERM, FATHER);
    const bool indexed = xw != nullptr;
    // Visits the records of the stack in stack order: the first `count`
    // (or all) from the bottom, body(k) for each.
    auto walk = [&](mfint count, auto&& body) {
        mfint k = st.istk + 1, seen = 0;
        const mfint top = st.stackTop();
        while (seen < count && k <= top) {
            if (IW(k) < 0) {
                k += -IW(k);
                continue;
            }
            mfint len = IW(k);
            if (len < 4) break;
            ++seen;
            body(k);
            k += len;
        }
    };
    // The waiting records of d, all of them or those the index names.
    auto visit = [&](mfint waiting, auto&& body) {
        if (!indexed) {
            walk(waiting, body);
            return;
        }
        for (mfint t = 1; t <= index.nlist; ++t) body(index.list(t));
    };

    for (mfint d = 1; d <= NODES; ++d) NELL(d) = 0;
    for (mfint i = 0; i <= N; ++i) POS(i) = N + 1;
    mfint rlspa = NE, intspa = NE, apos = 1, iwpos = 8, maxfrt = 0, ntotpv = 0, npotpv = 0;
    mfint ntile = 0, noxo = 0, ncmp = 0;
    double flopsb = 0, flopsx = 0;
    auto compact = [&]() {
        auto all = [&](auto&& body) { walk(st.liw, body); };
        if (indexed) index.beforeMove(all);
        mfpd(iw, &st.istk, &st.ptrirn, &st.iinput, &ncmp);
        if (indexed) index.afterMove(IW, all);
    };

    for (mfint d = 1; d <= NODES; ++d) {
        // 1. Room for the front list and its flags.
        const mfint nfree = N - ntotpv;
        if (iwpos + 2 * nfree + st.nstkac2 > intspa) intspa = iwpos + 2 * nfree + st.nstkac2;
        if (st.istk < 2 * nfree + 1) {
            compact();
            if (st.istk < 2 * nfree + 1) {
                IS(1) = -3;
                IS(2) = 2 * nfree + st.nstkac2 + 1;
                IS(12) += ncmp;
                return;
            }
        }
        const mfint fl = st.istk - nfree;  // flag(j) = iw(fl + j), j = 1..nfree
        auto FLAG = [&](mfint j) -> mfint& { return IW(fl + j); };

        // 2. The node's pivots.
        mfint numorg = 0, nullv = 0;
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
        auto endNode = [&](mfint nfront) {
            for (mfint j = 1; j <= nfront; ++j) POS(IW(j)) = j <= numorg ? 0 : N + 1;
        };
        // 3. No entries and no elements: no front.
        if (nullv == 0 && NELL(d) == 0) {
            endNode(numorg);
            npotpv += numorg;
            continue;
        }
        // 4. Kind of node.
        mfint kind = 1;
        if (numorg > 1 && NODE(PERM(npotpv + numorg / 2)) < 0)
            kind = NODE(PERM(npotpv + numorg)) >= 0 ? 2 : 3;
        const mfint norg1 = kind == 1 ? numorg : numorg / 2;
        if (indexed) index.gather(npotpv + 1, npotpv + numorg, d);

        // 5. Assembly of the front, one pass per half of a structured node.
        mfint nfront = numorg, rstkac = 0, num1 = 0, num2 = 0, npass1 = 0;
        const mfint myFather = FATHER(d);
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

        // 6. Sizes of the front's parts.
        mfint num3 = 0;
        if (nullv != 0) {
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

        // 7. Release the elements consumed here.
        npotpv += numorg;
        {
            // Clears the node's pivots from record k; true when it stays.
            auto release = [&](mfint k) {
                mfint len = IW(k);
                mfint s1 = IW(k + 1), s2 = IW(k + 2), m = len - 4, s3 = m - s1 - s2;
                mfint b1 = k + 3, b3 = b1 + s1 + s2, bend = k + 3 + m;
                bool left12 = false;
                for (mfint q = b1; q < b3; ++q) {
                    mfint u = IW(q);
                    if (u >= 1 && u <= N && POS(u) >= 1 && POS(u) <= numorg) IW(q) = 0;
                    if (IW(q) != 0) left12 = true;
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
                    if (u >= 1 && u <= N && POS(u) >= 1 && POS(u) <= numorg) IW(q) = 0;
                }
                if (indexed) index.enter(IW, k);
                return true;
            };
            if (!indexed) {
                walk(NELL(d), release);
            } else {
                // a record without the node's pivots loses nothing, and a
                // waiting record always keeps a variable in parts 1-2
                mfint kept = 0;
                for (mfint t = 1; t <= index.nlist; ++t)
                    if (release(index.list(t))) index.list(++kept) = index.list(t);
                index.nlist = kept;
            }
            st.nstkac1 -= rstkac;
        }

        // 8. Forecast of the node's elimination and its generated element.
        if (nullv != 0) {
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
            const bool nosure = kind == 1 && c <= B;
            if (nfront > numorg) {
                mfint nsc1, nsc2;
                if (kind == 1)
                    nsc1 = nsc2 = c;
                else
                    nsc1 = num1 + num2, nsc2 = num2 + num3;
                if (nsc1 * nsc2 != 0) {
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
                        flopsx += static_cast<double>(numorg * num2 * num3 +
                                                      blockedExtra(B, numorg, num2));
                    }
                    // Absorb the waiting elements that fit inside the new one.
                    const mfint m1 = kind == 1 ? 0 : num1, m2 = kind == 1 ? c : num2;
                    if (indexed) {
                        // a record with a variable outside the front stays;
                        // the others have their earliest variable in it
                        for (mfint j = numorg + 1; j <= nfront; ++j) index.gatherVariable(IW(j), d);
                        index.order();
                    }
                    {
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
                    // Stack the new element for the father.
                    const mfint m = c;
                    if (myFather >= 1 && myFather <= NODES) NELL(myFather) += 1;
                    st.nstkac1 += kind == 1 ? nsc1 * (nsc1 + 1) / 2 + 2 : realSize(num1, num2, num3);
                    st.nstkac2 += m + 4;
                    if (st.nstkac2 + iwpos + (m + 4) + 2 * nfront > intspa)
                        intspa = st.nstkac2 + iwpos + (m + 4) + 2 * nfront;
                    if (st.istk < m + 5 + 2 * nfront) {
                        compact();
                        if (st.istk < m + 5 + 2 * nfront) {
                            IS(1) = -3;
                            IS(2) = m + 5 + 2 * nfront + st.nstkac2;
                            IS(12) += ncmp;
                            return;
                        }
                    }
                    mfint base = st.istk - (m + 4) + 1;
                    IW(base) = m + 4;
                    IW(base + 1) = kind == 1 ? 0 : num1;
                    IW(base + 2) = kind == 1 ? m : num2;
                    for (mfint j = 1; j <= m; ++j) IW(base + 2 + j) = IW(numorg + j);
                    IW(base + m + 3) = m + 4;
                    st.istk = base - 1;
                    if (indexed) index.push(IW, base, d);
                }
            }
            // Factor storage of the node.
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
        // The front's variables leave it; the elements still waiting go on
        // to the father.
        endNode(nfront);
        if (myFather >= 1 && myFather <= NODES) NELL(myFather) += NELL(d);
    }

    const mfint two = 2 * NE;
    IS(5) = NODES;
    IS(6) = rlspa > two ? rlspa : two;
    IS(7) = intspa > two ? intspa : two;
    IS(8) = N - ntotpv;
    IS(9) = maxfrt;
    IS(10) = apos - 1;
    IS(11) = iwpos - 5;
    IS(12) += ncmp;
    IS(13) = ntile;
    IS(14) = noxo;
    rstats[0] = flopsb;
    rstats[1] = flopsx;
}
