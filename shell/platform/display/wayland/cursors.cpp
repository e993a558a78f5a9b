// cursors.cpp: Xcursor files and the themes' folders.
//
// An Xcursor file, all fields 32-bit little-endian: a header ("Xcur", its length, a version,
// the number of entries), then the entries of its table (type, subtype, where the chunk
// starts). A picture's chunk (type 0xfffd0002, subtype its nominal size) has a header of nine
// fields (its length, type, nominal size, version, width, height, hot spot x and y, the frame's
// delay) and then width x height pixels. Animated cursors hold several pictures of one size:
// the first is the one shown.
#include "display/wayland/cursors.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <limits>
#include <set>

namespace kelx::display {
namespace {

constexpr std::uint32_t kMagic = 0x72756358;  // "Xcur"
constexpr std::uint32_t kImageType = 0xfffd0002;
constexpr std::uint32_t kMaxEntries = 0x10000;
constexpr std::uint32_t kMaxSide = 1024;  // larger than any cursor a theme has
constexpr int kMaxInherits = 8;           // how deep inherited themes are followed

std::uint32_t field(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// Reads `count` fields at `offset`; false when the file ends first.
bool read_fields(const ReadAt& read, std::uint64_t offset, std::uint32_t* out, std::size_t count) {
    std::vector<std::uint8_t> bytes(count * 4);
    if (read(offset, bytes) != bytes.size())
        return false;
    for (std::size_t i = 0; i < count; ++i)
        out[i] = field(bytes.data() + i * 4);
    return true;
}

std::vector<std::string> cursor_path() {
    const char* path = std::getenv("XCURSOR_PATH");
    const std::string list =
        path && *path ? path : "~/.local/share/icons:~/.icons:/usr/share/icons:/usr/share/pixmaps";
    const char* home = std::getenv("HOME");
    std::vector<std::string> folders;
    std::size_t start = 0;
    while (start <= list.size()) {
        std::size_t end = list.find(':', start);
        if (end == std::string::npos)
            end = list.size();
        std::string folder = list.substr(start, end - start);
        if (folder.rfind("~/", 0) == 0)
            folder = home && *home ? std::string(home) + folder.substr(1) : std::string();
        if (!folder.empty())
            folders.push_back(folder);
        start = end + 1;
    }
    return folders;
}

// The file's first `most` bytes; empty when it cannot be read. (Plain reads: a stream would
// bring the C++ runtime's locales in, more memory than the cursors themselves.)
std::string read_text(const std::string& path, std::size_t most) {
    std::string text;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return text;
    std::array<char, 4096> chunk{};
    ssize_t n = 0;
    while (text.size() < most && (n = read(fd, chunk.data(), chunk.size())) > 0)
        text.append(chunk.data(), std::min(static_cast<std::size_t>(n), most - text.size()));
    close(fd);
    return text;
}

// The themes an index.theme's `Inherits` names, split at commas or semicolons.
std::vector<std::string> inherited(const std::string& index) {
    const std::string text = read_text(index, 65536);
    std::vector<std::string> themes;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        if (line.rfind("Inherits", 0) != 0)
            continue;
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos)
            continue;
        std::string name;
        for (const char c : line.substr(equals + 1) + ",") {
            if (c == ',' || c == ';') {
                if (!name.empty())
                    themes.push_back(name);
                name.clear();
            } else if (c != ' ' && c != '\t' && c != '\r') {
                name += c;
            }
        }
        break;
    }
    return themes;
}

std::optional<CursorImage> read_file(const std::string& path, int size) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    const ReadAt read = [fd](std::uint64_t offset, std::span<std::uint8_t> into) {
        std::size_t got = 0;
        while (got < into.size()) {
            const ssize_t n =
                pread(fd, into.data() + got, into.size() - got, static_cast<off_t>(offset + got));
            if (n <= 0)
                break;
            got += static_cast<std::size_t>(n);
        }
        return got;
    };
    std::optional<CursorImage> image = read_xcursor(read, size);
    close(fd);
    return image;
}

std::optional<CursorImage> find(const std::string& theme, const std::string& name, int size,
                                const std::vector<std::string>& path, std::set<std::string>& seen,
                                int depth) {
    if (theme.empty() || theme.find('/') != std::string::npos || theme == "." || theme == ".." ||
        depth > kMaxInherits || !seen.insert(theme).second)
        return std::nullopt;
    for (const std::string& folder : path)
        if (auto image = read_file(folder + "/" + theme + "/cursors/" + name, size))
            return image;
    // The first index.theme on the path says what the theme inherits.
    for (const std::string& folder : path) {
        const std::string index = folder + "/" + theme + "/index.theme";
        if (access(index.c_str(), R_OK) != 0)
            continue;
        for (const std::string& parent : inherited(index))
            if (auto image = find(parent, name, size, path, seen, depth + 1))
                return image;
        break;
    }
    return std::nullopt;
}

}  // namespace

std::optional<CursorImage> read_xcursor(const ReadAt& read, int size) {
    std::array<std::uint32_t, 4> header{};
    if (!read_fields(read, 0, header.data(), header.size()) || header[0] != kMagic ||
        header[1] < 16 || header[3] == 0 || header[3] > kMaxEntries)
        return std::nullopt;
    const std::uint32_t entries = header[3];
    std::vector<std::uint32_t> table(static_cast<std::size_t>(entries) * 3);
    if (!read_fields(read, header[1], table.data(), table.size()))
        return std::nullopt;
    // The nearest nominal size, and its first picture.
    std::optional<std::size_t> best;
    std::uint64_t best_distance = std::numeric_limits<std::uint64_t>::max();
    for (std::size_t i = 0; i < entries; ++i) {
        if (table[i * 3] != kImageType)
            continue;
        const std::int64_t nominal = table[i * 3 + 1];
        const auto distance = static_cast<std::uint64_t>(std::llabs(nominal - size));
        if (distance < best_distance) {
            best = i;
            best_distance = distance;
        }
    }
    if (!best)
        return std::nullopt;
    const std::uint64_t at = table[*best * 3 + 2];
    std::array<std::uint32_t, 9> chunk{};
    if (!read_fields(read, at, chunk.data(), chunk.size()) || chunk[0] < 36 ||
        chunk[1] != kImageType || chunk[2] != table[*best * 3 + 1])
        return std::nullopt;
    const std::uint32_t width = chunk[4], height = chunk[5], hot_x = chunk[6], hot_y = chunk[7];
    if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide || hot_x > width ||
        hot_y > height)
        return std::nullopt;
    CursorImage image;
    image.width = static_cast<int>(width);
    image.height = static_cast<int>(height);
    image.hot_x = static_cast<int>(hot_x);
    image.hot_y = static_cast<int>(hot_y);
    image.pixels.resize(static_cast<std::size_t>(width) * height);
    if (!read_fields(read, at + chunk[0], image.pixels.data(), image.pixels.size()))
        return std::nullopt;
    return image;
}

std::optional<CursorImage> load_theme_cursor(const std::string& theme, const std::string& name,
                                             int size) {
    if (name.empty() || name.find('/') != std::string::npos)
        return std::nullopt;
    std::set<std::string> seen;
    return find(theme.empty() ? "default" : theme, name, size, cursor_path(), seen, 0);
}

}  // namespace kelx::display
