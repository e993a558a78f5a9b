// text_files.cpp: generating the benchmark's text files, the same bytes on every run.
#include "text_files.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <vector>

namespace bench {
namespace {

// Lower-case words of 2 to 9 letters, one space between them; fixed seed, so a file once
// written can be used again by later runs.
class LineMaker {
  public:
    std::string next() {
        std::size_t length = 60 + random() % 21;
        std::string line;
        while (line.size() < length) {
            std::size_t word = 2 + random() % 8;
            for (std::size_t i = 0; i < word && line.size() < length; ++i) {
                line.push_back(static_cast<char>('a' + random() % 26));
            }
            if (line.size() < length - 1)
                line.push_back(' ');
        }
        line.push_back('\n');
        return line;
    }

  private:
    std::uint64_t random() {  // xorshift64
        state_ ^= state_ << 13;
        state_ ^= state_ >> 7;
        state_ ^= state_ << 17;
        return state_;
    }
    std::uint64_t state_ = 0x6b656c7862656e63;
};

// Writes the file under a temporary name and renames it, so a file of the final name is
// always whole; then reads it through once, which counts its lines and leaves it in the page
// cache for every program alike.
TextFile prepare(const std::string& dir, const std::string& name, std::uint64_t max_lines,
                 std::uint64_t max_bytes) {
    namespace fs = std::filesystem;
    fs::create_directories(dir);
    TextFile file;
    file.path = (fs::path(dir) / name).string();
    if (!fs::exists(file.path)) {
        std::string temporary = file.path + ".partial";
        {
            std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
            if (!out)
                throw std::runtime_error("cannot write " + temporary);
            LineMaker maker;
            std::string chunk;
            std::uint64_t lines = 0, bytes = 0;
            while (lines < max_lines) {
                std::string line = maker.next();
                if (bytes + line.size() > max_bytes)
                    break;
                chunk += line;
                bytes += line.size();
                ++lines;
                if (chunk.size() >= (1u << 20)) {
                    out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
                    chunk.clear();
                }
            }
            out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
            if (!out.flush())
                throw std::runtime_error("cannot write " + temporary);
        }
        fs::rename(temporary, file.path);
    }
    std::ifstream in(file.path, std::ios::binary);
    std::vector<char> buffer(1u << 20);
    while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount()) {
        auto got = static_cast<std::size_t>(in.gcount());
        file.bytes += got;
        for (std::size_t i = 0; i < got; ++i)
            file.lines += buffer[i] == '\n';
    }
    return file;
}

}  // namespace

TextFile lines_file(const std::string& dir, std::uint64_t lines) {
    return prepare(dir, "lines-" + std::to_string(lines) + ".txt", lines, UINT64_MAX);
}

TextFile bytes_file(const std::string& dir, std::uint64_t bytes) {
    return prepare(dir, "bytes-" + std::to_string(bytes) + ".txt", UINT64_MAX, bytes);
}

}  // namespace bench
