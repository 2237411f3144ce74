// mfscan.h: the magnitude searches of the full phase's stability tests,
// answered from one pass per column instead of a search per test.
//
// Within one state of the fully summed block (no pivot accepted since, no
// pending deferred update), each candidate's tests search its column below
// the diagonal, its row left of the diagonal (a strided walk across the
// columns), and then the same of its 2x2 partner, which is often the
// partner of many candidates.  Scan keeps, per column, the first largest
// magnitude of its fully summed part (with the second largest, for the
// searches that hold one entry at zero) and the largest of its other
// rows; the rows' searches are gathered during the same column passes
// (column c's fully summed part is row r's entry in column c for every r
// below c) while columns are scanned in order, and only the rest of a row
// is walked across the columns.  A row's answer is kept for the rest of the
// state: the row part of a candidate is searched again by its 2x2 test, and
// a partner's by the test of every candidate it is the partner of, while
// nothing they read changes (the tests hold only diagonals and the pair's
// off-diagonal entry at zero, and put the latter back before any search).
// Each answer is the one idamax gives on the same values (the first
// position of the largest magnitude, the held entries and the diagonal
// counted as zero); a NaN anywhere in what was scanned turns the whole scan
// off and the tests call idamax again.
//
// The same passes flag the rows beyond nass that have a nonzero in a
// scanned column: when every unpivoted column was scanned in the final
// state, those flags give the rows the delayed-pivot record leaves out
// (markDelayRows), and the front is not read again for them.
//
// The scan lives on the stack of fullPhase (about 50 KB) and covers fronts
// with at most kScanCap fully summed variables (and kScanRows other rows
// for the flags); larger ones search as before.
#ifndef LDLBOX_INDEFINITE_MFSCAN_H
#define LDLBOX_INDEFINITE_MFSCAN_H

#include "mfkernel.h"

#include <cstdint>

#include <cmath>

namespace mfkern {

constexpr mfint kScanCap = 512;
constexpr mfint kScanRows = 4096;  // rows beyond nass whose nonzeros are flagged

// Largest magnitude of x[0..cnt-1] (0 when cnt < 1), nan set when one of
// them is a NaN; with bits, also sets bit i (of bits[i/64]) where x[i] is
// nonzero (mfscanvec.cpp).
double scanMaxAbs(const Kern& s, const double* x, mfint cnt, bool& nan, std::uint64_t* bits);
// Rows r .. nass of the gathered searches with column c (at index pj):
// rb, rs, rp the best, second and position of each row.
void scanGather(const Kern& s, const double* c, mfint r, mfint nass, double pj, double* rb, double* rs,
                double* rp);

// First largest magnitude of a sequence, its position, and the largest
// magnitude of the others (-1 while there are none).
struct MaxPair {
    double best, second;
    mfint pos;
    void take(double v, mfint p) {
        if (v > best) {
            second = best;
            best = v;
            pos = p;
        } else if (v > second) {
            second = v;
        }
    }
    // Largest magnitude when position p is held at zero (p may be outside).
    double without(mfint p) const { return p == pos ? std::max(second, 0.0) : best; }
};

class Scan {
public:
    explicit Scan(Kern& s)
        : s_(s), on_(s.nass <= kScanCap), flagsOn_(s.nfront - s.nass <= kScanRows), flagNpiv_(-1), flagCols_(0) {
        if (on_)
            for (mfint j = 0; j <= s.nass; ++j) stamp_[j] = rowStamp_[j] = -1;
        rowNpiv_ = -1;
        rowFront_ = 0;
    }

    bool on() const { return on_; }

    // After the last sweep: when every unpivoted column was scanned in the
    // final state, marks the rows nass+1..nfront without a nonzero in any
    // of them as markDelayRows (mfblock.cpp) would, and returns true.
    bool markDelayRows() {
        const mfint npiv = s_.npiv, nass = s_.nass, nf = s_.nfront;
        if (!on_ || !flagsOn_ || s_.pcnt != 0) return false;
        if (nf > nass && (flagNpiv_ != npiv || flagCols_ != nass - npiv)) return false;
        for (mfint r = nass + 1; r <= nf; ++r)
            if (((fl_[(r - nass - 1) >> 6] >> ((r - nass - 1) & 63)) & 1) == 0) s_.L(r) = -s_.L(r);
        return true;
    }

    // Before the tests of candidate ipiv.  The first candidate of a state
    // is tested without the scan (it is often accepted at once, and then
    // nothing could be reused); when a later candidate of the same state
    // follows, the few columns before it not yet scanned are scanned now,
    // so that the rows' searches stay gathered.
    void candidate(mfint ipiv) {
        const mfint npiv = s_.npiv;
        if (!on_ || ipiv == npiv + 1 || s_.pcnt != 0) return;
        if (rowNpiv_ != npiv) {
            rowNpiv_ = npiv;
            rowFront_ = npiv;
        }
        if (ipiv - 1 - rowFront_ > 2) return;
        for (mfint c = rowFront_ + 1; c < ipiv; ++c)
            if (!column(c)) return;
    }

    // Column j's data usable in the current state: no update pending, or
    // j is the one column already brought up to date.
    bool usable(mfint j) const {
        return on_ && (s_.pcnt == 0 || (s_.pready && j == s_.npiv + 1));
    }

    // Row part of candidate r (columns npiv+1..r, the diagonal at zero):
    // the idamax answer as a 1-based offset k1 and its magnitude; false
    // when the scan cannot answer (the caller searches itself).
    bool rowPart(mfint r, mfint& k1, double& v) {
        MaxPair m;
        if (!rowMax(r, m)) return false;
        k1 = m.pos - s_.npiv;
        v = m.best;
        return true;
    }

    // Magnitudes for the 2x2 tests: row part of r with column hold (or
    // none: 0) at zero.
    bool rowWithout(mfint r, mfint hold, double& v) {
        MaxPair m;
        if (!rowMax(r, m)) return false;
        v = m.without(hold);
        return true;
    }

    // Column part of candidate j (rows j..nass, the diagonal at zero):
    // offset k2 and magnitude; and the largest magnitude of rows
    // nass+1..nfront.
    bool colPart(mfint j, mfint& k2, double& v, double& rest) {
        if (j == s_.npiv + 1 || !column(j)) return false;
        k2 = apos_[j] - j + 1;
        v = abest_[j];
        rest = rbest_[j];
        return true;
    }

    // Rows j..nass of column j with row hold (or none: 0) at zero, and
    // with rows beyond nass when all of them count (ncol = nfront).
    bool colWithout(mfint j, mfint hold, bool withRest, double& v) {
        if (!column(j)) return false;
        if (hold == apos_[j] && hold != j) {
            // The first largest is held: the largest of the others
            // (the diagonal at zero among them), found once.
            if (asecond_[j] < 0.0) {
                const double* c = s_.col(j);
                bool nan = false;
                const mfint pos = apos_[j], nass = s_.nass;
                asecond_[j] = std::max(maxAbs(c + j, pos - j - 1, nan), maxAbs(c + pos, nass - pos, nan));
            }
            v = asecond_[j];
        } else {
            v = abest_[j];
        }
        if (withRest) v = std::max(v, rbest_[j]);
        return true;
    }

private:
    // Scans column j in the current state (once), gathering the rows'
    // searches when the columns before it have been gathered.
    bool column(mfint j) {
        if (!usable(j)) return false;
        const mfint npiv = s_.npiv;
        if (rowNpiv_ != npiv) {
            rowNpiv_ = npiv;
            rowFront_ = npiv;
        }
        const mfint nass = s_.nass, nf = s_.nfront;
        const double* c = s_.col(j);
        if (stamp_[j] != npiv) {
            // Rows j+1..nass: the largest magnitude, then its first
            // position, then the largest of the others.
            bool nan = false;
            const double a = maxAbs(c + j, nass - j, nan);
            double rest;
            if (flagsOn_) {
                if (flagNpiv_ != npiv) {
                    for (mfint w = 0; w < (nf - nass + 63) / 64; ++w) fl_[w] = 0;
                    flagNpiv_ = npiv;
                    flagCols_ = 0;
                }
                rest = scanMaxAbs(s_, c + nass, nf - nass, nan, fl_);
                flagCols_ += 1;
            } else {
                rest = maxAbs(c + nass, nf - nass, nan);
            }
            if (nan) {
                on_ = false;
                return false;
            }
            mfint pos = j;  // the diagonal, held at zero, comes first
            if (a > 0.0) {
                pos = j + 1;
                while (std::fabs(c[pos - 1]) != a) ++pos;
            }
            abest_[j] = a;
            asecond_[j] = a > 0.0 ? -1.0 : 0.0;  // -1: not yet known
            apos_[j] = pos;
            rbest_[j] = rest;
            stamp_[j] = npiv;
        }
        if (j == rowFront_ + 1) {
            gather(c, j, j == npiv + 1);
            rowFront_ = j;
        }
        return true;
    }

    // Largest magnitude of x[0..cnt-1] (0 when cnt < 1); nan set when one
    // of them is a NaN.
    double maxAbs(const double* x, mfint cnt, bool& nan) const { return scanMaxAbs(s_, x, cnt, nan, nullptr); }

    // Adds column j (rows j+1..nass) to the rows' searches; the first
    // column after the pivots starts them.  NaN-free (scanned before).
    void gather(const double* c, mfint j, bool first) {
        const mfint nass = s_.nass;
        const double pj = static_cast<double>(j);
        if (first) {
            for (mfint r = j + 1; r <= nass; ++r) {
                rb_[r] = std::fabs(c[r - 1]);
                rs_[r] = -1.0;
                rp_[r] = pj;
            }
            return;
        }
        scanGather(s_, c, j + 1, nass, pj, rb_, rs_, rp_);
    }

    // Row r over columns npiv+1..r-1 and its diagonal (at zero, last):
    // the gathered columns, then the rest walked across the columns.
    bool rowMax(mfint r, MaxPair& m) {
        if (!on_) return false;
        const mfint npiv = s_.npiv;
        if (r == npiv + 1) {
            m = MaxPair{0.0, -1.0, r};
            return true;
        }
        if (s_.pcnt != 0) return false;
        if (r <= kScanCap && rowStamp_[r] == npiv) {
            // Searched before in this state: nothing it reads has changed.
            m = rowDone_[r];
            return true;
        }
        mfint c0 = npiv + 1;
        m = MaxPair{-1.0, -1.0, 0};
        if (rowNpiv_ == npiv && rowFront_ > npiv) {
            m = MaxPair{rb_[r], rs_[r], static_cast<mfint>(rp_[r])};
            c0 = std::min(rowFront_, r - 1) + 1;
            if (rowFront_ >= r) {
                // Gathered up to and beyond r: only columns < r count.
                // Columns >= r never reach row r (they start below it).
                c0 = r;
            }
        }
        bool nan = false;
        for (mfint c = c0; c < r; ++c) {
            const double x = s_.F(r, c);
            nan |= x != x;
            m.take(std::fabs(x), c);
        }
        if (nan) {
            on_ = false;
            return false;
        }
        m.take(0.0, r);
        m.second = std::max(m.second, 0.0);
        if (r <= kScanCap) {
            rowStamp_[r] = npiv;
            rowDone_[r] = m;
        }
        return true;
    }

    Kern& s_;
    bool on_;
    bool flagsOn_;             // fl_ kept: the front has at most kScanRows rows beyond nass
    mfint flagNpiv_, flagCols_;  // state of fl_ and the columns it holds
    std::uint64_t fl_[kScanRows / 64];  // bit r: row nass+1+r has a nonzero in a scanned column
    mfint rowNpiv_, rowFront_;
    mfint stamp_[kScanCap + 1];
    mfint apos_[kScanCap + 1];
    double abest_[kScanCap + 1], asecond_[kScanCap + 1], rbest_[kScanCap + 1];
    double rb_[kScanCap + 1], rs_[kScanCap + 1], rp_[kScanCap + 1];  // gathered rows: best, second, position
    mfint rowStamp_[kScanCap + 1];  // npiv of the state rowDone_[r] was searched in (-1: none)
    MaxPair rowDone_[kScanCap + 1];
};

}  // namespace mfkern

#endif
