// heap.cpp: the program's local heap (k_malloc, k_free): host memory under a byte budget,
// every block accounted so tests can see how much the program holds.
#include <cstddef>
#include <memory>
#include <unordered_map>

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
        // A zero-byte block still gets a byte of its own, so every pointer is unique and
        // k_free can tell it from any other.
        auto data = uninitialised_bytes(size == 0 ? 1 : size);
        void* pointer = data.get();
        blocks_.emplace(pointer, Block{std::move(data), size});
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
        blocks_.erase(it);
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
    };
    std::unordered_map<void*, Block> blocks_;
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
