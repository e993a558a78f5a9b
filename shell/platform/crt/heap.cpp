// heap.cpp: the program's local heap (k_malloc, k_free): host memory under a byte budget,
// every block accounted so tests can see how much the program holds.
#include <cstddef>
#include <memory>
#include <unordered_map>
#include <vector>

#include "crt/local_heap.h"
#include "win16.h"

namespace {

// A block the caller will write before it reads. The web build's C++ library (LLVM 14's)
// lacks make_unique_for_overwrite; there the block is zeroed, which costs a line's bytes.
std::unique_ptr<std::byte[]> uninitialised_bytes(std::size_t size) {
#if defined(__cpp_lib_smart_ptr_for_overwrite)
    return std::make_unique_for_overwrite<std::byte[]>(size);
#else
    return std::make_unique<std::byte[]>(size);
#endif
}

class LocalHeap {
  public:
    void* allocate(std::size_t size) {
        if (size > budget_ || bytes_in_use_ > budget_ - size)
            return nullptr;
        // Every block has a selector, for its far pointers; a heap with every selector taken
        // is as exhausted as one past its budget.
        if (free_selectors_.empty() && selectors_.size() >= kMaxSelectors)
            return nullptr;
        WORD selector;
        if (free_selectors_.empty()) {
            selectors_.push_back(nullptr);
            selector = static_cast<WORD>(selectors_.size());
        } else {
            selector = free_selectors_.back();
            free_selectors_.pop_back();
        }
        // A zero-byte block still gets a byte of its own, so every pointer is unique and
        // k_free can tell it from any other.
        auto data = uninitialised_bytes(size == 0 ? 1 : size);
        void* pointer = data.get();
        // The map's nodes never move, so the selector table can point at them.
        selectors_[selector - 1u] =
            &blocks_.emplace(pointer, Block{std::move(data), size, selector}).first->second;
        bytes_in_use_ += size;
        return pointer;
    }

    void release(void* pointer) {
        if (pointer == nullptr)
            return;
        const auto it = blocks_.find(pointer);
        if (it == blocks_.end()) {
            ++bad_frees_;
            return;
        }
        bytes_in_use_ -= it->second.size;
        selectors_[it->second.selector - 1u] = nullptr;
        free_selectors_.push_back(it->second.selector);
        blocks_.erase(it);
    }

    DWORD far_from_ptr(const void* pointer) const {
        if (pointer == nullptr)
            return 0;
        const auto it = blocks_.find(const_cast<void*>(pointer));
        return it == blocks_.end() ? 0 : static_cast<DWORD>(it->second.selector) << 16;
    }

    // Null for a selector that names no live block, or an offset beyond the block's end.
    char* ptr_from_far(DWORD far_pointer) const {
        const WORD selector = HIWORD(far_pointer);
        const WORD offset = LOWORD(far_pointer);
        if (selector == 0 || selector > selectors_.size())
            return nullptr;
        const Block* block = selectors_[selector - 1u];
        if (block == nullptr || offset > block->size)
            return nullptr;
        return reinterpret_cast<char*>(block->data.get()) + offset;
    }

    void set_budget(std::size_t bytes) { budget_ = bytes; }
    std::size_t budget() const { return budget_; }
    std::size_t bytes_in_use() const { return bytes_in_use_; }
    std::size_t blocks_in_use() const { return blocks_.size(); }
    std::size_t bad_frees() const { return bad_frees_; }

  private:
    struct Block {
        std::unique_ptr<std::byte[]> data;
        std::size_t size;  // as asked for, so k_free gives back exactly what k_malloc took
        WORD selector;     // 1 and up: 0 is the null far pointer's
    };
    static constexpr std::size_t kMaxSelectors = 0xFFFF;
    std::unordered_map<void*, Block> blocks_;
    // Selector s names selectors_[s - 1]; the freed ones are reused, the latest first.
    std::vector<const Block*> selectors_;
    std::vector<WORD> free_selectors_;
    std::size_t budget_ = kelx::platform::kDefaultLocalHeapBudget;
    std::size_t bytes_in_use_ = 0;
    std::size_t bad_frees_ = 0;
};

LocalHeap& heap() {
    static LocalHeap h;
    return h;
}

}  // namespace

namespace kelx::platform {

void set_local_heap_budget(std::size_t bytes) {
    heap().set_budget(bytes);
}
std::size_t local_heap_budget() {
    return heap().budget();
}
std::size_t local_heap_bytes_in_use() {
    return heap().bytes_in_use();
}
std::size_t local_heap_blocks_in_use() {
    return heap().blocks_in_use();
}
std::size_t local_heap_bad_frees() {
    return heap().bad_frees();
}

}  // namespace kelx::platform

void* k_malloc(UINT size) {
    return heap().allocate(size);
}

void k_free(void* block) {
    heap().release(block);
}

DWORD k_far_from_ptr(const void* pointer) {
    return heap().far_from_ptr(pointer);
}

char* k_ptr_from_far(DWORD far_pointer) {
    return heap().ptr_from_far(far_pointer);
}
