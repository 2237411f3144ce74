// epost2: postorder walk of etpost that also renumbers the column counts.
#include <climits>

#include "symbolic.h"
#include "symview.h"

using ldlsym::Iv;

void epost2(const int* root, const int* fstson, int* nxtsib, int* postnum_, int* parent,
            int* colcount_, int* stack_) {
    const int num = ldlsym::postorder(*root, fstson, nxtsib, postnum_, parent, stack_);
    Iv<int> postnum{postnum_, 1, num};
    Iv<int> colcount{colcount_, 1, num};
    Iv<int> stack{stack_, 1, num};
    // postnum(1..num) is a permutation of 1..num: every node numbered moves
    // its count to its new position.
    for (int k = 1; k <= num; ++k) stack(postnum(k)) = colcount(k);
    for (int k = 1; k <= num; ++k) colcount(k) = stack(k);
}
