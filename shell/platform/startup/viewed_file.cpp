// viewed_file.cpp: standard input read into memory, names the viewer cannot take opened.
#include "startup/viewed_file.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "fd_write.h"
#include "startup/option_values.h"
#include "startup/read_progress.h"
#include "startup/startup.h"

namespace kelx::startup {

namespace {

// A name that never names a file: what a name the launcher could not open is handed on as.
constexpr std::string_view kNoFile = "/dev/fd/-1";

// Carriage returns take no place in a display line, so a stream of them alone would never
// fill the table: past this many bytes the read stops all the same.
constexpr std::size_t kMaxBytes = 4 * kTableDisplayLines * kDisplayLineWidth;

// A pipe's read takes at most this much at a time.
constexpr std::size_t kReadBlock = 64 * 1024;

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

namespace {

// The carriage returns among `size` bytes.
std::size_t returns_in(const char* at, std::size_t size) {
    std::size_t count = 0;
    const char* const end = at + size;
    while ((at = static_cast<const char*>(std::memchr(at, '\r', end - at))) != nullptr) {
        ++count;
        ++at;
    }
    return count;
}

// What the counter keeps from block to block.
struct LineCount {
    std::size_t lines = 0;    // display lines of the lines ended so far
    std::size_t in_line = 0;  // characters of the line not yet ended
};

// Ends the line whose last `size` bytes (its line feed not included) are at `at`.
[[gnu::always_inline]] inline void end_line(LineCount& count, const char* at, std::size_t size) {
    // A line of no more bytes than a display line's width is one display line, whatever
    // returns it holds: only a longer one needs its characters counted.
    std::size_t characters = count.in_line + size;
    count.in_line = 0;
    if (characters <= kDisplayLineWidth) {
        ++count.lines;
        return;
    }
    characters -= returns_in(at, size);
    // An empty line is one display line; a long one, one per width or part of it.
    count.lines += characters == 0 ? 1 : (characters + kDisplayLineWidth - 1) / kDisplayLineWidth;
}

LineFeedSearch g_search = LineFeedSearch::fastest;

#if defined(__x86_64__)
// The line feeds among the 64 bytes at `p`, a bit for each.
__attribute__((target("avx2"))) inline std::uint64_t feeds_avx2(const char* p) {
    const __m256i feed = _mm256_set1_epi8('\n');
    const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(low, feed))) |
           static_cast<std::uint64_t>(
               static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(high, feed))))
               << 32;
}

// Ends every line whose line feed lies in the whole 64-byte blocks of `data`, a block at a
// time; `line` is where the line not yet ended starts. The bytes after the last whole block
// are left to memchr. Flattened: the masks are compiled into the loop, for AVX2.
__attribute__((target("avx2"), flatten)) std::size_t end_lines_avx2(LineCount& count,
                                                                    const char* data,
                                                                    std::size_t size,
                                                                    std::size_t& line) {
    std::size_t at = 0;
    for (; at + 64 <= size; at += 64) {
        for (std::uint64_t found = feeds_avx2(data + at); found != 0; found &= found - 1) {
            const std::size_t end = at + static_cast<std::size_t>(std::countr_zero(found));
            end_line(count, data + line, end - line);
            line = end + 1;
        }
    }
    return at;
}

// Where the processor has AVX2 (most of today's x86-64 ones), the blocks are searched with it
// before memchr takes the rest: the pipe's first screen costs 16% fewer instructions than
// with memchr alone. 0: memchr finds every line feed.
std::size_t end_lines_fast(LineCount& count, const char* data, std::size_t size,
                           std::size_t& line) {
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2 && g_search == LineFeedSearch::fastest ? end_lines_avx2(count, data, size, line)
                                                       : 0;
}
#else
std::size_t end_lines_fast(LineCount&, const char*, std::size_t, std::size_t&) {
    return 0;  // memchr finds every line feed
}
#endif

}  // namespace

void set_line_feed_search(LineFeedSearch search) {
    g_search = search;
}

void DisplayLineCounter::feed(std::string_view bytes) {
    // This runs over every byte of a pipe, and most bytes are no line feed: they are looked
    // for many at a time, and the bytes between them are only looked at again for a line
    // longer than a display line.
    bytes_ += bytes.size();
    const char* const data = bytes.data();
    const std::size_t size = bytes.size();
    LineCount count{lines_, in_line_};
    std::size_t line = 0;  // where the line not yet ended starts in `bytes`
    std::size_t at = end_lines_fast(count, data, size, line);
    while (const char* end = static_cast<const char*>(std::memchr(data + at, '\n', size - at))) {
        end_line(count, data + line, static_cast<std::size_t>(end - (data + line)));
        line = static_cast<std::size_t>(end - data) + 1;
        at = line;
    }
    count.in_line += size - line - returns_in(data + line, size - line);
    lines_ = count.lines;
    in_line_ = count.in_line;
}

bool DisplayLineCounter::full() const {
    return lines_ + in_line_ / kDisplayLineWidth >= kTableDisplayLines || bytes_ >= kMaxBytes;
}

Descriptor read_into_memory(int fd, const std::string& what, bool show_progress) {
    Descriptor memory(memfd_create("kelx-standard-input", MFD_CLOEXEC));
    if (!memory)
        throw UsageError(system_error("cannot keep " + what + " in memory"));
    std::optional<ReadProgress> progress;
    if (show_progress)
        progress.emplace(what);
    const bool watched = progress && progress->active();
    DisplayLineCounter counter;
    std::vector<char> buffer(kReadBlock);
    int wait_ms = watched ? progress->update(0, 0) : -1;
    while (!counter.full()) {
        // The input and Ctrl+C are waited for together; the line is redrawn between reads.
        std::array<pollfd, 2> ready{
            {{fd, POLLIN, 0}, {watched ? progress->interrupt_fd() : -1, POLLIN, 0}}};
        if (poll(ready.data(), ready.size(), wait_ms) < 0 && errno != EINTR)
            throw UsageError(system_error("cannot read " + what));
        if (watched && progress->interrupted())
            break;  // the viewer shows what has come, exactly
        ssize_t n = 0;
        if (ready[0].revents != 0) {
            n = read(fd, buffer.data(), buffer.size());
            if (n == 0)
                break;
            if (n < 0 && errno != EINTR && errno != EAGAIN)
                throw UsageError(system_error("cannot read " + what));
        }
        if (n > 0) {
            const std::string_view got(buffer.data(), static_cast<std::size_t>(n));
            counter.feed(got);
            if (!write_all(memory.get(), got))
                throw UsageError(system_error("cannot keep " + what + " in memory"));
        }
        if (watched)
            wait_ms = progress->update(counter.lines(), counter.bytes());
    }
    return memory;
}

bool is_input_data(int fd) {
    struct stat st {};
    if (fstat(fd, &st) != 0)
        return false;
    return S_ISFIFO(st.st_mode) || S_ISREG(st.st_mode) || S_ISSOCK(st.st_mode) ||
           S_ISDIR(st.st_mode);
}

std::string descriptor_name(int fd) {
    return "/dev/fd/" + std::to_string(fd);
}

ViewedFile prepare_viewed_file(std::vector<std::string> words, bool show_progress) {
    ViewedFile viewed;
    if (words.empty() && is_input_data(STDIN_FILENO)) {
        viewed.held = read_into_memory(STDIN_FILENO, "standard input", show_progress);
        words.push_back(descriptor_name(viewed.held.get()));
    } else if (!words.empty() && words[0] == "-") {
        viewed.held = read_into_memory(STDIN_FILENO, "standard input", show_progress);
        words[0] = descriptor_name(viewed.held.get());
    } else if (struct stat st{};
               !words.empty() && stat(words[0].c_str(), &st) == 0 && S_ISFIFO(st.st_mode)) {
        // A FIFO is read as a pipe is: opened without waiting for a writer (which would
        // block before anything shows), then read, with Ctrl+C and the line, until its last
        // writer is done. Its bytes are not there to be read again later. One that cannot be
        // opened is a file that cannot: the viewer's empty window.
        const Descriptor fifo(open(words[0].c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
        if (fifo)
            viewed.held = read_into_memory(fifo.get(), quote_for_message(words[0]), show_progress);
        words[0] = viewed.held ? descriptor_name(viewed.held.get()) : std::string(kNoFile);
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
