// symutil.h: integer helpers of the symbolic kernels and the postorder walk
// shared by etpost and epost2.
#ifndef LDLBOX_SYMBOLIC_SYMUTIL_H
#define LDLBOX_SYMBOLIC_SYMUTIL_H

#include <climits>
#include <cstdint>

namespace ldlsym {

// a + b modulo 2^32 (no signed overflow): used where a sum of column counts
// may exceed the int range although every final count fits.
inline int wrapAdd(int a, int b) {
    return static_cast<int>(static_cast<unsigned>(a) + static_cast<unsigned>(b));
}

// A 64-bit count stored into an int result: the value, or -1 when it does
// not fit.
inline int countOrMinus1(std::int64_t v) { return v > INT_MAX ? -1 : static_cast<int>(v); }

// The walk of etpost: numbers the tree below root in postorder into postnum
// and renumbers parent; returns the number of nodes numbered.
int postorder(int root, const int* fstson, int* nxtsib, int* postnum, int* parent, int* stack);

}  // namespace ldlsym

#endif
