// epost2: postorder walk of etpost that also renumbers the column counts.
#include <climits>

#include "symbolic.h"
#include "symutil.h"
#include "symview.h"

using ldlsym::one;

void epost2(const int* root, const int* fstson, int* nxtsib, int* postnum_, int* parent,
            int* colcount_, int* stack_) {
    const int num = ldlsym::postorder(*root, fstson, nxtsib, postnum_, parent, stack_);
    auto postnum = one(postnum_, num);
    auto colcount = one(colcount_, num);
    auto stack = one(stack_, num);
    // postnum(1..num) is a permutation of 1..num: every node numbered moves
    // its count to its new position.
    for (int k = 1; k <= num; ++k) stack(postnum(k)) = colcount(k);
    for (int k = 1; k <= num; ++k) colcount(k) = stack(k);
}
