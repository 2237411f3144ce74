// fsup1: fundamental supernode partition.  Column k belongs to the
// supernode of column k-1 when k is the parent of k-1 and its column has
// exactly one nonzero fewer, so that the columns of a supernode form a dense
// trapezoid.
#include <cstdint>

#include "symbolic.h"
#include "symutil.h"
#include "symview.h"

using ldlsym::one;

void fsup1(const int* n_, const int* parent_, const int* colcount_, int* subcount,
           int* nsuper_, int* colsuper_) {
    const int n = *n_;
    if (n <= 0) {
        *nsuper_ = 0;
        *subcount = 0;
        return;
    }
    auto parent = one(parent_, n);
    auto colcount = one(colcount_, n);
    auto colsuper = one(colsuper_, n);

    int nsuper = 1;
    colsuper(1) = 1;
    std::int64_t sub = colcount(1);  // counts of the first columns so far
    for (int kcol = 2; kcol <= n; ++kcol) {
        if (parent(kcol - 1) == kcol && colcount(kcol - 1) == colcount(kcol) + 1) {
            colsuper(kcol) = nsuper;
        } else {
            ++nsuper;
            colsuper(kcol) = nsuper;
            sub += colcount(kcol);
        }
    }
    *nsuper_ = nsuper;
    *subcount = ldlsym::countOrMinus1(sub);
}
