// mffinal.cpp: the final pass over the stored factor blocks (mfwd).
#include "mffactor.h"

#include "mfview.h"

// a [la]     in: the block reals in a(1..iw(1)-1); out: the same with the
//            off-diagonal of every full 2x2 inverse moved to a(iw(1)..iw(2))
//            (block and pivot order), a zero left in its place, and the
//            strictly lower part of every full pivot block negated.
// iw [liw]   the header and block descriptors (read only).
// nrlbdu     in: iw(1) - 1; out: the last real written, iw(2).
// Structured (tile, oxo) blocks are stepped over unchanged; full blocks keep
// their rectangles (negated multipliers).
void mfwd(double* a, mfint* la, mfint* iw, mfint* liw, mfint* nrlbdu) {
    mfview::One<double> A(a, *la);
    mfview::One<mfint> IW(iw, *liw);
    mfint nblk = IW(3);
    mfint apos = 1;
    mfint ipos = 4;
    for (mfint b = 1; b <= nblk; ++b) {
        mfint m = IW(ipos);
        mfint p = IW(ipos + 1);
        if (m < 0) {
            // Structured block: step over its reals.
            m = -m;
            mfint r = p < 0 ? -p : p;
            mfint h = r / 2;
            mfint num3 = IW(ipos + 2);
            mfint len = r * (2 * m - r + 1) / 2 + h - h * num3 - h * (h + 1) / 2;
            if (p < 0) {
                mfint num1 = IW(ipos + 3);
                len += h - h * num1 - h * (h + 1) / 2;
                ipos += 4 + m;
            } else {
                ipos += 3 + m;
            }
            apos += len;
            continue;
        }
        // Full block: list at ipos+2 .. ipos+1+m.
        mfint list = ipos + 2;
        mfint jpiv = 1;
        for (mfint c = 1; c <= p; ++c) {
            jpiv -= 1;
            if (jpiv != 1 && IW(list + c - 1) < 0) {
                jpiv = 2;
                *nrlbdu += 1;
                A(*nrlbdu) = A(apos + 1);
                A(apos + 1) = 0.0;
            }
            for (mfint i = apos + 1; i <= apos + p - c; ++i) A(i) = -A(i);
            apos += p - c + 1;
        }
        apos += p * (m - p);
        ipos += 2 + m;
    }
}
