// crt_stats.h: what the host side (tests, the startup code) sees of the C runtime: counters of
// the file calls and the local heap's budget and use. The program itself sees win16.h only.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kelx::platform {

// File calls made since the last reset. A call counts whether it succeeds or not; bytes_read
// adds what successful reads returned.
struct FileCallCounts {
    std::uint64_t opens = 0;
    std::uint64_t seeks = 0;
    std::uint64_t reads = 0;
    std::uint64_t bytes_read = 0;
};
FileCallCounts file_call_counts();
void reset_file_call_counts();
// Handles currently open through k_open.
std::size_t open_file_count();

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
