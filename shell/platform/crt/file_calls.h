// file_calls.h: what the host side (tests, the platform's set-up, the benchmark) sees of the C
// runtime's file calls: their counters, the read interrupt and the read-ahead block. The
// program itself sees win16.h only.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>

namespace kelx::platform {

// File calls made since the last reset. A call counts whether it succeeds or not; bytes_read
// adds what successful reads returned. host_reads and host_bytes_read count the reads the
// runtime made of the host's files to serve them (fewer and larger: sequential reads of a
// regular file are served from blocks read ahead).
struct FileCallCounts {
    std::uint64_t opens = 0;
    std::uint64_t seeks = 0;
    std::uint64_t reads = 0;
    std::uint64_t bytes_read = 0;
    std::uint64_t host_reads = 0;
    std::uint64_t host_bytes_read = 0;
};
FileCallCounts file_call_counts();
void reset_file_call_counts();
// Handles currently open through k_open.
std::size_t open_file_count();

// Asked when a read goes to the host, at most every kReadInterruptPoll: while it answers
// true, such a k_read fails (-1), so long work on a file (the first paint's scan of a huge
// one) ends at once when the program is asked to close; reads served from the block read
// ahead, a few microseconds' worth, are not held up by the question. The platform points it
// at its display's close request; null (the default) never interrupts.
inline constexpr std::chrono::milliseconds kReadInterruptPoll{10};
void set_read_interrupt(std::function<bool()> pending);

// The block that sequential reads of a regular file are served from; 0 sends every read to
// the host as it is (the benchmark compares the two). Taken by files opened afterwards.
inline constexpr std::size_t kDefaultReadAheadSize = std::size_t{32} << 10;
void set_read_ahead_size(std::size_t bytes);

}  // namespace kelx::platform
