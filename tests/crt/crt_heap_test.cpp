// The local heap: every block accounted, a budget that makes k_malloc fail, zero-byte blocks.
#include <cstring>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "crt/local_heap.h"
#include "win16.h"

namespace {

using namespace kelx::platform;

// Exercises the budgeted heap behind k_malloc and k_free, and the far pointers that name its
// blocks. The budget and the block and byte counts are shared between tests, so the fixture sets
// the default budget before and after each one and requires an empty heap at both ends. A test
// must therefore free what it allocates, even after lowering the budget.
class CrtHeapTest : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(local_heap_blocks_in_use(), 0u);
        set_local_heap_budget(kDefaultLocalHeapBudget);
    }
    void TearDown() override {
        set_local_heap_budget(kDefaultLocalHeapBudget);
        EXPECT_EQ(local_heap_blocks_in_use(), 0u);
        EXPECT_EQ(local_heap_bytes_in_use(), 0u);
    }
};

TEST_F(CrtHeapTest, DefaultBudgetHoldsTheLargestLoadedWindow) {
    // The largest loaded window is 2,048 lines of 256 bytes.
    EXPECT_EQ(local_heap_budget(), std::size_t{1} << 20);
    std::vector<void*> lines;
    for (int i = 0; i < 2048; ++i) {
        lines.push_back(k_malloc(256));
        ASSERT_NE(lines.back(), nullptr) << i;
        std::memset(lines.back(), 'x', 256);
    }
    // Only requested bytes are charged, with nothing for bookkeeping: 2,048 x 256 = 524,288, half
    // of the 1,048,576 budget.
    EXPECT_EQ(local_heap_bytes_in_use(), 2048u * 256u);
    for (void* p : lines)
        k_free(p);
}

TEST_F(CrtHeapTest, BudgetIsEnforcedAndFreeingGivesItBack) {
    set_local_heap_budget(100);
    void* a = k_malloc(60);
    void* b = k_malloc(40);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(k_malloc(1), nullptr) << "the budget is spent";
    EXPECT_EQ(local_heap_bytes_in_use(), 100u);
    EXPECT_EQ(local_heap_blocks_in_use(), 2u);
    k_free(a);
    EXPECT_EQ(local_heap_bytes_in_use(), 40u);
    // With 40 bytes still in use, 61 more would make 101 and are refused, while the 60 asked for
    // next land exactly on the limit and are granted.
    EXPECT_EQ(k_malloc(61), nullptr);
    void* c = k_malloc(60);
    EXPECT_NE(c, nullptr);
    // The budget may drop below what is in use: blocks already handed out can still be freed, and
    // only new requests fail.
    set_local_heap_budget(0);
    EXPECT_EQ(k_malloc(1), nullptr);
    k_free(b);
    k_free(c);
}

TEST_F(CrtHeapTest, ZeroByteBlocksAreUniqueAndFreeable) {
    set_local_heap_budget(0);
    std::set<void*> seen;
    for (int i = 0; i < 3; ++i) {
        void* p = k_malloc(0);
        ASSERT_NE(p, nullptr) << "even with no budget left";
        EXPECT_TRUE(seen.insert(p).second) << "each pointer differs";
    }
    // Zero-byte blocks count as blocks but not as bytes, so the fixture's block count would still
    // catch a leaked one.
    EXPECT_EQ(local_heap_blocks_in_use(), 3u);
    EXPECT_EQ(local_heap_bytes_in_use(), 0u);
    for (void* p : seen)
        k_free(p);
}

TEST_F(CrtHeapTest, FreeingNullOrAForeignPointerChangesNothing) {
    void* a = k_malloc(10);
    // The fixture does not reset this count, so the test measures the change from a starting
    // value.
    const std::size_t bad_before = local_heap_bad_frees();
    k_free(nullptr);
    EXPECT_EQ(local_heap_bad_frees(), bad_before);
    k_free(a);
    // This second free and the free of a stack address each add one bad free, and must not take
    // the block count below zero.
    k_free(a);
    int local = 0;
    k_free(&local);
    EXPECT_EQ(local_heap_bad_frees(), bad_before + 2);
    EXPECT_EQ(local_heap_blocks_in_use(), 0u);
}

}  // namespace

namespace {

TEST_F(CrtHeapTest, FarPointersNameLiveBlocksAndNothingElse) {
    char* a = static_cast<char*>(k_malloc(8));
    char* b = static_cast<char*>(k_malloc(8));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    const FARSTR far_a = a;
    const FARSTR far_b = b;
    EXPECT_EQ(static_cast<char*>(far_a), a);
    EXPECT_EQ(static_cast<char*>(far_b), b);
    EXPECT_NE(far_a.value(), far_b.value());
    EXPECT_EQ(far_a.value() & 0xFFFFu, 0u) << "a block's start is offset 0";
    // For an 8-byte block offsets up to 8 are accepted, since C allows forming the address one
    // past the end; 9 gives null.
    EXPECT_EQ(k_ptr_from_far(far_a.value() + 8), a + 8) << "the offset is added";
    EXPECT_EQ(k_ptr_from_far(far_a.value() + 9), nullptr) << "past the block's end";

    // Null, a pointer the heap did not hand out and an unknown selector are all null.
    char stack_bytes[4];
    EXPECT_TRUE(FARSTR(nullptr) == nullptr);
    EXPECT_TRUE(FARSTR(static_cast<char*>(nullptr)) == nullptr);
    EXPECT_TRUE(FARSTR(stack_bytes) == nullptr);
    EXPECT_TRUE(FARSTR(a + 1) == nullptr) << "only a block's start";
    EXPECT_EQ(k_ptr_from_far(0xFFFF0000u), nullptr);

    // A freed block's far pointer reads as null, and its selector goes to the next block.
    k_free(a);
    EXPECT_EQ(static_cast<char*>(far_a), nullptr);
    char* c = static_cast<char*>(k_malloc(4));
    ASSERT_NE(c, nullptr);
    const FARSTR far_c = c;
    // An old far pointer can thus come to name a new block: far_a and far_c now hold the same
    // value.
    EXPECT_EQ(far_c.value(), far_a.value());
    EXPECT_EQ(static_cast<char*>(far_c), c);
    EXPECT_EQ(static_cast<char*>(far_b), b) << "other blocks keep theirs";
    k_free(b);
    k_free(c);
}

}  // namespace
