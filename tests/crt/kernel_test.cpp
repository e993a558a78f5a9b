// KERNEL: lstrlen, and global memory's handles, locks, growth and budget.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "kernel/global_memory.h"
#include "win16.h"

namespace {

using namespace kelx::platform;

// Checks the 16-bit string length and the handle-based global memory calls. A handle from
// GlobalAlloc is turned into an address by GlobalLock, and growth needs the block unlocked, so a
// caller unlocks, reallocates and locks again. The fixture puts the default budget back after each
// test and requires that no block or byte is still in use.
TEST(Lstrlen, CountsUpToTheNulAndStopsAtTheLargest16BitCount) {
    EXPECT_EQ(lstrlen(""), 0);
    EXPECT_EQ(lstrlen("a.txt 120"), 9);
    EXPECT_EQ(lstrlen(nullptr), 0);
    const std::string huge(40000, 'x');
    EXPECT_EQ(lstrlen(huge.c_str()), 32767) << "never a negative length";
}

class GlobalMemoryTest : public testing::Test {
  protected:
    void TearDown() override {
        set_global_memory_budget(kDefaultGlobalMemoryBudget);
        EXPECT_EQ(global_blocks_in_use(), 0u);
        EXPECT_EQ(global_bytes_in_use(), 0u);
    }
};

TEST_F(GlobalMemoryTest, BlocksStartZeroedAndGrowKeepingTheirBytes) {
    const HANDLE h = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 16);
    ASSERT_NE(h, 0);
    EXPECT_EQ(GlobalSize(h), 16u);
    auto* p = static_cast<unsigned char*>(GlobalLock(h));
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 16; ++i)
        ASSERT_EQ(p[i], 0) << i;
    std::memcpy(p, "0123456789abcdef", 16);

    // The refusal returns 0 while the handle stays valid at its old size, so a caller must not
    // overwrite its only copy of the handle with the result.
    EXPECT_EQ(GlobalReAlloc(h, 64, GMEM_MOVEABLE), 0) << "a locked block never moves";
    EXPECT_EQ(GlobalSize(h), 16u);
    EXPECT_EQ(GlobalUnlock(h), FALSE) << "its last lock is gone";

    ASSERT_EQ(GlobalReAlloc(h, 64, GMEM_MOVEABLE | GMEM_ZEROINIT), h);
    EXPECT_EQ(GlobalSize(h), 64u);
    EXPECT_EQ(global_bytes_in_use(), 64u);
    // The block may have moved, so its address is fetched again. Bytes 16 to 63 are zero because
    // the growth itself asked for GMEM_ZEROINIT.
    p = static_cast<unsigned char*>(GlobalLock(h));
    EXPECT_EQ(std::memcmp(p, "0123456789abcdef", 16), 0);
    for (int i = 16; i < 64; ++i)
        ASSERT_EQ(p[i], 0) << i;
    GlobalUnlock(h);
    EXPECT_EQ(GlobalFree(h), 0);
}

TEST_F(GlobalMemoryTest, LocksNestAndBadHandlesFail) {
    const HANDLE h = GlobalAlloc(GMEM_MOVEABLE, 8);
    void* first = GlobalLock(h);
    EXPECT_EQ(GlobalLock(h), first);
    EXPECT_EQ(GlobalUnlock(h), TRUE) << "one lock remains";
    EXPECT_EQ(GlobalUnlock(h), FALSE);
    // FALSE alone does not tell the release of the last lock from an unlock too many.
    EXPECT_EQ(GlobalUnlock(h), FALSE) << "not locked at all";
    EXPECT_EQ(GlobalFree(h), 0);
    for (HANDLE bad : {HANDLE{0}, h, HANDLE{999}}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(GlobalLock(bad), nullptr);
        EXPECT_EQ(GlobalSize(bad), 0u);
        EXPECT_EQ(GlobalReAlloc(bad, 8, GMEM_MOVEABLE), 0);
        // GlobalFree returns 0 for success and the handle itself for failure, so for handle 0 the
        // two look the same.
        EXPECT_EQ(GlobalFree(bad), bad);
    }
}

TEST_F(GlobalMemoryTest, BudgetRefusesAllocationAndGrowth) {
    set_global_memory_budget(100);
    EXPECT_EQ(GlobalAlloc(GMEM_MOVEABLE, 101), 0);
    const HANDLE h = GlobalAlloc(GMEM_MOVEABLE, 60);
    ASSERT_NE(h, 0);
    EXPECT_EQ(GlobalAlloc(GMEM_MOVEABLE, 41), 0);
    EXPECT_EQ(GlobalReAlloc(h, 101, GMEM_MOVEABLE), 0);
    EXPECT_EQ(GlobalSize(h), 60u) << "a refused growth leaves the block as it was";
    // Growth is charged by the difference: going from 60 to 100 needs only 40 more, although both
    // sizes together would exceed the budget.
    EXPECT_EQ(GlobalReAlloc(h, 100, GMEM_MOVEABLE), h);
    EXPECT_EQ(GlobalFree(h), 0);
}

}  // namespace
