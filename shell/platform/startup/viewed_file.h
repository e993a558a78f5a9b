// viewed_file.h: what the launcher does for the viewer's file before the viewer runs. Standard
// input that is data (a pipe, a FIFO, a regular file) is read into an anonymous memory file,
// and a name the viewer's command line cannot carry (one holding a space) is opened here;
// either is handed to the viewer by a descriptor name (/dev/fd/N), which its command-line
// rules take as they are. Keys then come from the controlling terminal.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kelx::startup {

// The viewer's line table holds at most this many display lines, each at most this many
// characters of a file's line: more of a pipe than that is never shown, so never read.
inline constexpr std::size_t kTableDisplayLines = 28672;
inline constexpr std::size_t kDisplayLineWidth = 256;

// A file descriptor, closed with its owner.
class Descriptor {
  public:
    Descriptor() = default;
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor();
    Descriptor(Descriptor&& other) noexcept : fd_(other.release()) {}
    Descriptor& operator=(Descriptor&& other) noexcept;
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    int release();

  private:
    int fd_ = -1;
};

// Counts a stream's display lines as the viewer's scan cuts them (a line break ends one,
// every kDisplayLineWidth characters of a long line make another; carriage returns take no
// place), to tell when the line table would be full.
class DisplayLineCounter {
  public:
    void feed(std::string_view bytes);
    // The table could hold no more: what comes after would not be shown.
    bool full() const;
    std::size_t lines() const { return lines_; }
    std::size_t bytes() const { return bytes_; }

  private:
    std::size_t lines_ = 0;    // display lines of the lines ended so far
    std::size_t in_line_ = 0;  // characters of the line not yet ended
    std::size_t bytes_ = 0;    // everything fed, carriage returns too
};

// How DisplayLineCounter finds line feeds: the fastest way the processor has (the default:
// AVX2 where it has it, then memchr), or memchr alone, for the tests that compare them.
enum class LineFeedSearch { fastest, memchr };
void set_line_feed_search(LineFeedSearch search);

// Reads `fd` into an anonymous memory file until its end, until the line table is full, or
// until Ctrl+C. With `show_progress`, a status line on the terminal tells how far the read has
// come (ReadProgress); `what` names the input there and in errors. Throws UsageError when the
// read fails (a directory, say) or no memory file can be made.
Descriptor read_into_memory(int fd, const std::string& what, bool show_progress);

// Whether `fd` is input to be read rather than a terminal or a device: a pipe, a FIFO, a socket,
// a regular file, or a directory (whose read then fails, and says so).
bool is_input_data(int fd);

// The name the viewer is to open for `fd`: /dev/fd/N.
std::string descriptor_name(int fd);

// What the viewer's words become, with the descriptors they name kept open for the run.
struct ViewedFile {
    std::vector<std::string> words;
    Descriptor held;
};

// With no words and standard input data (a pipe, a FIFO, a regular file, a directory; not a
// terminal nor a device such as /dev/null), or with the word "-" for the file: standard input
// read into memory. A FIFO named for the file: read into memory the same way, whatever its
// name. A file name holding a space: the file opened here (a name that cannot be opened
// becomes one that cannot either, so the viewer shows its empty window). Every other word
// goes on as it is. `show_progress` as for read_into_memory.
ViewedFile prepare_viewed_file(std::vector<std::string> words, bool show_progress);

// Keys for a display in the terminal come from the controlling terminal when standard input
// is not one: it is put on standard input. Throws UsageError when there is none.
void take_keys_from_terminal();

}  // namespace kelx::startup
