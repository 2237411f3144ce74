// factorrecord.h: readSupernodes and factorLayoutFault, the checks of the supernodal factor record (fields perm, L,
// xsuper) shared by numfactor, lsweep and ltsweep.
#ifndef LDLBOX_ENTRY_FACTORRECORD_H
#define LDLBOX_ENTRY_FACTORRECORD_H

#include <cstdint>

#include "mex.h"

namespace ldlentry {

// Texts of the record checks, the same in every module that reads a record.
extern const char* const kRecordNotOne;     // the record is not 1-by-1
extern const char* const kXsuperNotFull;    // L.xsuper not a full real vector
extern const char* const kXsuperBad;        // L.xsuper not a partition of 1..n
extern const char* const kPermNotFull;      // L.perm not a full real vector
extern const char* const kPermBad;          // L.perm not a permutation
extern const char* const kFactorCorrupt;    // L.L not a sound sparse array

// L.xsuper, a full real array of nxs <= n+1 values, read into xsuper0
// [nxs], 0-based: 0 = xsuper0[0] < ... < xsuper0[nxs-1] = n.  Ends the
// call with kXsuperBad otherwise (nxs = 0 included).
void readSupernodes(const mxArray* xs, int n, int* xsuper0);

// Message of the first defect of a supernodal factor pattern, or nullptr
// when it is sound: n columns, column starts jc [n+1] and row indices ir
// (room for nzmax of them; either may be the host's own 32-bit arrays, as
// nothing is read before the column starts that bound it are checked), for
// the partition xsuper [nsuper+1] (0-based, strictly increasing from 0 to
// n).  Checked, in this order: the compressed columns themselves
// (kFactorCorrupt); every column lists its diagonal first and its other
// rows ascending; the first column f of supernode s lists the rows f .. e-1
// (e = xsuper[s+1]) first, and column f+t lists exactly the rows of column
// f from position t on; with `nested`, the rows of each supernode below its
// columns lie in the row list of the supernode that holds the first of
// them (the property the numeric factorization's update scheme needs).
// colsuper [n] receives the supernode of every column.
const char* factorLayoutFault(int n, const int* jc, const int* ir, std::int64_t nzmax, const int* xsuper,
                              int nsuper, int* colsuper, bool nested);

}  // namespace ldlentry

#endif
