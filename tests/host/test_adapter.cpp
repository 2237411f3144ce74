// The stand-in host: result slots, release of blocks and arrays on normal
// return and on error, the failing-allocation hook, structures, large
// blocks in mappings of their own.
#include <gtest/gtest.h>

#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

#include "context.h"
#include "testutil.h"

using ldlbox::Array;
using ldlbox::CallResult;
namespace host = ldlbox::host;

namespace {

// The first argument picks the mode of the hostprobe module. Some modes read a second one: a count
// in mode 1, a structure in mode 6, a variant in mode 8.
CallResult probe(int nlhs, std::vector<Array> args) { return ldltest::call("hostprobe", nlhs, args); }

// The member initialisers read the counters at the point of declaration, so a Baseline has to come
// before the first Array or call of a test. Comparing against it, not against zero, keeps a test
// independent of arrays that are alive elsewhere.
struct Baseline {
    long blocks = host::liveBlocks();
    long arrays = host::liveArrays();
};

}  // namespace

TEST(Adapter, VersionText) { EXPECT_EQ(ldltest::module("hostprobe").version(), "MATLAB R14 native"); }

// The inner block sets the lifetime of the result. The argument arrays die with the call
// expression, so inside the block one array more than before is alive, and after the block none.
TEST(Adapter, ReleasesLeakedBlocksAndArraysOnReturn) {
    Baseline before;
    {
        CallResult r = probe(1, {Array::scalar(1), Array::scalar(5)});
        ASSERT_TRUE(r.ok) << r.error;
        ASSERT_EQ(r.outputs.size(), 1u);
        EXPECT_EQ(r.outputs[0].scalarValue(), 5.0);
        EXPECT_EQ(host::liveBlocks(), before.blocks);
        EXPECT_EQ(host::liveArrays(), before.arrays + 1);  // the result only
    }
    EXPECT_EQ(host::liveArrays(), before.arrays);
}

TEST(Adapter, ErrorEndsCallAndReleasesEverything) {
    Baseline before;
    CallResult r = probe(1, {Array::scalar(2), Array::scalar(4)});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, "probe failed on purpose");
    EXPECT_TRUE(r.outputs.empty());
    EXPECT_EQ(host::liveBlocks(), before.blocks);
    EXPECT_EQ(host::liveArrays(), before.arrays);
}

// A call hands back max(nlhs, 1) results: nlhs 0 and 1 both give one, 2 gives two, 4 gives four.
TEST(Adapter, HandsBackFirstMaxCountOneResults) {
    Baseline before;
    for (int nlhs : {0, 1, 2, 4}) {
        CallResult r = probe(nlhs, {Array::scalar(4)});
        ASSERT_TRUE(r.ok) << r.error;
        ASSERT_EQ(r.outputs.size(), static_cast<std::size_t>(nlhs > 1 ? nlhs : 1));
        // Result i holds i + 1, so a swapped or shifted slot shows up as well as a wrong count.
        for (std::size_t i = 0; i < r.outputs.size(); ++i) EXPECT_EQ(r.outputs[i].scalarValue(), i + 1.0);
    }
    EXPECT_EQ(host::liveArrays(), before.arrays);
}

// With nlhs 0 the first slot may stay empty and the call still succeeds; with nlhs 1 the same mode
// fails, because the caller asked for that result.
TEST(Adapter, UnassignedRequestedResultIsAnError) {
    EXPECT_TRUE(probe(0, {Array::scalar(7)}).ok);
    CallResult r = probe(1, {Array::scalar(7)});
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find("not assigned"), std::string::npos);
}

TEST(Adapter, StructureOwnsItsFields) {
    Baseline before;
    {
        CallResult r = probe(1, {Array::scalar(3)});
        ASSERT_TRUE(r.ok) << r.error;
        // Copying an Array shares the underlying array. The count of three extra arrays further
        // down relies on this, as a deep copy would add three more.
        Array s = r.outputs[0];
        ASSERT_TRUE(s.isStruct());
        EXPECT_EQ(s.fieldNames(), (std::vector<std::string>{"a", "b"}));
        EXPECT_EQ(s.field("a").scalarValue(), 2.0);
        EXPECT_TRUE(s.field("b").isSparse());
        // Asking for a field that is absent gives an invalid Array and does not throw.
        EXPECT_FALSE(s.field("c").valid());
        EXPECT_EQ(host::liveArrays(), before.arrays + 3);  // the structure and its two fields
    }
    EXPECT_EQ(host::liveArrays(), before.arrays);
    EXPECT_EQ(host::liveBlocks(), before.blocks);
}

TEST(Adapter, ReallocAndExplicitRelease) {
    Baseline before;
    CallResult r = probe(1, {Array::scalar(5)});
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.outputs[0].scalarValue(), 7.0);
    Array s = Array::structure({{"x", Array::scalar(1)}});
    r = probe(1, {Array::scalar(6), s});
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.outputs[0].scalarValue(), 1.0);
    // Only blocks are compared here, since r and s still hold arrays at this point.
    EXPECT_EQ(host::liveBlocks(), before.blocks);
}

TEST(Adapter, FailingAllocationHookEndsCallCleanly) {
    Baseline before;
    // Mode 1 with count 3 makes three mxCalloc calls; each can be made to fail.
    for (long k = 1; k <= 3; ++k) {
        // The hook counts mxCalloc calls from 1, so k = 3 lets two allocations succeed first and
        // checks that those are released too.
        host::failCallocAt(k);
        CallResult r = probe(1, {Array::scalar(1), Array::scalar(3)});
        EXPECT_FALSE(r.ok);
        EXPECT_NE(r.error.find("Out of memory"), std::string::npos);
        EXPECT_EQ(host::liveBlocks(), before.blocks);
        EXPECT_EQ(host::liveArrays(), before.arrays);
    }
    // The fourth allocation is never reached by a call that makes three, so this one succeeds.
    // Setting 0 afterwards turns the hook off, so that no later test meets the failure.
    host::failCallocAt(4);
    EXPECT_TRUE(probe(1, {Array::scalar(1), Array::scalar(3)}).ok);
    host::failCallocAt(0);
    EXPECT_EQ(host::liveBlocks(), before.blocks);
}

TEST(Adapter, ArraysBuiltByCallersKeepTheirContents) {
    // The arguments after the size are rows, columns and values. Column 0 gets rows 2 and 0,
    // column 1 nothing, column 2 row 1, hence the column starts 0, 2, 2, 3.
    Array a = Array::sparseTriplets(3, 3, {2, 0, 1}, {0, 0, 2}, {5, 6, 7});
    EXPECT_EQ(a.jc(), (std::vector<int>{0, 2, 2, 3}));
    EXPECT_EQ(a.ir(), (std::vector<int>{2, 0, 1}));  // storage order as given
    EXPECT_EQ(a.values(), (std::vector<double>{5, 6, 7}));
    Array b = a.clone();
    EXPECT_TRUE(a.sameAs(b));
    // The full form runs column by column and puts each value at its row, so 6 (row 0) comes
    // before 5 (row 2) although it is stored second.
    EXPECT_EQ(a.full(), (std::vector<double>{6, 0, 5, 0, 0, 0, 0, 7, 0}));
    Array s = Array::structure({{"L", a}});
    // On a 1-by-1 structure setField adds a name that is not there yet, after the existing ones;
    // setElementField throws for an unknown name.
    s.setField("tmpsiz", Array::scalar(4));
    EXPECT_EQ(s.fieldNames(), (std::vector<std::string>{"L", "tmpsiz"}));
    EXPECT_TRUE(s.field("L").sameAs(a));
}

TEST(Adapter, StructureArraysOfAnySize) {
    Baseline before;
    {
        // 0-by-0 with fields: no element, so no field can be read or set.
        Array empty = Array::structArray(0, 0, {"a", "b"});
        EXPECT_TRUE(empty.isStruct());
        EXPECT_EQ(empty.numel(), 0u);
        EXPECT_EQ(mxGetField(empty.get(), 0, "a"), nullptr);
        EXPECT_THROW(empty.setElementField("a", Array::scalar(1), 0), std::invalid_argument);
        // 1-by-3: each element holds its own values; clones compare equal.
        Array row = Array::structArray(1, 3, {"a", "b"});
        for (int e = 0; e < 3; ++e) row.setElementField("b", Array::scalar(10 + e), e);
        // A field that exists but was never set reads as null, just like an element past the end.
        EXPECT_EQ(mxGetField(row.get(), 0, "a"), nullptr);
        for (int e = 0; e < 3; ++e) EXPECT_EQ(mxGetScalar(mxGetField(row.get(), e, "b")), 10 + e);
        EXPECT_EQ(mxGetField(row.get(), 3, "b"), nullptr);
        EXPECT_THROW(row.setElementField("c", Array::scalar(1), 0), std::invalid_argument);
        EXPECT_THROW(row.setField("a", Array::scalar(1)), std::invalid_argument);  // only for 1-by-1
        Array copy = row.clone();
        EXPECT_TRUE(copy.sameAs(row));
        // Changing element 2 from 12 to 0 in the copy must leave row alone, which shows that clone
        // does not share its fields.
        copy.setElementField("b", Array::scalar(0), 2);
        EXPECT_FALSE(copy.sameAs(row));
        // Sparse arrays with column starts no sound array holds.
        Array bad = Array::sparseStorage(3, 2, 1, {0, 5, 2}, {1});
        // sparseStorage keeps the column starts as given: 5 lies above both the final start 2 and
        // the room of 1. Only the header values are read here, because walking column 0 would run
        // past the stored entry.
        EXPECT_EQ(mxGetNzmax(bad.get()), 1);
        EXPECT_EQ(mxGetJc(bad.get())[1], 5);
    }
    EXPECT_EQ(host::liveArrays(), before.arrays);
    EXPECT_EQ(host::liveBlocks(), before.blocks);
}

// Mode 8 with variant 0 builds two arrays around blocks it allocated. With nlhs 1 the second array
// is dropped, and its block has to go with it.
TEST(Adapter, ArraysTakeOverBlocks) {
    Baseline before;
    for (int nlhs : {1, 2}) {
        CallResult r = probe(nlhs, {Array::scalar(8), Array::scalar(0)});
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(r.outputs[0].rows(), 3);
        EXPECT_EQ(r.outputs[0].cols(), 2);
        EXPECT_EQ(r.outputs[0].values(), (std::vector<double>{1, 2, 3, 4, 5, 6}));
        if (nlhs == 2) {
            EXPECT_EQ(r.outputs[1].values(), (std::vector<double>{8, 9}));
            Array copy = r.outputs[1].clone();
            EXPECT_EQ(copy.values(), (std::vector<double>{8, 9}));
        }
        // The blocks belong to the results (the one not handed back went with its array).
        EXPECT_EQ(host::liveBlocks(), before.blocks);
        // The clone made for nlhs 2 has already left its scope, so only the handed-back results
        // count.
        EXPECT_EQ(host::liveArrays(), before.arrays + nlhs);
    }
    EXPECT_EQ(host::liveArrays(), before.arrays);
    EXPECT_EQ(host::liveBlocks(), before.blocks);
}

TEST(Adapter, TakenOverBlocksAreReleasedOnErrorsAndRefusedWhenForeign) {
    Baseline before;
    // The variant goes in as the second argument. Messages are compared whole, so a change of
    // wording in the host or the probe breaks this table.
    const struct {
        int variant;
        const char* error;
    } cases[] = {{1, "probe failed after handing over blocks"},
                 {2, "mxSetPr: the block does not come from mxCalloc of this call."},
                 {3, "mxSetM/mxSetN: the array's values are shorter than its new size."}};
    for (const auto& c : cases) {
        CallResult r = probe(2, {Array::scalar(8), Array::scalar(c.variant)});
        EXPECT_FALSE(r.ok) << c.variant;
        EXPECT_EQ(r.error, c.error);
        EXPECT_EQ(host::liveBlocks(), before.blocks) << c.variant;
        EXPECT_EQ(host::liveArrays(), before.arrays) << c.variant;
    }
    // Under the failing-allocation hook: each of the three mxCalloc calls.
    for (long k = 1; k <= 3; ++k) {
        // Variant 0 succeeds when the hook is off, so an error here can only come from the
        // allocation made to fail.
        host::failCallocAt(k);
        CallResult r = probe(2, {Array::scalar(8), Array::scalar(0)});
        EXPECT_FALSE(r.ok) << k;
        EXPECT_NE(r.error.find("Out of memory"), std::string::npos) << k;
        EXPECT_EQ(host::liveBlocks(), before.blocks) << k;
        EXPECT_EQ(host::liveArrays(), before.arrays) << k;
    }
    host::failCallocAt(0);
}


// Blocks grow with zeros.  Large blocks live in mappings of their own:
// zero-filled, grown and cut with their contents kept, moved from the heap when
// they grow past the threshold; freed, they are kept for reuse (zeroed
// again) until releaseKeptBlocks returns them to the system.
TEST(Adapter, LargeBlocksLiveInMappingsOfTheirOwn) {
#if defined(__linux__)
    auto allZero = [](const unsigned char* p, std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i)
            if (p[i] != 0) return false;
        return true;
    };
    auto fill = [](unsigned char* p, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) p[i] = static_cast<unsigned char>(i % 251 + 1);
    };
    auto filled = [](const unsigned char* p, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i)
            if (p[i] != static_cast<unsigned char>(i % 251 + 1)) return false;
        return true;
    };
    const std::size_t big = host::kOwnMappingBytes * 4, small = 1000;
    auto* b = static_cast<unsigned char*>(mxCalloc(big, 1));
    auto* s = static_cast<unsigned char*>(mxCalloc(small, 1));
    ASSERT_TRUE(host::blockIsMapped(b));
    EXPECT_FALSE(host::blockIsMapped(s));
    EXPECT_TRUE(allZero(b, 0, big));
    fill(b, big);
    b = static_cast<unsigned char*>(mxRealloc(b, 8 * big));
    EXPECT_TRUE(filled(b, big));
    EXPECT_TRUE(allZero(b, big, 8 * big));
    // Cut inside a page, then grown again: the bytes cut off come back as
    // zeros.
    fill(b, 8 * big);
    b = static_cast<unsigned char*>(mxRealloc(b, big / 2 + 3));
    EXPECT_TRUE(filled(b, big / 2 + 3));
    b = static_cast<unsigned char*>(mxRealloc(b, 2 * big));
    EXPECT_TRUE(filled(b, big / 2 + 3));
    EXPECT_TRUE(allZero(b, big / 2 + 3, 2 * big));
    // A heap block grows with zeros too, and moves into a mapping once large.
    fill(s, small);
    s = static_cast<unsigned char*>(mxRealloc(s, 2 * small));
    EXPECT_FALSE(host::blockIsMapped(s));
    EXPECT_TRUE(filled(s, small));
    EXPECT_TRUE(allZero(s, small, 2 * small));
    s = static_cast<unsigned char*>(mxRealloc(s, big));
    EXPECT_TRUE(host::blockIsMapped(s));
    EXPECT_TRUE(filled(s, small));
    EXPECT_TRUE(allZero(s, 2 * small, big));
    // A freed mapping is kept and serves the next large block, which reads
    // as zeros throughout: pages written before as well as pages never
    // written (only every other page of b is written here).
    host::releaseKeptBlocks();
    const long page = sysconf(_SC_PAGESIZE);
    for (std::size_t i = 0; i < 2 * big; i += 2 * static_cast<std::size_t>(page)) b[i] = 7;
    mxFree(b);
    auto* c = static_cast<unsigned char*>(mxCalloc(big + 5, 1));
    EXPECT_EQ(c, b);  // the one kept mapping, cut to the new size in place
    EXPECT_TRUE(allZero(c, 0, big + 5));
    c = static_cast<unsigned char*>(mxRealloc(c, 2 * big));
    EXPECT_TRUE(allZero(c, 0, 2 * big));
    // A block growing past its own mapping moves into a kept mapping that
    // holds it: its bytes copied, what it gains zeros although the mapping's
    // last owner wrote there; inside that mapping it grows in place.
    auto* d = static_cast<unsigned char*>(mxCalloc(16 * big, 1));
    fill(d, 16 * big);
    mxFree(d);
    auto* e = static_cast<unsigned char*>(mxCalloc(2 * big, 1));
    EXPECT_NE(e, d);  // more than twice its length: not taken by a new block
    fill(e, 2 * big);
    e = static_cast<unsigned char*>(mxRealloc(e, 3 * big));
    EXPECT_EQ(e, d);
    EXPECT_TRUE(filled(e, 2 * big));
    EXPECT_TRUE(allZero(e, 2 * big, 3 * big));
    fill(e, 3 * big - 5);
    e = static_cast<unsigned char*>(mxRealloc(e, 12 * big));
    EXPECT_EQ(e, d);
    EXPECT_TRUE(filled(e, 3 * big - 5));
    EXPECT_TRUE(allZero(e, 3 * big - 5, 12 * big));
    mxFree(e);
    // Released: the pages are no longer mapped (mincore refuses them).
    void* firstPage = reinterpret_cast<void*>(reinterpret_cast<std::uintptr_t>(c) / page * page);
    unsigned char vec[1];
    mxFree(c);
    ASSERT_EQ(mincore(firstPage, 1, vec), 0);
    host::releaseKeptBlocks();
    EXPECT_EQ(mincore(firstPage, 1, vec), -1);
    mxFree(s);
#endif
}

// A freed mapping counts for the pages it holds resident, not its length: a
// mapping longer than the whole store (64 MiB) but mostly never written is
// kept and serves the next block of its size, zeroed; the same mapping with
// all its pages written holds more than the store and goes back to the
// system.
TEST(Adapter, KeptMappingsCountTheirResidentPages) {
#if defined(__linux__)
    host::releaseKeptBlocks();
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const std::size_t len = std::size_t(80) << 20;
    unsigned char vec[1];
    auto* sparse = static_cast<unsigned char*>(mxCalloc(len, 1));
    ASSERT_TRUE(host::blockIsMapped(sparse));
    for (std::size_t i = 0; i < len; i += len / 16) sparse[i] = 1;
    void* start = reinterpret_cast<void*>(reinterpret_cast<std::uintptr_t>(sparse) / page * page);
    mxFree(sparse);
    EXPECT_EQ(mincore(start, 1, vec), 0);  // kept
    auto* again = static_cast<unsigned char*>(mxCalloc(len, 1));
    EXPECT_EQ(again, sparse);
    EXPECT_EQ(again[len / 16], 0);
    for (std::size_t i = 0; i < len; i += page) again[i] = 1;
    mxFree(again);
    EXPECT_EQ(mincore(start, 1, vec), -1);  // returned to the system
    host::releaseKeptBlocks();
#endif
}
