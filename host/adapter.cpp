// adapter.cpp: the libmx/libmex operations (mx*, mexErrMsgTxt) of ldlbox's stand-in host
// and its call bookkeeping (beginCall, endCall, newArray, cloneTree, destroyTree).
//
// Every call runs inside a CallContext: blocks from mxCalloc and arrays
// created while it is open are recorded there, and endCall releases whatever
// the module did not free or hand back.  Outside a call (tests building
// arguments) the same operations create persistent arrays and untracked
// blocks.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#define LDLBOX_OWN_MAPPINGS 1
#else
#define LDLBOX_OWN_MAPPINGS 0
#endif

#include "context.h"
#include "hostapi.h"

namespace ldlbox {
namespace host {

namespace {
thread_local CallContext* g_call = nullptr;
long g_failAt = 0;
long g_callocs = 0;
long g_liveBlocks = 0;
long g_liveArrays = 0;

[[noreturn]] void fail(const char* text) { throw MexError{text}; }

// Every block starts with this header; the caller's bytes follow it (16
// bytes on, so they keep malloc's alignment).
struct BlockHeader {
    std::size_t mapped;  // length of the block's own mapping, 0 for a heap block
    std::size_t bytes;   // bytes the caller asked for
};
static_assert(sizeof(BlockHeader) == 16, "the header keeps the alignment of malloc");

BlockHeader* headerOf(const void* p) {
    return reinterpret_cast<BlockHeader*>(const_cast<char*>(static_cast<const char*>(p)) - sizeof(BlockHeader));
}
void* bodyOf(BlockHeader* h) { return reinterpret_cast<char*>(h) + sizeof(BlockHeader); }

// Room for the header and bytes, or 0 when that overflows.
std::size_t withHeader(std::size_t bytes) {
    return bytes > std::numeric_limits<std::size_t>::max() - 2 * sizeof(BlockHeader) ? 0
                                                                                      : bytes + sizeof(BlockHeader);
}

#if LDLBOX_OWN_MAPPINGS
// Freed mappings kept for reuse, so that a program calling modules over and
// over (an interior-point loop) does not pay a page fault per page of every
// new block: at most kKeptBytes of resident pages in all, the oldest
// unmapped first.  What a kept mapping costs the process is its resident
// pages, not its length: a workspace sized for the worst case and mostly
// never written would otherwise push out the mappings whose pages the next
// call writes again.  A kept mapping is zeroed when it is reused.
constexpr std::size_t kKeptBytes = std::size_t(64) << 20;
// The length of the kept mappings is bounded as well (address space held
// by mappings whose pages were never written), and so is their number (as
// many as 64 MiB of the smallest mappings would be).
constexpr std::size_t kKeptLength = std::size_t(1) << 30;
constexpr std::size_t kKeptCount = 2048;
// Mappings shorter than this count as resident throughout (no system call
// when a small block is freed).
constexpr std::size_t kCountResidentFrom = std::size_t(1) << 20;
struct Kept {
    BlockHeader* h;
    std::size_t resident;  // bytes of it resident when it was kept
};
std::mutex g_keptLock;
std::vector<Kept> g_kept;  // oldest first
std::size_t g_keptBytes = 0;   // resident bytes of the kept mappings
std::size_t g_keptLength = 0;  // their lengths

// Takes kept mapping i out of the store (g_keptLock held).
BlockHeader* removeKept(std::size_t i) {
    const Kept k = g_kept[i];
    g_kept.erase(g_kept.begin() + static_cast<std::ptrdiff_t>(i));
    g_keptBytes -= k.resident;
    g_keptLength -= k.h->mapped;
    return k.h;
}

// The kept mapping that best fits len bytes, taken out of the store: the
// smallest that holds them if it is at most twice as long, else the largest
// shorter one (grown); nullptr when there is none, so that a small block
// does not cut up a large mapping a later large block could use whole.
BlockHeader* takeKept(std::size_t len) {
    std::lock_guard<std::mutex> lock(g_keptLock);
    const std::size_t none = g_kept.size();
    std::size_t fit = none, shorter = none;
    for (std::size_t i = 0; i < g_kept.size(); ++i) {
        const std::size_t m = g_kept[i].h->mapped;
        if (m >= len) {
            if (m / 2 <= len && (fit == none || m < g_kept[fit].h->mapped)) fit = i;
        } else if (shorter == none || m > g_kept[shorter].h->mapped) {
            shorter = i;
        }
    }
    const std::size_t best = fit != none ? fit : shorter;
    return best == none ? nullptr : removeKept(best);
}

std::size_t pageBytes() {
    static const std::size_t page = [] {
        const long v = sysconf(_SC_PAGESIZE);
        return v > 0 ? static_cast<std::size_t>(v) : std::size_t(4096);
    }();
    return page;
}
// Bytes of h's mapping that are resident; its whole length when the system
// cannot tell.
std::size_t residentBytes(const BlockHeader* h) {
    if (h->mapped < kCountResidentFrom) return h->mapped;
    const std::size_t page = pageBytes();
    char* base = reinterpret_cast<char*>(const_cast<BlockHeader*>(h));
    unsigned char resident[4096];
    std::size_t bytes = 0;
    for (std::size_t at = 0; at < h->mapped;) {
        const std::size_t span = std::min(h->mapped - at, sizeof resident * page);
        if (mincore(base + at, span, resident) != 0) return h->mapped;
        const std::size_t pages = (span + page - 1) / page;
        for (std::size_t i = 0; i < pages; ++i)
            if (resident[i] & 1) bytes += page;
        at += span;
    }
    return bytes;
}
void keepMapping(BlockHeader* h) {
    const std::size_t resident = residentBytes(h);
    if (resident > kKeptBytes || h->mapped > kKeptLength) {
        munmap(h, h->mapped);
        return;
    }
    std::vector<BlockHeader*> drop;
    {
        std::lock_guard<std::mutex> lock(g_keptLock);
        g_kept.push_back({h, resident});
        g_keptBytes += resident;
        g_keptLength += h->mapped;
        std::size_t k = 0;
        while (g_keptBytes > kKeptBytes || g_keptLength > kKeptLength || g_kept.size() - k > kKeptCount) {
            g_keptBytes -= g_kept[k].resident;
            g_keptLength -= g_kept[k].h->mapped;
            drop.push_back(g_kept[k++].h);
        }
        g_kept.erase(g_kept.begin(), g_kept.begin() + static_cast<std::ptrdiff_t>(k));
    }
    for (BlockHeader* d : drop) munmap(d, d->mapped);
}

// total rounded up to whole pages, 0 on overflow.
std::size_t mappingLength(std::size_t total) {
    const std::size_t page = pageBytes();
    if (total > std::numeric_limits<std::size_t>::max() - page) return 0;
    return (total + page - 1) / page * page;
}
// Zeros in bytes [from, to) of a mapping: whole pages that are resident are
// cleared in place, the others are dropped (they read as zeros when next
// touched), so that pages the block's last owner never wrote do not become
// resident now; the parts of pages at either end are cleared in place.
void zeroMapped(BlockHeader* h, std::size_t from, std::size_t to) {
    if (from >= to) return;
    const std::size_t page = pageBytes();
    char* base = reinterpret_cast<char*>(h);
    const std::size_t first = (from + page - 1) / page * page, last = to / page * page;
    if (first >= last) {
        std::memset(base + from, 0, to - from);
        return;
    }
    std::memset(base + from, 0, first - from);
    std::memset(base + last, 0, to - last);
    unsigned char resident[4096];
    for (std::size_t at = first; at < last;) {
        const std::size_t span = std::min(last - at, sizeof resident * page);
        const std::size_t pages = span / page;
        if (mincore(base + at, span, resident) != 0) {
            std::memset(base + at, 0, span);
            at += span;
            continue;
        }
        for (std::size_t i = 0; i < pages;) {
            std::size_t j = i;
            const bool in = resident[i] & 1;
            while (j < pages && static_cast<bool>(resident[j] & 1) == in) ++j;
            char* at0 = base + at + i * page;
            if (in || madvise(at0, (j - i) * page, MADV_DONTNEED) != 0) std::memset(at0, 0, (j - i) * page);
            i = j;
        }
        at += span;
    }
}

// The smallest kept mapping of at least len bytes and at most kGrowInto
// times as long, taken out of the store, for a block that grows past its
// own mapping; nullptr when there is none.
constexpr std::size_t kGrowInto = 16;
BlockHeader* takeKeptToGrow(std::size_t len) {
    std::lock_guard<std::mutex> lock(g_keptLock);
    const std::size_t none = g_kept.size();
    std::size_t fit = none;
    for (std::size_t i = 0; i < g_kept.size(); ++i) {
        const std::size_t m = g_kept[i].h->mapped;
        if (m >= len && m / kGrowInto <= len && (fit == none || m < g_kept[fit].h->mapped)) fit = i;
    }
    return fit == none ? nullptr : removeKept(fit);
}

// A mapping of len bytes of zeros, a kept one (resized, the part it held
// zeroed) when there is one.
BlockHeader* reuseMapping(std::size_t len) {
    BlockHeader* h = takeKept(len);
    if (!h) return nullptr;
    const std::size_t held = h->mapped < len ? h->mapped : len;
    if (len != h->mapped) {
        void* m = mremap(h, h->mapped, len, MREMAP_MAYMOVE);
        if (m == MAP_FAILED) {
            munmap(h, h->mapped);
            return nullptr;
        }
        h = static_cast<BlockHeader*>(m);
    }
    zeroMapped(h, 0, held);
    h->mapped = len;
    return h;
}

BlockHeader* newMapping(std::size_t total) {
    const std::size_t len = mappingLength(total);
    if (len == 0) return nullptr;
    if (BlockHeader* h = reuseMapping(len)) return h;
    void* m = mmap(nullptr, len, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED) return nullptr;
    BlockHeader* h = static_cast<BlockHeader*>(m);
    h->mapped = len;
    return h;
}
#endif
}  // namespace

void* blockAlloc(std::size_t bytes) {
    const std::size_t total = withHeader(bytes ? bytes : 1);
    if (total == 0) return nullptr;
    BlockHeader* h = nullptr;
#if LDLBOX_OWN_MAPPINGS
    if (total >= kOwnMappingBytes) h = newMapping(total);  // fresh pages read as zeros
#endif
    if (!h) {
        h = static_cast<BlockHeader*>(std::calloc(total, 1));
        if (!h) return nullptr;
        h->mapped = 0;
    }
    h->bytes = bytes;
    return bodyOf(h);
}

void* blockRealloc(void* p, std::size_t bytes) {
    if (!p) return blockAlloc(bytes);
    const std::size_t total = withHeader(bytes ? bytes : 1);
    if (total == 0) return nullptr;
    BlockHeader* h = headerOf(p);
#if LDLBOX_OWN_MAPPINGS
    if (h->mapped != 0) {
        const std::size_t len = mappingLength(total);
        if (len == 0) return nullptr;
        const std::size_t old = h->bytes, room = h->mapped - sizeof(BlockHeader);
        if (bytes < old) {
            // Cut in place; the rest of the last page keeps its bytes, and
            // is cleared if the block grows again.
            if (len < h->mapped) {
                void* m = mremap(h, h->mapped, len, MREMAP_MAYMOVE);
                if (m == MAP_FAILED) return nullptr;
                h = static_cast<BlockHeader*>(m);
                h->mapped = len;
            }
        } else if (bytes <= room) {
            // Grown inside its mapping (a kept one may be longer than the
            // block): what it gains may hold bytes from before.
            zeroMapped(h, sizeof(BlockHeader) + old, sizeof(BlockHeader) + bytes);
        } else if (BlockHeader* k = takeKeptToGrow(len)) {
            // Past its mapping into a kept one whose pages are resident:
            // copying the block costs less than the page faults of the
            // fresh pages the system would add.
            std::memcpy(bodyOf(k), bodyOf(h), old);
            zeroMapped(k, sizeof(BlockHeader) + old, sizeof(BlockHeader) + bytes);
            keepMapping(h);
            h = k;
        } else {
            // Grown in place when the address space above is free, otherwise
            // moved by the system (pages, not bytes).  Pages the mapping
            // gains are zeros; only its old room may hold bytes from before.
            void* m = mremap(h, h->mapped, len, MREMAP_MAYMOVE);
            if (m == MAP_FAILED) return nullptr;
            h = static_cast<BlockHeader*>(m);
            h->mapped = len;
            zeroMapped(h, sizeof(BlockHeader) + old, sizeof(BlockHeader) + room);
        }
        h->bytes = bytes;
        return bodyOf(h);
    }
    if (total >= kOwnMappingBytes) {
        // From the heap into a mapping of its own: the old block is small.
        BlockHeader* m = newMapping(total);
        if (m) {
            // Fresh pages: what the block gains is zeros already.
            std::memcpy(bodyOf(m), p, h->bytes < bytes ? h->bytes : bytes);
            m->bytes = bytes;
            std::free(h);
            return bodyOf(m);
        }
    }
#endif
    const std::size_t old = h->bytes;
    BlockHeader* r = static_cast<BlockHeader*>(std::realloc(h, total));
    if (!r) return nullptr;
    if (bytes > old) std::memset(static_cast<char*>(bodyOf(r)) + old, 0, bytes - old);
    r->bytes = bytes;
    return bodyOf(r);
}

void blockFree(void* p) {
    if (!p) return;
    BlockHeader* h = headerOf(p);
#if LDLBOX_OWN_MAPPINGS
    if (h->mapped != 0) {
        keepMapping(h);
        return;
    }
#endif
    std::free(h);
}

bool blockIsMapped(const void* p) { return p && headerOf(p)->mapped != 0; }

void releaseKeptBlocks() {
#if LDLBOX_OWN_MAPPINGS
    std::vector<Kept> drop;
    {
        std::lock_guard<std::mutex> lock(g_keptLock);
        drop.swap(g_kept);
        g_keptBytes = 0;
        g_keptLength = 0;
    }
    for (const Kept& d : drop) munmap(d.h, d.h->mapped);
#endif
}

CallContext* currentCall() { return g_call; }
void beginCall(CallContext* ctx) { g_call = ctx; }

void failCallocAt(long k) {
    g_failAt = k;
    g_callocs = 0;
}
long callocCount() { return g_callocs; }
long liveBlocks() { return g_liveBlocks; }
long liveArrays() { return g_liveArrays; }

mxArray* newArray() {
    mxArray* a = new mxArray_tag();
    ++g_liveArrays;
    if (g_call) {
        a->inCall = true;
        g_call->arrays.insert(a);
    }
    return a;
}

void destroyTree(mxArray* a) {
    if (!a) return;
    for (mxArray* f : a->fields) {
        if (f) {
            f->parent = nullptr;
            destroyTree(f);
        }
    }
    if (g_call) g_call->arrays.erase(a);
    delete a;
    --g_liveArrays;
}

mxArray* cloneTree(const mxArray* a) {
    if (!a) return nullptr;
    mxArray* c = newArray();
    c->kind = a->kind;
    c->m = a->m;
    c->n = a->n;
    c->pr = a->pr;
    c->jc = a->jc;
    c->ir = a->ir;
    c->nzmax = a->nzmax;
    c->names = a->names;
    c->fields.resize(a->fields.size(), nullptr);
    for (std::size_t i = 0; i < a->fields.size(); ++i) {
        c->fields[i] = cloneTree(a->fields[i]);
        if (c->fields[i]) c->fields[i]->parent = c;
    }
    return c;
}

namespace {
void markReachable(mxArray* a, std::unordered_set<mxArray*>& seen) {
    if (!a || !seen.insert(a).second) return;
    for (mxArray* f : a->fields) markReachable(f, seen);
}
}  // namespace

void endCall(const std::vector<mxArray*>& keep) {
    CallContext* ctx = g_call;
    if (!ctx) return;
    std::unordered_set<mxArray*> kept;
    for (mxArray* a : keep) markReachable(a, kept);
    // Detach kept results from any structure that is about to be destroyed.
    for (mxArray* a : keep) {
        if (a && a->parent && !kept.count(a->parent)) {
            mxArray* p = a->parent;
            for (auto& f : p->fields)
                if (f == a) f = nullptr;
            a->parent = nullptr;
        }
    }
    std::vector<mxArray*> roots;
    for (mxArray* a : ctx->arrays)
        if (!kept.count(a) && a->parent == nullptr) roots.push_back(a);
    for (mxArray* a : roots) destroyTree(a);
    // Anything left that is not kept had a parent outside the call's arrays
    // (a field set on an argument, which modules never do); release it too.
    std::vector<mxArray*> rest;
    for (mxArray* a : ctx->arrays)
        if (!kept.count(a)) rest.push_back(a);
    for (mxArray* a : rest) {
        if (a->parent) {
            for (auto& f : a->parent->fields)
                if (f == a) f = nullptr;
            a->parent = nullptr;
        }
        destroyTree(a);
    }
    for (mxArray* a : kept) a->inCall = false;
    for (const auto& b : ctx->blocks) {
        blockFree(b.first);
        --g_liveBlocks;
    }
    ctx->blocks.clear();
    ctx->arrays.clear();
    g_call = nullptr;
}

}  // namespace host
}  // namespace ldlbox

using namespace ldlbox::host;

extern "C" {

void mexErrMsgTxt(const char* message) { throw MexError{message ? message : ""}; }

void* mxCalloc(size_t count, size_t size) {
    ++g_callocs;
    if (g_failAt > 0 && g_callocs == g_failAt) fail("Out of memory: mxCalloc failed.");
    if (size != 0 && count > std::numeric_limits<size_t>::max() / size)
        fail("Out of memory: mxCalloc request too large.");
    size_t bytes = count * size;
    void* p = blockAlloc(bytes);
    if (!p) fail("Out of memory: mxCalloc failed.");
    ++g_liveBlocks;
    if (g_call) g_call->blocks.emplace(p, bytes);
    return p;
}

void mxFree(void* block) {
    if (!block) return;
    if (g_call) g_call->blocks.erase(block);
    blockFree(block);
    --g_liveBlocks;
}

void* mxRealloc(void* block, size_t bytes) {
    if (!block) {
        void* p = mxCalloc(bytes, 1);
        return p;
    }
    // The record forgets the block before realloc may release it, and gets
    // it back if realloc fails (the block is then still valid).
    std::size_t oldBytes = 0;
    bool recorded = false;
    if (g_call) {
        auto it = g_call->blocks.find(block);
        if (it != g_call->blocks.end()) {
            oldBytes = it->second;
            recorded = true;
            g_call->blocks.erase(it);
        }
    }
    void* p = blockRealloc(block, bytes);
    if (!p) {
        if (recorded) g_call->blocks.emplace(block, oldBytes);
        fail("Out of memory: mxRealloc failed.");
    }
    if (g_call) g_call->blocks.emplace(p, bytes);
    return p;
}

size_t mxGetM(const mxArray* a) { return a ? static_cast<size_t>(a->m) : 0; }
size_t mxGetN(const mxArray* a) { return a ? static_cast<size_t>(a->n) : 0; }
size_t mxGetNumberOfElements(const mxArray* a) {
    return a ? static_cast<size_t>(a->m) * static_cast<size_t>(a->n) : 0;
}
int mxIsSparse(const mxArray* a) { return a && a->kind == mxArray_tag::Kind::Sparse; }
int mxIsStruct(const mxArray* a) { return a && a->kind == mxArray_tag::Kind::Struct; }
int mxIsDouble(const mxArray* a) { return a && a->kind != mxArray_tag::Kind::Struct; }
int mxIsComplex(const mxArray*) { return 0; }
int mxIsLogical(const mxArray*) { return 0; }
int mxIsNumeric(const mxArray* a) { return a && a->kind != mxArray_tag::Kind::Struct; }
int mxIsEmpty(const mxArray* a) { return !a || a->m == 0 || a->n == 0; }

double* mxGetPr(const mxArray* a) {
    if (!a || a->kind == mxArray_tag::Kind::Struct) return nullptr;
    return const_cast<double*>(a->pr.data());
}
mwIndex* mxGetJc(const mxArray* a) {
    if (!a || a->kind != mxArray_tag::Kind::Sparse) return nullptr;
    return const_cast<mwIndex*>(a->jc.data());
}
mwIndex* mxGetIr(const mxArray* a) {
    if (!a || a->kind != mxArray_tag::Kind::Sparse) return nullptr;
    return const_cast<mwIndex*>(a->ir.data());
}
mwSize mxGetNzmax(const mxArray* a) {
    if (!a) return 0;
    if (a->kind == mxArray_tag::Kind::Sparse) return a->nzmax;
    return a->m * a->n;
}

double mxGetScalar(const mxArray* a) {
    if (!a || a->kind == mxArray_tag::Kind::Struct) return 0.0;
    if (a->kind == mxArray_tag::Kind::Sparse) {
        // First element in column-major order: (0,0) if stored, else 0.
        if (a->n > 0 && a->jc[1] > 0 && a->ir[0] == 0) return a->pr[0];
        return 0.0;
    }
    if (a->m == 0 || a->n == 0) return 0.0;
    return a->pr[0];
}

namespace {
// Slot of field name in element index of structure s, or -1.
long fieldSlot(const mxArray* s, mwIndex index, const char* name) {
    if (!s || s->kind != mxArray_tag::Kind::Struct || !name || index < 0) return -1;
    const std::size_t count = static_cast<std::size_t>(s->m) * static_cast<std::size_t>(s->n);
    if (static_cast<std::size_t>(index) >= count) return -1;
    for (std::size_t i = 0; i < s->names.size(); ++i)
        if (s->names[i] == name) return static_cast<long>(static_cast<std::size_t>(index) * s->names.size() + i);
    return -1;
}
}  // namespace

mxArray* mxGetField(const mxArray* s, mwIndex index, const char* name) {
    const long slot = fieldSlot(s, index, name);
    return slot < 0 ? nullptr : s->fields[static_cast<std::size_t>(slot)];
}

void mxSetField(mxArray* s, mwIndex index, const char* name, mxArray* value) {
    const long slot = fieldSlot(s, index, name);
    if (slot < 0) return;
    mxArray*& f = s->fields[static_cast<std::size_t>(slot)];
    // The previous value, if any, is no longer owned by the structure; the
    // end of the call releases it when it was created there.
    if (f) f->parent = nullptr;
    f = value;
    if (value) value->parent = s;
}

// The array takes over the block: it leaves the call's record (the end of
// the call no longer releases it) and is released with the array, also when
// the array is not handed back or the call ends in an error.  The block must
// come from mxCalloc/mxRealloc of the current call; the values the array
// held before are released.  Sizes set later with mxSetM/mxSetN must fit in
// the block.
void mxSetPr(mxArray* a, double* pr) {
    if (!a || a->kind != mxArray_tag::Kind::Dense) fail("mxSetPr: only a full array takes a block.");
    if (pr == a->pr.data()) return;
    if (!g_call) fail("mxSetPr: only inside a call.");
    auto it = pr ? g_call->blocks.find(pr) : g_call->blocks.end();
    if (it == g_call->blocks.end()) fail("mxSetPr: the block does not come from mxCalloc of this call.");
    const std::size_t count = it->second / sizeof(double);
    if (static_cast<std::size_t>(a->m) * static_cast<std::size_t>(a->n) > count)
        fail("mxSetPr: the block is shorter than the array.");
    g_call->blocks.erase(it);
    --g_liveBlocks;
    a->pr.adopt(pr, count);
}

namespace {
void setSize(mxArray* a, mwSize m, mwSize n, const char* what) {
    if (!a || a->kind != mxArray_tag::Kind::Dense) fail(what);
    if (m < 0 || n < 0) fail("mxSetM/mxSetN: negative size.");
    if (static_cast<std::size_t>(m) * static_cast<std::size_t>(n) > a->pr.size())
        fail("mxSetM/mxSetN: the array's values are shorter than its new size.");
    a->m = m;
    a->n = n;
}
}  // namespace

void mxSetM(mxArray* a, mwSize m) { setSize(a, m, a ? a->n : 0, "mxSetM: only a full array is resized."); }
void mxSetN(mxArray* a, mwSize n) { setSize(a, a ? a->m : 0, n, "mxSetN: only a full array is resized."); }

mxArray* mxCreateDoubleMatrix(mwSize m, mwSize n, mxComplexity) {
    if (m < 0 || n < 0) fail("mxCreateDoubleMatrix: negative size.");
    mxArray* a = newArray();
    a->kind = mxArray_tag::Kind::Dense;
    a->m = m;
    a->n = n;
    std::size_t count = static_cast<std::size_t>(m) * static_cast<std::size_t>(n);
    a->pr.assign(count ? count : 1, 0.0);
    return a;
}

mxArray* mxCreateDoubleScalar(double value) {
    mxArray* a = mxCreateDoubleMatrix(1, 1, mxREAL);
    a->pr[0] = value;
    return a;
}

mxArray* mxCreateSparse(mwSize m, mwSize n, mwSize nzmax, mxComplexity) {
    if (m < 0 || n < 0 || nzmax < 0) fail("mxCreateSparse: negative size.");
    mxArray* a = newArray();
    a->kind = mxArray_tag::Kind::Sparse;
    a->m = m;
    a->n = n;
    a->nzmax = nzmax;
    a->jc.assign(static_cast<std::size_t>(n) + 1, 0);
    std::size_t room = nzmax > 0 ? static_cast<std::size_t>(nzmax) : 1;
    a->ir.assign(room, 0);
    a->pr.assign(room, 0.0);
    return a;
}

mxArray* mxCreateStructMatrix(mwSize m, mwSize n, int nfields, const char** names) {
    if (m < 0 || n < 0 || nfields < 0) fail("mxCreateStructMatrix: negative size.");
    mxArray* a = newArray();
    a->kind = mxArray_tag::Kind::Struct;
    a->m = m;
    a->n = n;
    for (int i = 0; i < nfields; ++i) a->names.emplace_back(names[i]);
    a->fields.assign(static_cast<std::size_t>(m) * static_cast<std::size_t>(n) * a->names.size(), nullptr);
    return a;
}

void mxDestroyArray(mxArray* a) {
    if (!a) return;
    if (a->parent) {
        for (auto& f : a->parent->fields)
            if (f == a) f = nullptr;
        a->parent = nullptr;
    }
    destroyTree(a);
}

}  // extern "C"
