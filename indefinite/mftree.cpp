// mftree.cpp: the assembly tree after the pivot choice: mfld folds 2x2
// pairs into nodes, amalgamates nodes, numbers them in postorder and writes
// the pivot order (the forecasts that replay this tree are in mfforecast.cpp).
#include "mfanalyse.h"
#include "mfview.h"

using mfview::One;

namespace {

mfint absv(mfint x) { return x < 0 ? -x : x; }

// The arrays of mfld, as views, and the roots found by its first step
// (mark(n - nroots + 1 .. n)).
struct Tree {
    const mfint N, nemin;
    One<mfint> FATHER, LROW, NODE, COUNT, NV, LEAF, MARK, PERM;
    mfint nroots = 0;

    Tree(mfint N_, mfint* father, mfint* lrow, mfint* node, mfint* count, mfint* nv, mfint* leaf,
         mfint* mark, mfint* perm, mfint nemin_)
        : N(N_), nemin(nemin_), FATHER(father, N), LROW(lrow, N), NODE(node, N),
          COUNT(count, N), NV(nv, N), LEAF(leaf, N), MARK(mark, N), PERM(perm, N) {}

    void sonLists();
    void amalgamate();
    void relink();
    mfint postorder();
    void fathers(mfint nodes);
};

// 1. Son lists (lrow first son, leaf brother or -father) and 2x2 pairs.
void Tree::sonLists() {
    nroots = 0;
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
}

// 2. Amalgamation in a depth-first walk; the path is perm(level..n).
void Tree::amalgamate() {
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
}

// 3. Relink.  lrow(i) of a merged node i (node -1) first receives the
// principal that closes its node (path halving keeps this linear).
void Tree::relink() {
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
}

// 4. Postorder: perm(1..k) the visited variables, perm(level..n) the
// path; lrow(x) counts the child nodes of x once x has been descended.
// Returns the number of nodes.
mfint Tree::postorder() {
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
    return stage - 1;
}

// 5. Fathers: leaf(d) is the number of sons of node d, which are the
// top leaf(d) nodes on the stack leaf(1..top) when d is reached.
void Tree::fathers(mfint nodes) {
    mfint top = 0;
    for (mfint d = 1; d <= nodes; ++d) {
        mfint ns = LEAF(d);
        FATHER(d) = nodes + 1;
        for (mfint s = 0; s < ns && top > 0; ++s) {
            FATHER(LEAF(top)) = d;
            --top;
        }
        LEAF(++top) = d;
    }
}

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
    Tree t(*n, father, lrow, node, count, nv, leaf, mark, perm, ICNTL[5]);
    t.sonLists();
    t.amalgamate();
    t.relink();
    *nodes = t.postorder();
    t.fathers(*nodes);
}
