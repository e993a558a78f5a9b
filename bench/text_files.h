// text_files.h: the generated text files the benchmark views.
#pragma once

#include <cstdint>
#include <string>

namespace bench {

struct TextFile {
    std::string path;
    std::uint64_t bytes = 0;
    std::uint64_t lines = 0;
};

// A file of `lines` lines of 60 to 80 printable characters (70 on average), in `dir`.
TextFile lines_file(const std::string& dir, std::uint64_t lines);
// A file of such lines, as many whole lines as fit in `bytes`.
TextFile bytes_file(const std::string& dir, std::uint64_t bytes);

}  // namespace bench
