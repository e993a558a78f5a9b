// viewed_file.cpp: standard input read into memory, names the viewer cannot take opened.
#include "startup/viewed_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <utility>

#include "startup/startup.h"

namespace kelx::startup {

namespace {

// A name that never names a file: what a name the launcher could not open is handed on as.
constexpr std::string_view kNoFile = "/dev/fd/-1";

// Carriage returns take no place in a display line, so a stream of them alone would never
// fill the table: past this many bytes the read stops all the same.
constexpr std::size_t kMaxBytes = 4 * kTableDisplayLines * kDisplayLineWidth;

bool is_data(int fd) {
    struct stat st {};
    if (fstat(fd, &st) != 0)
        return false;
    return S_ISFIFO(st.st_mode) || S_ISREG(st.st_mode) || S_ISSOCK(st.st_mode);
}

std::string system_error(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

}  // namespace

Descriptor::~Descriptor() {
    if (fd_ >= 0)
        close(fd_);
}

Descriptor& Descriptor::operator=(Descriptor&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0)
            close(fd_);
        fd_ = other.release();
    }
    return *this;
}

int Descriptor::release() {
    return std::exchange(fd_, -1);
}

void DisplayLineCounter::feed(std::string_view bytes) {
    bytes_ += bytes.size();
    // Line feeds and carriage returns are found with memchr, which takes many bytes a step:
    // this runs over every byte of a pipe, and most of them are neither. A block without a
    // carriage return (nearly every block of text) is not searched for one line by line.
    const bool any_return = std::memchr(bytes.data(), '\r', bytes.size()) != nullptr;
    const char* at = bytes.data();
    const char* const end = at + bytes.size();
    while (at < end) {
        const auto left = static_cast<std::size_t>(end - at);
        const char* const feed = static_cast<const char*>(std::memchr(at, '\n', left));
        const char* const line_end = feed ? feed : end;
        std::size_t characters = static_cast<std::size_t>(line_end - at);
        if (any_return) {
            for (const char* r = at;
                 (r = static_cast<const char*>(std::memchr(r, '\r', line_end - r))) != nullptr; ++r)
                --characters;
        }
        in_line_ += characters;
        if (!feed)
            break;
        // An empty line is one display line; a long one, one per width or part of it.
        lines_ += in_line_ == 0 ? 1 : (in_line_ + kDisplayLineWidth - 1) / kDisplayLineWidth;
        in_line_ = 0;
        at = feed + 1;
    }
}

bool DisplayLineCounter::full() const {
    return lines_ + in_line_ / kDisplayLineWidth >= kTableDisplayLines || bytes_ >= kMaxBytes;
}

Descriptor read_into_memory(int fd) {
    Descriptor memory(memfd_create("kelx-standard-input", MFD_CLOEXEC));
    if (!memory)
        throw UsageError(system_error("cannot keep standard input in memory"));
    DisplayLineCounter counter;
    std::array<char, 64 * 1024> buffer{};
    while (!counter.full()) {
        const ssize_t n = read(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;  // the end, or an error: what came before is shown
        const std::string_view got(buffer.data(), static_cast<std::size_t>(n));
        counter.feed(got);
        std::string_view left = got;
        while (!left.empty()) {
            const ssize_t w = write(memory.get(), left.data(), left.size());
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0)
                throw UsageError(system_error("cannot keep standard input in memory"));
            left.remove_prefix(static_cast<std::size_t>(w));
        }
    }
    return memory;
}

std::string descriptor_name(int fd) {
    return "/dev/fd/" + std::to_string(fd);
}

ViewedFile prepare_viewed_file(std::vector<std::string> words) {
    ViewedFile viewed;
    if (words.empty() && is_data(STDIN_FILENO)) {
        viewed.held = read_into_memory(STDIN_FILENO);
        words.push_back(descriptor_name(viewed.held.get()));
    } else if (!words.empty() && words[0] == "-") {
        viewed.held = read_into_memory(STDIN_FILENO);
        words[0] = descriptor_name(viewed.held.get());
    } else if (!words.empty() && words[0].find(' ') != std::string::npos) {
        viewed.held = Descriptor(open(words[0].c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
        words[0] = viewed.held ? descriptor_name(viewed.held.get()) : std::string(kNoFile);
    }
    viewed.words = std::move(words);
    return viewed;
}

void take_keys_from_terminal() {
    if (isatty(STDIN_FILENO))
        return;
    const Descriptor tty(open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!tty)
        throw UsageError(
            "standard input is not a terminal and there is no controlling terminal (/dev/tty) "
            "to read keys from (use --headless)");
    if (dup2(tty.get(), STDIN_FILENO) < 0)
        throw UsageError(system_error("cannot read keys from the terminal"));
}

}  // namespace kelx::startup
