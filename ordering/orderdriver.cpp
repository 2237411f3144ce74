// orderdriver.cpp: the ordering's driver, permfill (and permfillw, the same
// with the long-list workspace, sized by permfillwlen): checks the workspace
// and runs the multiple minimum degree ordering with delta = 0 and the mark
// ceiling kPermfillMaxint.
#include <cstdint>

#include "mmdlong.h"
#include "ordering.h"

int permfillwlen(const int* n, const int* adjptr, const long long* budget) {
    return mmdlongLength(n, adjptr, *budget);
}

void permfill(const int* n, const int* adjptr, int* adjind, int* invperm, int* perm,
              const int* worklen, int* work, int* subcount, int* flag) {
    const int none = 0;
    permfillw(n, adjptr, adjind, invperm, perm, worklen, work, &none, nullptr, subcount, flag);
}

void permfillw(const int* n, const int* adjptr, int* adjind, int* invperm, int* perm,
               const int* worklen, int* work, const int* lworklen, int* lwork, int* subcount,
               int* flag) {
    *flag = 0;
    // 4n in 64 bits: for n > 536870911 no int worklen suffices, which also
    // keeps every graph handed on within the mark bound of kPermfillMaxint.
    const std::int64_t need = 4 * static_cast<std::int64_t>(*n);
    if (*worklen < need) {
        *flag = -1;
        return;
    }
    const int delta = 0;
    const int maxint = kPermfillMaxint;
    // work = deghead(1..n) grpsize(1..n) chain(1..n) stamp(1..n).
    const std::int64_t nn = *n > 0 ? *n : 0;
    genmmdw(n, adjptr, adjind, invperm, perm, &delta, work, work + nn, work + 2 * nn,
            work + 3 * nn, &maxint, lworklen, lwork, subcount);
}
