// mfstack.cpp: element stack of the frontal kernel: freeing records, room
// checks, sizing mode (freeIntRecord, freeRealRecord, intRoom, realShort,
// enterSizing, realRoom).
#include "mfkernel.h"

#include <algorithm>
#include <cstring>

namespace mfkern {

// Frees the integer record starting at iw(pos): pops it (and a hole directly
// above) when it is the lowest record, else turns it into a hole merged with
// its neighbouring holes.
void freeIntRecord(Kern& s, mfint pos) {
    mfint len = s.IW(pos);
    s.nstkac2 -= len;
    mfint top = s.ptrirn - s.iinput - 1;
    if (pos == s.istk + 1) {
        s.istk += len;
        if (s.istk + 1 <= top && s.IW(s.istk + 1) < 0) s.istk -= s.IW(s.istk + 1);
        return;
    }
    mfint lo = pos, hi = pos + len - 1;
    if (hi + 1 <= top && s.IW(hi + 1) < 0) hi -= s.IW(hi + 1);
    if (lo - 1 > s.istk && s.IW(lo - 1) < 0) lo += s.IW(lo - 1);
    s.IW(lo) = -(hi - lo + 1);
    s.IW(hi) = -(hi - lo + 1);
}

// The same for the real record at a(pos); allowPop = false keeps the stack
// top in place (the new element of a packed update sits just below it).
void freeRealRecord(Kern& s, mfint pos, bool allowPop) {
    mfint len = static_cast<mfint>(s.A(pos));
    s.nstkac1 -= len;
    mfint top = s.ptra - s.ainput - 1;
    if (allowPop && pos == s.astk + 1) {
        s.astk += len;
        if (s.astk + 1 <= top && s.A(s.astk + 1) < 0) s.astk -= static_cast<mfint>(s.A(s.astk + 1));
        return;
    }
    mfint lo = pos, hi = pos + len - 1;
    if (hi + 1 <= top && s.A(hi + 1) < 0) hi -= static_cast<mfint>(s.A(hi + 1));
    if (lo - 1 > s.astk && s.A(lo - 1) < 0) lo += static_cast<mfint>(s.A(lo - 1));
    s.A(lo) = static_cast<double>(-(hi - lo + 1));
    s.A(hi) = static_cast<double>(-(hi - lo + 1));
}

// Integer room: true when istk >= need, compressing the stack if necessary;
// otherwise status -3 with the integer length found necessary so far.
// When the kernel can be continued, istats(2) is instead the length of iw
// with which the check passes.
bool intRoom(Kern& s, mfint need) {
    if (s.istk >= need) return true;
    mfpd(s.iw, &s.istk, &s.ptrirn, &s.iinput, &s.ncmpbi);
    if (s.istk >= need) return true;
    mffIs(s.istats, MFF_IS_STATUS) = MFF_SHORT_IW;
    mffIs(s.istats, MFF_IS_LENGTH) = s.resumable ? s.liw + (need - s.istk) : s.intspa;
    return false;
}

// Stop of a continuable kernel for lack of real space: the check that
// failed needs astk >= need; istats(2) = the length of a with which it passes.
bool realShort(Kern& s, mfint need) {
    mffIs(s.istats, MFF_IS_STATUS) = MFF_SHORT_A;
    mffIs(s.istats, MFF_IS_LENGTH) = s.la + (need - s.astk);
    return false;
}

// Enters sizing mode (once): status -4, the factor reals so far counted in
// istats(2), the current front (len reals at apos) moved to a(1).
void enterSizing(Kern& s, mfint len) {
    if (!s.sizing) {
        mffIs(s.istats, MFF_IS_STATUS) = MFF_SHORT_A;
        mffIs(s.istats, MFF_IS_LENGTH) += s.apos - 1;
        s.sizing = true;
    }
    s.aposbb = 1;
    if (s.apos != 1 && len > 0)
        std::memmove(s.a, s.a + (s.apos - 1), static_cast<std::size_t>(len) * sizeof(double));
    s.apos = 1;
}

// Real room for `above` reals from apos upward (the front and what follows
// it) below the stack: astk >= apos + above - 1.  Compresses the stack, then
// enters sizing mode (front moved to a(1)) if necessary; false when even
// that does not suffice (istats(2) = rlspa).
bool realRoom(Kern& s, mfint above) {
    s.rlspa = std::max(s.rlspa, mffIs(s.istats, MFF_IS_LENGTH) + s.apos + above + s.nstkac1);
    if (s.astk >= s.apos + above - 1) return true;
    mfsd(s.a, &s.astk, &s.ptra, &s.ainput, &s.ncmpbr);
    if (s.astk >= s.apos + above - 1) return true;
    if (s.resumable) return realShort(s, s.apos + above - 1);
    enterSizing(s, s.nfront * s.nass);
    if (s.astk >= s.apos + above - 1) return true;
    mffIs(s.istats, MFF_IS_LENGTH) = s.rlspa;
    return false;
}

}  // namespace mfkern
