// analyse_fixture.h: runs the analysis driver mfad on an entry list and
// keeps every array for inspection; shared by the analysis tests.
#ifndef LDLBOX_TESTS_INDEFINITE_ANALYSE_FIXTURE_H
#define LDLBOX_TESTS_INDEFINITE_ANALYSE_FIXTURE_H

#include <cstdint>
#include <utility>
#include <vector>

#include "mfanalyse.h"

namespace ldltest {

// One mfad run: its inputs and every array it leaves, with accessors for
// the status and the segments of keep.
struct Analysis {
    mfint n = 0, ne = 0, liw = 0;
    std::vector<mfint> irn, jcn, iw, keep, istats, icntl;
    std::vector<double> rstats;
    mfint status() const { return istats[0]; }
    std::vector<mfint> seg(mfint from, mfint len) const {
        return std::vector<mfint>(keep.begin() + from, keep.begin() + from + len);
    }
    std::vector<mfint> perm() const { return seg(0, n); }
    std::vector<mfint> lrow() const { return seg(n, n); }
    std::vector<mfint> node() const { return seg(2 * n, n); }
    std::vector<mfint> mark() const { return seg(3 * n, n); }
    std::vector<mfint> father() const { return seg(4 * n, n); }
    mfint nodes() const { return keep[5 * n + 1]; }
    std::vector<mfint> map() const { return seg(5 * n + 2, ne); }
};

// Runs mfad once on (n, entries) with liw words (0: 5n + 2ne + 4 plus a
// fifth, as the entry point starts) and the given controls (defaults of
// mfid when empty); `order` fills keep(1..n) first.
inline Analysis analyse(mfint n, const std::vector<std::pair<mfint, mfint>>& entries,
                        std::vector<mfint> icntl = {}, mfint liw = 0,
                        const std::vector<mfint>& order = {}, bool searchSpace = false) {
    Analysis a;
    a.n = n;
    a.ne = static_cast<mfint>(entries.size());
    for (auto& e : entries) {
        a.irn.push_back(e.first);
        a.jcn.push_back(e.second);
    }
    if (icntl.empty()) {
        double cntl[2];
        icntl.assign(7, 0);
        mfid(cntl, icntl.data());
    }
    a.icntl = icntl;
    a.liw = liw > 0 ? liw : static_cast<mfint>(1.2 * static_cast<double>(5 * n + 2 * a.ne + 4));
    a.iw.assign(static_cast<std::size_t>(a.liw), 0);
    a.keep.assign(static_cast<std::size_t>(5 * n + a.ne + 2), 0);
    for (std::size_t i = 0; i < order.size(); ++i) a.keep[i] = order[i];
    a.istats.assign(24, 0);
    a.rstats.assign(4, 0.0);
    mfint nn = n, ne = a.ne, lw = a.liw;
    if (a.irn.empty()) {  // keep the pointers valid for ne = 0
        a.irn.push_back(0);
        a.jcn.push_back(0);
    }
    std::vector<mfint> xw;
    if (searchSpace) xw.assign(static_cast<std::size_t>(mfadSpace(n, a.liw)), -7);
    mfad(&nn, &ne, a.irn.data(), a.jcn.data(), a.iw.data(), &lw, a.keep.data(), a.icntl.data(),
         a.rstats.data(), a.istats.data(), xw.empty() ? nullptr : xw.data(),
         static_cast<mfint>(xw.size()));
    if (a.ne == 0) {
        a.irn.clear();
        a.jcn.clear();
    }
    return a;
}

// Runs mfad as the entry point does: enlarging iw while it reports -3.
inline Analysis analyseRetry(mfint n, const std::vector<std::pair<mfint, mfint>>& entries,
                             std::vector<mfint> icntl = {}, const std::vector<mfint>& order = {},
                             bool searchSpace = false) {
    Analysis a = analyse(n, entries, icntl, 0, order, searchSpace);
    for (int guard = 0; a.status() == -3 && guard < 60; ++guard)
        a = analyse(n, entries, icntl, static_cast<mfint>(1.2 * static_cast<double>(a.istats[1])),
                    order, searchSpace);
    return a;
}

}  // namespace ldltest

#endif
