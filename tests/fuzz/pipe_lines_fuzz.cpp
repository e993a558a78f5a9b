// pipe_lines_fuzz.cpp: the counter of a pipe's display lines over any bytes, cut into blocks
// anywhere: after every block it must count as the byte-by-byte loop does, with each way of
// finding line feeds.
//
// Input: byte 0 picks the way (its value modulo 2: the fastest, memchr alone); byte 1 seeds the
// cuts (each block 1 to 1,024 bytes, or with its top bit 1 to 8); the rest is the stream.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "startup/line_counter_oracle.h"
#include "startup/viewed_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kelx::startup;
    if (size < 2)
        return 0;
    set_line_feed_search(data[0] % 2 == 0 ? LineFeedSearch::fastest : LineFeedSearch::memchr);
    const std::size_t largest = (data[1] & 0x80) != 0 ? 8 : 1024;
    std::uint32_t cut = data[1] | 1u;
    const std::string_view stream(reinterpret_cast<const char*>(data + 2), size - 2);
    DisplayLineCounter counter;
    ByteByByteCounter oracle;
    for (std::size_t at = 0; at < stream.size();) {
        cut = cut * 1103515245u + 12345u;
        const std::size_t n = std::min(stream.size() - at, 1 + (cut >> 8) % largest);
        counter.feed(stream.substr(at, n));
        oracle.feed(stream.substr(at, n));
        if (counter.lines() != oracle.lines())
            std::abort();
        at += n;
    }
    counter.feed("\n");
    oracle.feed("\n");
    if (counter.lines() != oracle.lines())
        std::abort();
    return 0;
}
