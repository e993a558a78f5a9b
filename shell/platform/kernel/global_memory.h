// global_memory.h: what the host side (tests) sees of KERNEL's global memory: its budget and
// its use. The program itself sees win16.h only.
#pragma once

#include <cstddef>

namespace kelx::platform {

// Global memory is not the 64 KB data segment, but it is not endless either: a
// GlobalAlloc or GlobalReAlloc that would take it past this many bytes fails.
inline constexpr std::size_t kDefaultGlobalMemoryBudget = std::size_t{16} << 20;
void set_global_memory_budget(std::size_t bytes);
std::size_t global_memory_budget();
std::size_t global_bytes_in_use();
std::size_t global_blocks_in_use();

}  // namespace kelx::platform
