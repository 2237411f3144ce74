// mfpivotelem.cpp: the new element of a pivot step of mfhd: the variables of
// the pivot rows gathered into it (children attached, covered elements
// killed), its three parts, the absorption of the elements it covers, and
// its list stored in the graph area.
#include <algorithm>

#include "mfpivot.h"

namespace mfpivot {

// Makes the tree of element e a child of me, shortening the lrow path.
void Pivot::attach(mfint e, mfint m) {
    mfint x = e;
    for (mfint guard = 0; guard <= n; ++guard) {
        if (x == m) return;
        if (father(x) == 0) {
            father(x) = -m;
            lrow(x) = -m;
            return;
        }
        mfint nx = -lrow(x);
        lrow(x) = -m;
        if (nx < 1 || nx > n) return;
        x = nx;
    }
}

// Stable partition of perm(lo..hi-1): variables with mark 2 first.
// In place by rotations (no scratch), O(k log k); returns the split.
mfint Pivot::stablePartition(mfint lo, mfint hi) {
    if (hi - lo <= 0) return lo;
    if (hi - lo == 1) return mark(perm(lo)) == 2 ? lo + 1 : lo;
    mfint mid = lo + (hi - lo) / 2;
    mfint a = stablePartition(lo, mid), b = stablePartition(mid, hi);
    std::rotate(perm.p + (a - 1), perm.p + (mid - 1), perm.p + (b - 1));
    return a + (b - mid);
}

// Gathers the variables of the pivot rows into perm(1..nsvars): the second
// row of a 2x2 pivot first (loop 2), then the first (loop 1); elements met
// become children of me, and die in loop 1 when the pivot covers them.
void Pivot::buildElement() {
    nsvars = ir = l2count = l2contr = 0;
    for (mfint loop = (kind == 1 ? 1 : 2); loop >= 1; --loop) {
        nsc[1] = nsvars;
        nr[1] = ir;
        if (loop == 1) {
            l2count = nsvars;
            l2contr = ir;
        }
        mfint rv = loop == 1 ? row1 : row2;
        if (rv != pivt) remove(rv, count(rv));
        auto process = [&](mfint v) {
            if (mark(v) <= loop) return;
            if (mark(v) == 2) {
                nvc += absv(nv(v));
                nsc[2] += 1;
                mark(v) = 0;
            } else {
                ir += absv(nv(v));
                mark(v) = loop;
                nsvars += 1;
                perm(nsvars) = v;
                remove(v, count(v));
            }
            count(v) -= nvpiv;
            changed(v);
        };
        mfint h = ipe(rv), len = h > 0 ? iw(h) : 0;
        bool vars = false;
        for (mfint k = h + 1; k <= h + len; ++k) {
            mfint x = iw(k);
            if (!vars) {
                if (isRef(x)) {
                    mfint e, part, lo, hi;
                    decodeRef(x, e, part);
                    if (mark(e) == -1) continue;
                    attach(e, me);
                    covered(e, part, lo, hi);
                    bool hasp2 = false;
                    for (mfint t = lo; t <= hi; ++t) {
                        mfint v = iw(t);
                        if (v == piv2) hasp2 = true;
                        process(v);
                    }
                    if (loop == 1 && ((kind == 1 && part == 0) || (kind != 1 && hasp2))) {
                        died(e);
                        mark(e) = -1;
                    }
                    continue;
                }
                if (mark(x) == -1) continue;
                vars = true;
            }
            process(x);
        }
    }
    father(me) = 0;
    lrow(me) = 0;
}

// Sizes of the new element's parts and their count contributions nr.
void Pivot::setParts() {
    if (kind == 1) {
        nsc[1] = 0;
        nsc[2] = nsvars;
        nsc[3] = 0;
        nr[1] = ir;
        nr[3] = 0;
        return;
    }
    father(piv2) = lrow(piv2) = -me;
    count(piv2) = -count(piv2);
    if (kind == 2) {
        nsc[3] = nsvars - l2count;
        nr[3] = ir - l2contr;
        nsc[2] = l2count;
        nr[2] = l2contr;
        nsc[1] = 0;
        nr[1] = ir;
    } else {
        nsc[3] = nsvars - l2count;
        nr[3] = ir - l2contr + nvc;
        nsc[1] = l2count - nsc[2];
        nr[2] = l2contr;
        nr[1] = ir;
        // stable: variables met only in the second row (mark 2) first
        stablePartition(1, l2count + 1);
    }
}

// True when element e lies inside the new element (by the marks of its
// variables: 0, 1, 2 in the new element, -1 eliminated).
template <bool Witness>
inline bool Pivot::absorbed(mfint e, std::int32_t* witness) const {
    // A variable of e outside the new element (mark > 2) decides the test
    // in every kind; the one found last time is looked at first.
    if (Witness && witness[e] > 0 && mark(witness[e]) > 2) return false;
    mfint eh = ipe(e);
    mfint tot = iw(eh) - 2, s1 = iw(eh + 1), s3 = iw(eh + 2);
    mfint s2 = tot - s1 - s3;
    mfint b1 = eh + 3, b2 = b1 + s1, b3 = b2 + s2, bend = eh + 3 + tot;
    auto outside = [&](mfint q) {
        if (Witness) witness[e] = static_cast<std::int32_t>(iw(q));
        return false;
    };
    if (kind == 1) {
        for (mfint q = b1; q < bend; ++q)
            if (mark(iw(q)) > 2) return outside(q);
        return true;
    }
    if (kind == 2) {
        for (mfint q = b2; q < b3; ++q) {
            mfint m = mark(iw(q));
            if (m > 2) return outside(q);
            if (m == 1) return false;
        }
        bool p3pos = false;
        for (mfint q = b3; q < bend; ++q) {
            mfint m = mark(iw(q));
            if (m > 2) return outside(q);
            if (m == 1 || m == 2) p3pos = true;
        }
        for (mfint q = b1; q < b2; ++q) {
            mfint m = mark(iw(q));
            if (m > 2) return outside(q);
            if (p3pos && m > 0) return false;
        }
        return true;
    }
    for (mfint q = b2; q < b3; ++q) {
        mfint m = mark(iw(q));
        if (m > 2) return outside(q);
        if (m > 0) return false;
    }
    mfint f = 0;
    for (mfint q = b3; q < bend; ++q) {
        mfint m = mark(iw(q));
        if (m > 2) return outside(q);
        if (m > 0) {
            if (f == 0)
                f = m;
            else if (m != f)
                return false;
        }
    }
    mfint g = f ? 3 - f : 0;
    for (mfint q = b1; q < b2; ++q) {
        mfint m = mark(iw(q));
        if (m > 2) return outside(q);
        if (m > 0) {
            if (g == 0)
                g = m;
            else if (m != g)
                return false;
        }
    }
    return true;
}

// Kills the elements at the front of the new element's variables' lists
// that lie inside the new element.
void Pivot::absorb() {
    tick();
    for (mfint t = 1; t <= nsvars; ++t) {
        mfint v = perm(t);
        mfint h = ipe(v), len = h > 0 ? iw(h) : 0;
        // A variable in many elements (a dense row) meets most of them at
        // every step, and the tests of nearly all of them fail.
        std::int32_t* wit = len > kWitnessList ? witness : nullptr;
        for (mfint k = h + 1; k <= h + len; ++k) {
            mfint x = iw(k), e, part;
            if (!isRef(x)) {
                if (mark(x) == -1) continue;
                break;
            }
            decodeRef(x, e, part);
            if (mark(e) == -1 || mark(e) == -nflg) continue;
            mark(e) = -nflg;
            noted(e);
            if (ipe(e) <= 0) continue;
            if (wit != nullptr ? absorbed<true>(e, wit) : absorbed<false>(e, nullptr)) {
                died(e);
                mark(e) = -1;
                attach(e, me);
            }
        }
    }
}

// Stores the new element at iwfr: three header words, then the unmerged
// variables of parts 1, 2, 3.  False (with istats set) when out of room.
bool Pivot::storeElement(mfint* istats) {
    One<mfint> IS(istats, 24);
    if (!room(nsvars + 3)) {
        IS(MFA_IS_STATUS) = MFA_SHORT_IW;
        IS(MFA_IS_LENGTH) = iwfr + nsvars - lw + 4;
        return false;
    }
    mfint h = iwfr;
    mfint w = h + 2;
    const mfint first[4] = {0, 1, nsc[1] + 1, nsc[1] + nsc[2] + 1};
    const mfint last[4] = {0, nsc[1], nsc[1] + nsc[2], nsvars};
    mfint size[4] = {0, 0, 0, 0};
    for (mfint p = 1; p <= 3; ++p)
        for (mfint t = first[p]; t <= last[p]; ++t) {
            mfint v = perm(t);
            if (nv(v) == 0) continue;  // merged into another variable
            iw(++w) = v;
            mark(v) = nflg;
            noted(v);
            size[p] += 1;
        }
    iw(h) = w - h;
    iw(h + 1) = size[1];
    iw(h + 2) = size[3];
    mark(me) = -nflg;
    noted(me);
    ipe(me) = h;
    iwfr = w + 1;
    if (tracking) linkElement(me);
    return true;
}

}  // namespace mfpivot
