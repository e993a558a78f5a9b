// local_heap.h: what the host side (tests) sees of the C runtime's local heap: its budget and
// its use. The program itself sees win16.h only.
#pragma once

#include <cstddef>

namespace kelx::platform {

// The local heap that k_malloc and k_free work on. Its budget is in bytes of user data (what
// the callers asked for); a k_malloc that would take the heap past it returns null.
inline constexpr std::size_t kDefaultLocalHeapBudget = std::size_t{1} << 20;
void set_local_heap_budget(std::size_t bytes);
std::size_t local_heap_budget();
std::size_t local_heap_bytes_in_use();
std::size_t local_heap_blocks_in_use();
// k_free calls with a pointer that k_malloc did not hand out (or already took back); they
// are ignored, and counted so a test can catch a double free.
std::size_t local_heap_bad_frees();

}  // namespace kelx::platform
