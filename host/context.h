// context.h: internal state of the stand-in host, shared by the adapter
// (mx* and mex* operations) and the loader.  Not for modules.
#ifndef LDLBOX_HOST_CONTEXT_H
#define LDLBOX_HOST_CONTEXT_H

#include <string>
#include <unordered_set>
#include <vector>

#include "mex.h"

struct mxArray_tag {
    enum class Kind { Dense, Sparse, Struct } kind = Kind::Dense;
    mwSize m = 0, n = 0;
    std::vector<double> pr;      // dense: max(m*n,1); sparse: max(nzmax,1)
    std::vector<mwIndex> jc;     // sparse: n+1
    std::vector<mwIndex> ir;     // sparse: max(nzmax,1)
    mwSize nzmax = 0;
    std::vector<std::string> names;  // struct (1-by-1 only)
    std::vector<mxArray*> fields;
    mxArray* parent = nullptr;  // structure that owns this array as a field
    bool inCall = false;        // created during the current call
};

namespace ldlbox {
namespace host {

// Thrown by mexErrMsgTxt; caught by the loader.
struct MexError {
    std::string text;
};

struct CallContext {
    std::unordered_set<void*> blocks;     // live mxCalloc blocks of this call
    std::unordered_set<mxArray*> arrays;  // live arrays created during this call
};

CallContext* currentCall();
void beginCall(CallContext* ctx);
// Releases every block, and every array created during the call that is not
// reachable from keep (the handed-back results).  Ends the call.
void endCall(const std::vector<mxArray*>& keep);
void destroyTree(mxArray* a);
mxArray* cloneTree(const mxArray* a);
mxArray* newArray();

}  // namespace host
}  // namespace ldlbox

#endif
