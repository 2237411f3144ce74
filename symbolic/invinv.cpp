// invinv: composes an ordering with a renumbering of its positions.
#include "symbolic.h"
#include "symview.h"

using ldlsym::one;

void invinv(const int* n_, int* invperm_, const int* postnum_, int* perm_) {
    const int n = *n_;
    if (n <= 0) return;
    auto invperm = one(invperm_, n);
    auto postnum = one(postnum_, n);
    auto perm = one(perm_, n);
    for (int i = 1; i <= n; ++i) invperm(i) = postnum(invperm(i));
    for (int i = 1; i <= n; ++i) perm(invperm(i)) = i;
}
