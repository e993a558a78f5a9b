// reference_scan.h: the file's display lines computed the plain way, byte by byte, apart from
// the viewer's scan, for the checks that compare the two (the model check, the scan's fuzz
// target).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace kelx::test {

inline constexpr std::size_t kMaxRecords = 28672;
inline constexpr int kCut = 256;

// One display line as (offset, length).
struct DisplayLine {
    std::int32_t position;
    int length;
};

// A line ends at a line feed, at 256 counted characters or at the file's end; carriage
// returns are not counted. The first kMaxRecords lines.
inline std::vector<DisplayLine> display_lines(std::string_view bytes) {
    std::vector<DisplayLine> lines;
    std::int32_t start = 0;
    int counted = 0;
    for (std::size_t i = 0; i < bytes.size() && lines.size() < kMaxRecords; ++i) {
        const unsigned char b = static_cast<unsigned char>(bytes[i]);
        if (b != '\r' && b != '\n')
            ++counted;
        const bool last = i + 1 == bytes.size();
        if (b == '\n' || counted == kCut || last) {
            lines.push_back({start, counted});
            counted = 0;
            start = static_cast<std::int32_t>(i + 1);
        }
    }
    return lines;
}

}  // namespace kelx::test
