// mffront.cpp: front assembly of the frontal kernel (assemble): node and
// delayed variables, the other rows, input entries, the stacked records of the
// children, symmetry of the fully summed block.
#include "mfkernel.h"

#include <algorithm>
#include <cstring>

namespace mfkern {
namespace {

// The front's index list: the node's own variables (positions 1..numorg,
// its kind), the delayed variables of its records (fully summed up to
// nass), the other variables of its input entries and of the generated
// elements (up to ncol), then the other rows of the delayed-pivot records.
void frontVariables(Kern& s, mfint nrec) {
    const mfint n = s.n;
    // Node variables.
    s.numorg = 0;
    s.nfront = 0;
    while (s.npotpv + s.numorg < n) {
        mfint j = s.perm[s.npotpv + s.numorg];
        if (std::abs(s.node[j - 1]) > s.iass) break;
        s.numorg += 1;
        s.nfront += 1;
        s.L(s.nfront) = j;
        s.fpos[j] = s.nfront;
    }
    // The next nodes' variables are read at scattered places of node: the
    // next few are fetched ahead while this node is factorized.
    for (mfint q = s.npotpv + s.numorg + 1; q < std::min(n, s.npotpv + s.numorg + 9); ++q)
        __builtin_prefetch(s.node.at(s.perm[q] - 1));
    s.kind = 1;
    s.numpvt = 0;
    if (s.numorg > 1 && s.numorg % 2 == 0 && s.node[s.perm[s.npotpv + s.numorg / 2 - 1] - 1] < 0) {
        s.numpvt = s.numorg / 2;
        s.kind = s.node[s.perm[s.npotpv + s.numorg - 1] - 1] < 0 ? 3 : 2;
    }

    // Delayed variables become further fully summed variables.
    {
        forEachRecord(s, nrec, [&](mfint ipos, mfint) {
            if (s.IW(ipos + 1) == -1) {
                mfint nv = s.IW(ipos + 2);
                for (mfint t = 1; t <= nv; ++t) addToFront(s, s.IW(ipos + 2 + t));
            }
        });
    }
    s.nass = s.nfront;

    // Other rows: input entries, generated elements, then (beyond ncol) the
    // other rows of the delayed-pivot records.
    {
        mfint ptr = s.ptrirn;
        for (mfint k = 1; k <= s.numorg; ++k) {
            mfint cnt = s.lrow[s.npotpv + k - 1];
            for (mfint t = 0; t < cnt; ++t) addToFront(s, s.IW(ptr + t));
            ptr += cnt;
        }
        forEachRecord(s, nrec, [&](mfint ipos, mfint) {
            if (s.IW(ipos + 1) != -1) {
                mfint n1 = s.IW(ipos + 1), n2 = s.IW(ipos + 2), m = s.IW(ipos) - 4;
                mfint b = ipos + 2;  // index t at IW(b + t)
                bool fs1 = false, fs2 = false, fs3 = false;
                for (mfint t = 1; t <= m; ++t) {
                    if (!fullySummed(s, s.IW(b + t))) continue;
                    if (t <= n1) fs1 = true;
                    else if (t <= n1 + n2) fs2 = true;
                    else fs3 = true;
                }
                mfint from = 0, to = -1;  // index range to take
                if (fs2 || (fs3 && fs1)) { from = 1; to = m; }
                else if (fs3) { from = 1; to = n1 + n2; }
                else if (fs1) { from = n1 + 1; to = m; }
                for (mfint t = from; t <= to; ++t) addToFront(s, s.IW(b + t));
            }
        });
        s.ncol = s.nfront;
        forEachRecord(s, nrec, [&](mfint ipos, mfint) {
            if (s.IW(ipos + 1) == -1) {
                mfint nv = s.IW(ipos + 2), m = s.IW(ipos) - 4;
                for (mfint t = nv + 1; t <= m; ++t) addToFront(s, s.IW(ipos + 2 + t));
            }
        });
    }
    s.maxfrt = std::max(s.maxfrt, s.nfront);
}

// Input entries of the node's variables, added into the front and consumed.
void assembleInputs(Kern& s) {
    const mfint n = s.n;
    mfint used = 0;
    for (mfint k = 1; k <= s.numorg; ++k) {
        mfint j = s.perm[s.npotpv + k - 1];
        mfint c = s.fpos[j];
        mfint cnt = s.lrow[s.npotpv + k - 1];
        for (mfint t = 0; t < cnt; ++t) {
            mfint v = s.IW(s.ptrirn);
            double val = s.A(s.ptra);
            if (v >= 1 && v <= n && s.fpos[v] <= s.nfront) s.F(s.fpos[v], c) += val;
            s.ptrirn += 1;
            s.ptra += 1;
        }
        used += cnt;
    }
    s.iinput += used;
    s.ainput += used;
    s.nstkac1 -= used;
    s.nstkac2 -= used;
    s.npotpv += s.numorg;
}

// Copies the nv columns of a delayed-pivot record (m rows, column l holding
// rows l..m at src + (l-1)*m) into the front, idx[i-1] the front position
// of row i.  Rows at consecutive front positions (the record's variables
// usually are) go as runs; when the runs are few and long enough to pay
// for their set-up (at most kRunCap, eight rows a run on average), else
// element by element.
void copyDelayed(Kern& s, const double* src, const mfint* idx, mfint m, mfint nv) {
    constexpr mfint kRunCap = 64;
    mfint rs[kRunCap + 1];  // run q: idx[rs[q] .. rs[q+1]-1] consecutive
    mfint nr = 0;
    for (mfint i = 0; i < m; ++i) {
        if (i > 0 && idx[i] == idx[i - 1] + 1) continue;
        if (nr == kRunCap) {
            nr = -1;
            break;
        }
        rs[nr++] = i;
    }
    if (nr > 0 && 8 * nr > m) nr = -1;
    if (nr >= 0) rs[nr] = m;
    for (mfint l = 1; l <= nv; ++l) {
        double* dst = s.col(idx[l - 1]) - 1;  // dst[p], front row p
        const double* v = src + (l - 1) * m;
        if (nr < 0) {
            for (mfint i = l - 1; i < m; ++i) dst[idx[i]] = v[i];
            continue;
        }
        for (mfint q = 0; q < nr; ++q) {
            if (rs[q + 1] <= l - 1) continue;
            const mfint i0 = std::max(rs[q], l - 1), len = rs[q + 1] - i0;
            double* d = dst + idx[i0];
            if (len >= 16) {
                std::memcpy(d, v + i0, static_cast<std::size_t>(len) * sizeof(double));
            } else {
                for (mfint k = 0; k < len; ++k) d[k] = v[i0 + k];
            }
        }
    }
}

// Adds the rows of a generated element (integer record at ipos, reals from
// data) whose variables are fully summed here into their front columns; the
// entries whose partner is not in the front (or was taken already) go to the
// spare real trash, in the same order as always.  Each taken row's index is
// set to 0.  True when every row is taken.  The record's indices are
// replaced for the additions by their front positions (p > 0), by -v for a
// variable v outside the front and 0 for a cancelled one, each looked up
// once, and put back afterwards.
bool addGenerated(Kern& s, mfint ipos, mfint data, mfint trash) {
    const mfint m = s.IW(ipos) - 4;
    const mfint n1 = s.IW(ipos + 1), n2 = s.IW(ipos + 2);
    const mfint s23 = m - n1, nass = s.nass;
    mfint* pos = &s.IW(ipos + 3);  // pos[t-1], row t = 1..m
    // Without a fully summed row nothing is added: the record is released
    // when all its rows have been taken.
    {
        bool taken = true;
        mfint t = 0;
        for (; t < m; ++t) {
            const mfint v = pos[t];
            if (v == 0) continue;
            taken = false;
            if (s.fpos[v] <= nass) break;
        }
        if (t == m) return taken;
    }
    for (mfint t = 0; t < m; ++t) {
        const mfint v = pos[t];
        pos[t] = v == 0 ? 0 : (s.fpos[v] <= s.nfront ? s.fpos[v] : -v);
    }
    mfint* p3 = pos + n1;                       // p3[w-1]: row n1 + w
    const double* rect = &s.A(data);            // rect[(u-1)*s23 + (w-1)]
    const double* tri = rect + n1 * s23;        // column k of the triangle from its diagonal
    auto colOff = [s23](mfint k) { return (k - 1) * s23 - (k - 1) * (k - 2) / 2; };
    double tr = s.A(trash);  // kept in a register; the same additions in the same order
    auto add = [&tr](double* dst, mfint p, double x) {
        if (p > 0) dst[p] += x;
        else tr += x;
    };
    // Front column of row p when it is fully summed here, else nullptr.
    auto target = [&s, nass](mfint p) -> double* { return p >= 1 && p <= nass ? s.col(p) - 1 : nullptr; };
    mfint left = 0;
    for (mfint u = 1; u <= n1; ++u) {
        const mfint p = pos[u - 1];
        if (p == 0) continue;
        double* dst = target(p);
        if (!dst) { left += 1; continue; }
        const double* x = rect + (u - 1) * s23;
        for (mfint w = 0; w < s23; ++w) add(dst, p3[w], x[w]);
        pos[u - 1] = 0;
    }
    for (mfint k = 1; k <= n2; ++k) {
        const mfint p = p3[k - 1];
        if (p == 0) continue;
        double* dst = target(p);
        if (!dst) { left += 1; continue; }
        for (mfint u = 1; u <= n1; ++u) add(dst, pos[u - 1], rect[(u - 1) * s23 + (k - 1)]);
        mfint off = k - 1;  // entry (k, k2) of the triangle, k2 = 1, 2, ...
        for (mfint k2 = 1; k2 < k; ++k2) {
            add(dst, p3[k2 - 1], tri[off]);
            off += s23 - k2;
        }
        const double* x = tri + colOff(k) - (k - 1);  // x[rr-1], rr = k..s23
        for (mfint rr = k; rr <= s23; ++rr) add(dst, p3[rr - 1], x[rr - 1]);
        p3[k - 1] = 0;
    }
    if (left > 0) {
        for (mfint rr = n2 + 1; rr <= s23; ++rr) {
            const mfint p = p3[rr - 1];
            if (p == 0) continue;
            double* dst = target(p);
            if (!dst) { left += 1; continue; }
            for (mfint u = 1; u <= n1; ++u) add(dst, pos[u - 1], rect[(u - 1) * s23 + (rr - 1)]);
            for (mfint k = 1; k <= n2; ++k) add(dst, p3[k - 1], tri[colOff(k) + (rr - k)]);
            p3[rr - 1] = 0;
        }
    }
    s.A(trash) = tr;
    for (mfint t = 0; t < m; ++t) pos[t] = pos[t] > 0 ? s.var(pos[t]) : -pos[t];
    return left == 0;
}

// The node's stacked records: a delayed-pivot record assigns its columns,
// a generated element adds the rows whose variables are fully summed here;
// records with every row assembled are freed.  trash: the real after the
// front that takes values whose partner has left.
void assembleRecords(Kern& s, mfint nrec, mfint trash) {
    const mfint n = s.n;
    auto slot = [&](mfint c, mfint partner) -> double& {
        if (partner == 0 || s.fpos[partner] > s.nfront) return s.A(trash);
        return s.F(s.fpos[partner], c);
    };
    forEachRecord(s, nrec, [&](mfint ipos, mfint jpos) {
        const mfint liell = s.IW(ipos);
        const mfint m = liell - 4;
        const mfint b = ipos + 2;
        const mfint data = jpos + 1;
        bool release = true;
        if (s.IW(ipos + 1) == -1) {
            // Delayed pivots: assign the stored columns.  Every row of
            // the record was put in the front above, so its indices are
            // replaced by their front positions for the copy (each
            // looked up once) and put back afterwards.
            const mfint nv = s.IW(ipos + 2);
            mfint* idx = &s.IW(b + 1);  // idx[i-1], row i = 1..m
            bool inFront = true;
            for (mfint i = 0; i < m && inFront; ++i)
                inFront = idx[i] >= 1 && idx[i] <= n && s.fpos[idx[i]] <= s.nfront;
            if (inFront) {
                for (mfint i = 0; i < m; ++i) idx[i] = s.fpos[idx[i]];
                copyDelayed(s, &s.A(data), idx, m, nv);
                for (mfint i = 0; i < m; ++i) idx[i] = s.var(idx[i]);
            } else {
                for (mfint l = 1; l <= nv; ++l) {
                    mfint c = s.fpos[s.IW(b + l)];
                    for (mfint i = l; i <= m; ++i)
                        slot(c, s.IW(b + i)) = s.A(data + (l - 1) * m + (i - 1));
                }
            }
        } else {
            release = addGenerated(s, ipos, data, trash);
        }
        if (release) {
            freeIntRecord(s, ipos);
            freeRealRecord(s, jpos, true);
            s.elcount[s.iass - 1] -= 1;
        }
    });
}

// Symmetry of the fully summed block: the node's own variables' entries
// summed over both slots, the delayed columns' rows copied from the
// node's columns.
void symmetrize(Kern& s) {
    for (mfint c = 1; c <= s.numorg; ++c) {
        for (mfint r = c + 1; r <= s.numorg; ++r) {
            double v = s.F(r, c) + s.F(c, r);
            s.F(r, c) = v;
            s.F(c, r) = v;
        }
        for (mfint r = s.numorg + 1; r <= s.nass; ++r) s.F(r, c) = s.F(c, r);
    }
}

}  // namespace

// Builds and assembles the front of node iass.  False on a space shortage
// that ends the call (a continuable kernel then starts the node again).
bool assemble(Kern& s) {
    const mfint n = s.n;
    // Integer room for the index list and the node's descriptors.
    s.intspa = std::max(s.intspa, s.iwpos + 2 * (n - s.ntotpv) + s.nstkac2);
    if (!intRoom(s, s.iwpos + 2 * (n - s.ntotpv))) return false;
    const mfint nrec = s.elcount[s.iass - 1];
    frontVariables(s, nrec);

    // Real room for the front (with room for the block's triangle below it).
    s.apos = s.sizing ? 1 : s.aposbb + s.nass * (s.nass + 1) / 2;
    const mfint flen = s.nfront * s.nass;
    s.rlspa = std::max(s.rlspa, mffIs(s.istats, MFF_IS_LENGTH) + s.apos + s.nstkac1 + flen);
    if (s.astk < flen + s.apos) {
        mfsd(s.a, &s.astk, &s.ptra, &s.ainput, &s.ncmpbr);
        if (s.astk < flen + s.apos && s.resumable) {
            // Nothing of the node has been changed yet: it starts again
            // once a is larger.
            for (mfint pos = 1; pos <= s.nfront; ++pos) s.fpos[s.var(pos)] = s.n + 1;
            return realShort(s, flen + s.apos);
        }
        if (s.astk < flen + s.apos) {
            enterSizing(s, 0);
            if (s.astk < flen + s.apos) {
                mffIs(s.istats, MFF_IS_LENGTH) = s.rlspa;
                return false;
            }
        }
    }
    for (mfint i = s.apos; i <= s.apos + flen; ++i) s.A(i) = 0.0;
    const mfint trash = s.apos + flen;
    assembleInputs(s);
    assembleRecords(s, nrec, trash);
    symmetrize(s);
    return true;
}

}  // namespace mfkern
