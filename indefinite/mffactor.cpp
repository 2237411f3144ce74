// mffactor.cpp: mfbd, mfud and mfue, the driver of the numeric factorization.
#include "mffactor.h"

#include "mfview.h"

// Checks the scalars, clears the factorization's information entries, lays
// the input entries out at the top of a and iw in pivot order and runs the
// frontal kernel mfod.  Arguments as declared in mffactor.h.
//   keep segments: perm keep(1..n), lrow keep(n+1..2n), node keep(2n+1..3n),
//   mark keep(3n+1..4n), father keep(4n+1..5n), sizes keep(5n+1..5n+2),
//   map keep(5n+3..5n+2+ne).
//   iwork: elcount = iwork(1..n), fpos = iwork(n+1..2n+1) (indexed 0..n).
// Entry k goes to a(la-ne+map(k)) and iw(liw-ne+map(k)); with la, liw >= 2ne
// every target lies above every source still to be moved.
namespace {

// Checks and layout shared by mfbd and the start of mfud; false when a check
// failed (istats(1) set).
bool startFactorization(mfint* n, mfint* ne, MfInts jcn, double* a, mfint* la, mfint* iw, mfint* liw,
                        MfInts keep, mfint* istats) {
    mfview::One<mfint> IS(istats, 24);
    if (*n < 1 || (*n * 3) / 3 != *n) {
        IS(MFF_IS_STATUS) = MFF_BAD_ORDER;
        return false;
    }
    if (*ne < 1) {
        IS(MFF_IS_STATUS) = MFF_NO_ENTRIES;
        return false;
    }
    if (*liw < 2 * *ne) {
        IS(MFF_IS_STATUS) = MFF_SHORT_IW;
        IS(MFF_IS_LENGTH) = 2 * *ne;
        return false;
    }
    if (*la < 2 * *ne) {
        IS(MFF_IS_STATUS) = MFF_SHORT_A;
        IS(MFF_IS_LENGTH) = 2 * *ne;
        return false;
    }
    IS(MFF_IS_STATUS) = MFF_OK;
    IS(MFF_IS_LENGTH) = 0;
    for (int i = MFF_IS_MAX_FRONT; i <= MFF_IS_UNELIMINATED; ++i) IS(i) = 0;

    const MfInts map = keep + (5 * *n + 2);

    mfview::One<double> A(a, *la);
    mfview::One<mfint> IW(iw, *liw);
    // Each entry's place read once; the array lengths held in registers
    // (the stores into a and iw could otherwise alias them).
    const mfint nne = *ne, abase = *la - nne, ibase = *liw - nne;
    for (mfint k = 1; k <= nne; ++k) {
        const mfint p = map[k - 1];
        A(abase + p) = A(k);
        IW(ibase + p) = jcn[k - 1];
    }
    return true;
}

}  // namespace

void mfbd(mfint* n, mfint* ne, mfint* jcn, double* a, mfint* la, mfint* iw, mfint* liw,
          mfint* keep, double* CNTL, mfint* ICNTL, mfint* iwork, double* rstats, mfint* istats) {
    if (!startFactorization(n, ne, jcn, a, la, iw, liw, keep, istats)) return;
    const mfint nn = *n;
    mfint nz = *ne - keep[5 * nn];
    mfint nodes = keep[5 * nn + 1];
    mfod(n, &nz, a, la, iw, liw, keep + nn, keep, &nodes, iwork, keep + 3 * nn, keep + 2 * nn, iwork + nn,
         keep + 4 * nn, CNTL, ICNTL + 4, istats, rstats);
}

// Continuable driver (mffactor.h): the start as mfbd, later calls go on
// where the kernel stopped.
void mfud(mfint* n, mfint* ne, MfInts jcn, double* a, mfint* la, mfint* iw, mfint* liw, MfInts keep,
          double* CNTL, mfint* ICNTL, mfint* iwork, double* rstats, mfint* istats, mfint* resume) {
    if (resume[0] == kMfLaidOut)
        resume[0] = 0;  // laid out by mfue: the kernel starts
    else if (resume[0] == 0 && !startFactorization(n, ne, jcn, a, la, iw, liw, keep, istats))
        return;
    const mfint nn = *n;
    mfint nz = *ne - keep[5 * nn];
    mfint nodes = keep[5 * nn + 1];
    mfoe(n, &nz, a, la, iw, liw, keep + nn, keep, &nodes, iwork, keep + 2 * nn, iwork + nodes, keep + 4 * nn,
         CNTL, ICNTL + 4, istats, rstats, resume);
}

// The start of mfud alone (declared in mffactor.h).
void mfue(mfint* n, mfint* ne, MfInts jcn, double* a, mfint* la, mfint* iw, mfint* liw, MfInts keep,
          mfint* istats, mfint* resume) {
    resume[0] = startFactorization(n, ne, jcn, a, la, iw, liw, keep, istats) ? kMfLaidOut : 0;
}
