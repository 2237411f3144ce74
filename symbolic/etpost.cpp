// etpost: postorder of a tree given by first-son / next-brother lists, and
// renumbering of its parent vector into that postorder.  Depth first with an
// explicit stack, no recursion.
#include <climits>

#include "symbolic.h"
#include "symutil.h"
#include "symview.h"

using ldlsym::one;

namespace ldlsym {

int postorder(int root, const int* fstson_, int* nxtsib_, int* postnum_, int* parent_,
              int* stack_) {
    if (root <= 0) return 0;
    // The node count is discovered by the walk; views are unbounded above.
    auto fstson = one(fstson_, INT_MAX);
    auto nxtsib = one(nxtsib_, INT_MAX);
    auto postnum = one(postnum_, INT_MAX);
    auto parent = one(parent_, INT_MAX);
    auto stack = one(stack_, INT_MAX);

    int num = 0;
    int itop = 0;  // stack(1..itop): the path from the root to the current node
    int node = root;
    for (;;) {
        // Descend along first sons, pushing the path.
        do {
            stack(++itop) = node;
            node = fstson(node);
        } while (node > 0);
        // Number nodes whose sons are all numbered, until one has a brother.
        for (;;) {
            if (itop == 0) goto renumber;
            node = stack(itop--);
            postnum(node) = ++num;
            node = nxtsib(node);
            if (node > 0) break;
        }
    }
renumber:
    // nxtsib(new) = new parent; then parent takes the renumbered tree.
    for (node = 1; node <= num; ++node) {
        int p = parent(node);
        if (p > 0) p = postnum(p);
        nxtsib(postnum(node)) = p;
    }
    for (int k = 1; k <= num; ++k) parent(k) = nxtsib(k);
    return num;
}

}  // namespace ldlsym

void etpost(const int* root, const int* fstson, int* nxtsib, int* postnum, int* parent,
            int* stack) {
    ldlsym::postorder(*root, fstson, nxtsib, postnum, parent, stack);
}
