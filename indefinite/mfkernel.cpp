// mfkernel.cpp: the frontal kernel of the indefinite factorization (multifrontal
// LDL' with threshold pivoting, 1x1, full 2x2, tile and oxo pivots): the
// node loop, mfod and its continuable form mfoe, and mfed, which moves the
// stacks of an interrupted run into enlarged arrays.  The steps of a node
// are in the files named in mfkernel.h.
#include "mfkernel.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

namespace mfkern {
namespace {

// Runs node iass from step s.phase on, then the following nodes, and ends
// with the header words and the final pass.  Returns with istats(1) = 0 and
// the statistics, or with -3 / -4 (s.phase and s.iass then say where to go
// on when the kernel is continuable).
void runNodes(Kern& s) {
    for (; s.iass <= s.nodes; ++s.iass) {
        if (s.phase == kAssemble) {
            if (!assemble(s)) return;
            s.npiv = s.nstruc = s.nnull = 0;
            s.num1 = s.num2 = s.num3 = 0;
            s.phase = kFullPivots;
            if (s.kind != 1) {
                structuredPhase(s);
                if (needsRearrange(s)) s.phase = kRearrange;
            }
        }
        if (s.phase == kRearrange) {
            if (!rearrange(s)) return;
            s.phase = kFullPivots;
        }
        if (s.phase == kFullPivots) {
            if (s.npiv < s.nass) fullPhase(s);
            s.phase = kElement;
        }
        if (s.phase == kElement) {
            s.phase = kDelay;
            if (s.npiv > 0 && s.npiv < s.nfront) {
                s.phase = kElement;
                if (!buildElement(s)) return;
                // buildElement moves on to kElementInts once it has pushed
                // the element's reals; it pushes nothing when the node
                // leaves no element.
                if (s.phase == kElement) s.phase = kDelay;
            }
        }
        if (s.phase == kElementInts) {
            if (!pushElementInts(s)) return;
            s.phase = kDelay;
        }
        if (s.phase == kDelay) {
            s.phase = kFinal;
            if (s.npiv + s.nnull < s.nass) {
                s.phase = kDelay;
                if (!delayPivots(s)) return;
                s.phase = kDelayInts;
            }
        }
        if (s.phase == kDelayInts) {
            if (!pushDelayInts(s)) return;
            s.phase = kFinal;
        }
        for (mfint pos = 1; pos <= s.nfront; ++pos) s.fpos[s.var(pos)] = s.n + 1;
        const mfint fath = s.father[s.iass - 1];
        if (fath <= s.nodes) s.elcount[fath - 1] += s.elcount[s.iass - 1];
        if (s.npiv > 0) storeBlock(s);
        s.phase = kAssemble;
    }
    s.phase = kFinal;

    mfint* istats = s.istats;
    if (s.sizing) {
        mffIs(istats, MFF_IS_LENGTH) = s.rlspa;
        return;
    }
    // The moved 2x2 off-diagonals must fit behind the block reals.
    const mfint nrl = s.aposbb - 1 + s.n2x2;
    if (nrl > s.la) {
        s.rlspa = std::max(s.rlspa, nrl + 1);
        mffIs(istats, MFF_IS_STATUS) = MFF_SHORT_A;
        mffIs(istats, MFF_IS_LENGTH) = s.resumable ? nrl : s.rlspa;
        return;
    }
    s.IW(1) = s.aposbb;
    s.IW(2) = nrl;
    s.IW(3) = s.nblk;
    mfint nrlbdu = s.aposbb - 1;
    mfwd(s.a, &s.la, s.iw, &s.liw, &nrlbdu);
    mffIs(istats, MFF_IS_REAL_SPACE) = std::max(2 * s.nz, s.rlspa);
    mffIs(istats, MFF_IS_INT_SPACE) = std::max(2 * s.nz, s.intspa);
    mffIs(istats, MFF_IS_MAX_FRONT) = s.maxfrt;
    mffIs(istats, MFF_IS_FACTOR_REALS) = nrlbdu;
    mffIs(istats, MFF_IS_FACTOR_INTS) = s.iwpos - 5;
    mffIs(istats, MFF_IS_REAL_COMPRESSIONS) = s.ncmpbr;
    mffIs(istats, MFF_IS_INT_COMPRESSIONS) = s.ncmpbi;
    mffIs(istats, MFF_IS_TILE) = s.ntile;
    mffIs(istats, MFF_IS_OXO) = s.noxo;
    mffIs(istats, MFF_IS_FULL_2X2) = s.n2x2;
    mffIs(istats, MFF_IS_NEGATIVE) = s.neig;
    mffIs(istats, MFF_IS_UNELIMINATED) = s.n - s.ntotpv;
    s.rstats[2] = s.flopsb;
    s.rstats[3] = s.flopsx;
}

// Points the kernel at its arrays (they change between the calls of a
// continued factorization).
void attach(Kern& s, double* a, mfint* iw, MfInts lrow, MfInts perm, mfint* elcount, MfInts node, mfint* fpos,
            MfInts father, mfint* istats, double* rstats) {
    s.a = a;
    s.iw = iw;
    s.lrow = lrow;
    s.perm = perm;
    s.node = node;
    s.father = father;
    s.elcount = elcount;
    s.fpos = fpos;
    s.istats = istats;
    s.rstats = rstats;
}

// The state at the start of a factorization.
void initState(Kern& s, mfint* n, mfint* nz, mfint* la, mfint* liw, mfint* nodes, double* CNTL, mfint* icntl5,
               bool resumable) {
    s.la = *la;
    s.liw = *liw;
    s.n = *n;
    s.nz = *nz;
    s.nodes = *nodes;
    s.b5 = *icntl5;
    s.uu = std::max(0.0, std::min(CNTL[0], 0.5));
    s.tol = CNTL[1];
    s.istk = s.liw - s.nz;
    s.astk = s.la - s.nz;
    s.ptrirn = s.liw - s.nz + 1;
    s.ptra = s.la - s.nz + 1;
    s.iinput = s.ainput = 0;
    s.nstkac1 = s.nstkac2 = s.nz;
    s.rlspa = s.intspa = s.nz;
    s.ncmpbr = s.ncmpbi = 0;
    s.iwpos = 8;
    s.aposbb = 1;
    s.apos = 1;
    s.ntotpv = s.npotpv = s.maxfrt = s.nblk = s.neig = s.ntile = s.noxo = s.n2x2 = 0;
    s.flopsb = s.flopsx = 0.0;
    s.sizing = false;
    s.avx2 = haveAvx2();
    s.avx512 = s.avx2 && haveAvx512();
    s.resumable = resumable;
    s.phase = kAssemble;
    s.pfirst = s.pcnt = s.pncol = 0;
    s.pready = false;
    s.iass = 1;
    s.numorg = s.kind = s.numpvt = s.nass = s.nfront = s.ncol = s.npiv = s.nstruc = s.nnull = 0;
    s.num1 = s.num2 = s.num3 = 0;
    s.delayMarked = 0;
    for (mfint i = 0; i < s.nodes; ++i) s.elcount[i] = 0;
    for (mfint i = 0; i <= s.n; ++i) s.fpos[i] = s.n + 1;
}

static_assert(std::is_trivially_copyable<KernState>::value, "the saved state is copied word by word");
static_assert(sizeof(KernState) <= sizeof(mfint) * (kMfResumeWords - 1), "kMfResumeWords too small");

void saveState(const Kern& s, mfint* resume) {
    resume[0] = 1;
    std::memcpy(resume + 1, static_cast<const KernState*>(&s), sizeof(KernState));
}

void loadState(Kern& s, const mfint* resume) {
    std::memcpy(static_cast<KernState*>(&s), resume + 1, sizeof(KernState));
}

}  // namespace
}  // namespace mfkern

using namespace mfkern;
// Arguments as declared in mffactor.h.  Per node iass (in order): assemble
// the front, pivot (structured phase for tile/oxo nodes, then the full
// phase), build and push the generated element, push the delayed pivots,
// hand the node's remaining records to its father and store its block.
void mfod(mfint* n, mfint* nz, double* a, mfint* la, mfint* iw, mfint* liw, mfint* lrow,
          mfint* perm, mfint* nodes, mfint* elcount, mfint* mark, mfint* node, mfint* fpos,
          mfint* father, double* CNTL, mfint* icntl5, mfint* istats, double* rstats) {
    (void)mark;
    Kern s;
    attach(s, a, iw, lrow, perm, elcount, node, fpos, father, istats, rstats);
    initState(s, n, nz, la, liw, nodes, CNTL, icntl5, false);
    runNodes(s);
}

// Continuable form of mfod (declared in mffactor.h).
void mfoe(mfint* n, mfint* nz, double* a, mfint* la, mfint* iw, mfint* liw, MfInts lrow, MfInts perm,
          mfint* nodes, mfint* elcount, MfInts node, mfint* fpos, MfInts father, double* CNTL, mfint* icntl5,
          mfint* istats, double* rstats, mfint* resume) {
    Kern s;
    attach(s, a, iw, lrow, perm, elcount, node, fpos, father, istats, rstats);
    if (resume[0] == 0) {
        initState(s, n, nz, la, liw, nodes, CNTL, icntl5, true);
    } else {
        loadState(s, resume);
        mffIs(istats, MFF_IS_STATUS) = MFF_OK;
        mffIs(istats, MFF_IS_LENGTH) = 0;
    }
    runNodes(s);
    if (mffShort(istats)) saveState(s, resume);
    else resume[0] = 0;
}

// Moves the parts of a and iw above the stack tops to the top of the
// enlarged arrays (declared in mffactor.h).
void mfed(double* a, mfint* la, mfint* iw, mfint* liw, mfint* resume) {
    if (resume[0] == 0) return;
    KernState s;
    std::memcpy(&s, resume + 1, sizeof s);
    // The stacks are compressed first (holes and consumed input squeezed out
    // in place), so that only live words move.  Only the positions the
    // moved part leaves are zeroed: those the arrays gained below it are not
    // written here (the kernel writes every free position before it reads
    // it), so that memory the factorization never uses is never touched.
    const mfint da = *la - s.la, di = *liw - s.liw;
    if (da > 0) mfsd(a, &s.astk, &s.ptra, &s.ainput, &s.ncmpbr);
    if (di > 0) mfpd(iw, &s.istk, &s.ptrirn, &s.iinput, &s.ncmpbi);
    if (da > 0) {
        const std::size_t hi = static_cast<std::size_t>(s.la - s.astk);  // a(astk+1 .. la)
        std::memmove(a + s.astk + da, a + s.astk, hi * sizeof(double));
        std::memset(a + s.astk, 0, std::min(static_cast<std::size_t>(da), hi) * sizeof(double));
        s.astk += da;
        s.ptra += da;
        s.la = *la;
    }
    if (di > 0) {
        const std::size_t hi = static_cast<std::size_t>(s.liw - s.istk);
        std::memmove(iw + s.istk + di, iw + s.istk, hi * sizeof(mfint));
        std::memset(iw + s.istk, 0, std::min(static_cast<std::size_t>(di), hi) * sizeof(mfint));
        s.istk += di;
        s.ptrirn += di;
        s.liw = *liw;
    }
    std::memcpy(resume + 1, &s, sizeof s);
}
