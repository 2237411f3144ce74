// context.h: internal state of the stand-in host, shared by the adapter
// (mx* and mex* operations) and the loader.  Not for modules.
#ifndef LDLBOX_HOST_CONTEXT_H
#define LDLBOX_HOST_CONTEXT_H

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "mex.h"

namespace ldlbox {
namespace host {

// The host's memory blocks (mxCalloc, mxRealloc, array storage), all
// zero-filled when created.  A large block (kOwnMappingBytes or more) lives
// in a mapping of its own: it is grown or cut in place or moved by the
// system without copying (so an enlargement never holds the old and the
// new block at once, and pages never written never become resident), or,
// growing past its mapping, copied into a kept one that holds it.  A
// freed mapping is kept for the next large block (up to 64 MiB of resident
// pages in all, the oldest returned to the system first; releaseKeptBlocks
// returns them all),
// so that repeated calls do not pay a page fault per page of each new block
// and memory freed inside a call serves the blocks the call takes next,
// instead of staying in the process's heap beside them.  Smaller blocks come
// from the C heap.  Each block starts with a small header that says which.
constexpr std::size_t kOwnMappingBytes = std::size_t(32) << 10;
// bytes zeros (at least one byte of room); nullptr when out of memory.
void* blockAlloc(std::size_t bytes);
// The block resized to bytes, its first min(old, new) bytes kept, in place
// or moved (the old pointer is then invalid); what it gains is zeros (for a
// block in its own mapping without writing them: fresh pages).  nullptr
// when out of memory, the block then untouched.
void* blockRealloc(void* p, std::size_t bytes);
void blockFree(void* p);
// True when p lives in a mapping of its own (tests).
bool blockIsMapped(const void* p);

// Storage of an array's values or indices: zero-filled, so a large new
// array costs no pass over its memory until it is written.
template <class T>
class ZeroBuf {
public:
    // Empty; copies hold their own storage.
    ZeroBuf() = default;
    ZeroBuf(const ZeroBuf& o) { copyFrom(o); }
    ZeroBuf& operator=(const ZeroBuf& o) {
        if (this != &o) {
            release();
            copyFrom(o);
        }
        return *this;
    }
    ~ZeroBuf() { release(); }

    // count zeros (value 0) or copies of value.
    void assign(std::size_t count, T value) {
        release();
        if (count > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_alloc();
        p_ = static_cast<T*>(blockAlloc((count ? count : 1) * sizeof(T)));
        if (!p_) throw std::bad_alloc();
        n_ = count;
        if (value != T(0))
            for (std::size_t i = 0; i < count; ++i) p_[i] = value;
    }
    // Takes over p (count elements, a block of blockAlloc/blockRealloc);
    // the storage held before is released.
    void adopt(T* p, std::size_t count) {
        if (p == p_) {
            n_ = count;
            return;
        }
        release();
        p_ = p;
        n_ = count;
    }
    // The storage (null when empty), its count of elements, element i and
    // the range for loops.
    T* data() const { return p_; }
    std::size_t size() const { return n_; }
    T& operator[](std::size_t i) const { return p_[i]; }
    T* begin() const { return p_; }
    T* end() const { return p_ + n_; }

private:
    // A copy of o's elements; frees the storage held.
    void copyFrom(const ZeroBuf& o) {
        if (!o.p_) return;
        assign(o.n_, T(0));
        std::memcpy(p_, o.p_, o.n_ * sizeof(T));
    }
    void release() {
        blockFree(p_);
        p_ = nullptr;
        n_ = 0;
    }
    T* p_ = nullptr;
    std::size_t n_ = 0;
};

}  // namespace host
}  // namespace ldlbox

struct mxArray_tag {
    enum class Kind { Dense, Sparse, Struct } kind = Kind::Dense;
    mwSize m = 0, n = 0;
    ldlbox::host::ZeroBuf<double> pr;   // dense: max(m*n,1); sparse: max(nzmax,1)
    ldlbox::host::ZeroBuf<mwIndex> jc;  // sparse: n+1
    ldlbox::host::ZeroBuf<mwIndex> ir;  // sparse: max(nzmax,1)
    mwSize nzmax = 0;
    std::vector<std::string> names;  // struct: field names
    std::vector<mxArray*> fields;    // struct: m*n*names.size(), element after element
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
    std::unordered_map<void*, std::size_t> blocks;  // live mxCalloc blocks of this call, their bytes
    std::unordered_set<mxArray*> arrays;  // live arrays created during this call
};

// The context of the call in progress (null outside a call).
CallContext* currentCall();
// Opens a call: blocks and arrays created from now on are recorded in ctx.
void beginCall(CallContext* ctx);
// Releases every block, and every array created during the call that is not
// reachable from keep (the handed-back results).  Ends the call.
void endCall(const std::vector<mxArray*>& keep);
// Frees a and, for a structure, every field array under it.
void destroyTree(mxArray* a);
// A deep copy of a (fields of structures included).
mxArray* cloneTree(const mxArray* a);
// A new empty dense array, recorded in the current call if one is open.
mxArray* newArray();

}  // namespace host
}  // namespace ldlbox

#endif
