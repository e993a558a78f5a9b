// global.cpp: KERNEL's global memory (GlobalAlloc, GlobalReAlloc, GlobalLock, GlobalUnlock,
// GlobalFree, GlobalSize): blocks of host memory behind 16-bit handles, under a byte budget.
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "kernel/global_memory.h"
#include "win16.h"

namespace {

// Handle 0 means failure, so block i has handle i + 1.
constexpr std::size_t kMaxBlocks = std::numeric_limits<HANDLE>::max();

// Blocks live in the host's malloc heap so that growing one is a realloc: a large block then
// grows where it is, or is moved by the system without a second copy being resident.
struct FreeBytes {
    void operator()(std::byte* bytes) const { std::free(bytes); }
};

struct Block {
    std::unique_ptr<std::byte, FreeBytes> bytes;
    std::size_t size = 0;
    int locks = 0;
};

class GlobalMemory {
  public:
    // `zero`: the block's bytes start at zero (GMEM_ZEROINIT); otherwise their first values
    // are whatever the heap held, for a holder that writes every byte itself.
    HANDLE allocate(DWORD size, bool zero) {
        if (!fits(0, size))
            return 0;
        std::size_t slot = 0;
        while (slot < blocks_.size() && blocks_[slot])
            ++slot;
        if (slot == kMaxBlocks)
            return 0;
        const std::size_t bytes_wanted = size == 0 ? 1 : size;
        std::unique_ptr<std::byte, FreeBytes> bytes(static_cast<std::byte*>(
            zero ? std::calloc(bytes_wanted, 1) : std::malloc(bytes_wanted)));
        if (!bytes)
            return 0;
        if (slot == blocks_.size())
            blocks_.emplace_back();
        blocks_[slot].emplace();
        blocks_[slot]->bytes = std::move(bytes);
        blocks_[slot]->size = size;
        bytes_in_use_ += size;
        return static_cast<HANDLE>(slot + 1);
    }

    // A locked block is never moved: its holder's pointer would dangle. Unlock, resize, then
    // lock again for the new address. `zero`: the bytes a growth adds start at zero.
    HANDLE reallocate(HANDLE handle, DWORD size, bool zero) {
        Block* block = find(handle);
        if (block == nullptr || block->locks > 0 || !fits(block->size, size))
            return 0;
        void* moved = std::realloc(block->bytes.get(), size == 0 ? 1 : size);
        if (moved == nullptr)
            return 0;  // the old block is still there, unchanged
        static_cast<void>(block->bytes.release());
        block->bytes.reset(static_cast<std::byte*>(moved));
        if (zero && size > block->size)
            std::memset(block->bytes.get() + block->size, 0, size - block->size);
        bytes_in_use_ = bytes_in_use_ - block->size + size;
        block->size = size;
        return handle;
    }

    LPVOID lock(HANDLE handle) {
        Block* block = find(handle);
        if (block == nullptr || block->size == 0)
            return nullptr;
        ++block->locks;
        return block->bytes.get();
    }

    // TRUE while the block stays locked, FALSE once its last lock is gone.
    BOOL unlock(HANDLE handle) {
        Block* block = find(handle);
        if (block == nullptr || block->locks == 0)
            return FALSE;
        --block->locks;
        return block->locks > 0 ? TRUE : FALSE;
    }

    // 0 once freed; the handle itself when it named no block.
    HANDLE release(HANDLE handle) {
        Block* block = find(handle);
        if (block == nullptr)
            return handle;
        bytes_in_use_ -= block->size;
        blocks_[handle - 1].reset();
        return 0;
    }

    DWORD size(HANDLE handle) {
        Block* block = find(handle);
        return block == nullptr ? 0 : static_cast<DWORD>(block->size);
    }

    void set_budget(std::size_t bytes) { budget_ = bytes; }
    std::size_t budget() const { return budget_; }
    std::size_t bytes_in_use() const { return bytes_in_use_; }
    std::size_t blocks_in_use() const {
        std::size_t n = 0;
        for (const auto& b : blocks_)
            n += b ? 1 : 0;
        return n;
    }

  private:
    Block* find(HANDLE handle) {
        if (handle == 0 || handle > blocks_.size() || !blocks_[handle - 1])
            return nullptr;
        return &*blocks_[handle - 1];
    }

    // Whether a block of old_size bytes may become new_size bytes within the budget.
    bool fits(std::size_t old_size, std::size_t new_size) const {
        const std::size_t others = bytes_in_use_ - old_size;
        return new_size <= budget_ && others <= budget_ - new_size;
    }

    std::vector<std::optional<Block>> blocks_;
    std::size_t budget_ = kelx::platform::kDefaultGlobalMemoryBudget;
    std::size_t bytes_in_use_ = 0;
};

GlobalMemory& memory() {
    static GlobalMemory m;
    return m;
}

}  // namespace

namespace kelx::platform {

void set_global_memory_budget(std::size_t bytes) {
    memory().set_budget(bytes);
}
std::size_t global_memory_budget() {
    return memory().budget();
}
std::size_t global_bytes_in_use() {
    return memory().bytes_in_use();
}
std::size_t global_blocks_in_use() {
    return memory().blocks_in_use();
}

}  // namespace kelx::platform

// Every block may move while unlocked, so of the flags only GMEM_ZEROINIT changes anything.
HANDLE GlobalAlloc(WORD wFlags, DWORD dwBytes) {
    return memory().allocate(dwBytes, (wFlags & GMEM_ZEROINIT) != 0);
}
HANDLE GlobalReAlloc(HANDLE hMem, DWORD dwBytes, WORD wFlags) {
    return memory().reallocate(hMem, dwBytes, (wFlags & GMEM_ZEROINIT) != 0);
}
LPVOID GlobalLock(HANDLE hMem) {
    return memory().lock(hMem);
}
BOOL GlobalUnlock(HANDLE hMem) {
    return memory().unlock(hMem);
}
HANDLE GlobalFree(HANDLE hMem) {
    return memory().release(hMem);
}
DWORD GlobalSize(HANDLE hMem) {
    return memory().size(hMem);
}
