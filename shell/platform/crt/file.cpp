// file.cpp: the C runtime's file calls (k_open, k_filelength, k_lseek, k_read, k_close) over
// host file descriptors, behind a table of 16-bit handles; sequential reads of a regular file
// come from blocks read ahead.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <utility>

#include "crt/file_calls.h"
#include "crt/handle_table.h"
#include "win16.h"

namespace {

using kelx::crt::kMaxReadCount;
using kelx::crt::kWriteOrCreateFlags;

// Sequential reads of a regular file are served from blocks of this size read ahead (the
// viewer's scan reads 1 KB at a time); 0 for none.
std::size_t& read_ahead_size() {
    static std::size_t size = kelx::platform::kDefaultReadAheadSize;
    return size;
}

using kelx::crt::ReadInterrupt;

ReadInterrupt& read_interrupt() {
    static ReadInterrupt interrupt;
    return interrupt;
}

// One file open through the runtime. A regular file is read with pread at a position kept
// here, and reads that follow one another with no seek between them are served from a block
// read ahead: the bytes and counts are those a read of the file itself would give. A seek
// drops the block, so a read after it (a line fetched again) sees the file as it is now.
// Anything else (a directory, a FIFO, a device) is read directly.
class OpenFile {
  public:
    explicit OpenFile(int fd) : fd_(fd), ahead_size_(read_ahead_size()) {
        struct stat st {};
        regular_ = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    }
    ~OpenFile() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;

    int fd() const { return fd_; }

    // ::close's result; the descriptor is gone either way.
    int close() {
        const int result = ::close(fd_);
        fd_ = -1;
        return result;
    }

    // The new position, or -1 when there is none or it has no 32-bit value (the position then
    // stays where it was).
    off_t seek(off_t offset, int whence) {
        ahead_.clear();
        sequential_ = false;
        if (!regular_) {
            const off_t before = ::lseek(fd_, 0, SEEK_CUR);
            const off_t after = ::lseek(fd_, offset, whence);
            if (after > std::numeric_limits<LONG>::max()) {
                ::lseek(fd_, before, SEEK_SET);
                return -1;
            }
            return after;
        }
        // Reads take the position kept here, so a seek from the start or from it needs no
        // call of the host (the offset is a 32-bit value: no sum can overflow).
        if (whence == SEEK_SET || whence == SEEK_CUR) {
            const off_t after = (whence == SEEK_SET ? 0 : position_) + offset;
            if (after < 0 || after > std::numeric_limits<LONG>::max())
                return -1;
            position_ = after;
            return after;
        }
        // From the end: the host's own seek checks the result (negative, or past what off_t
        // holds); where the host's position is left does not matter, reads take position_.
        const off_t after = ::lseek(fd_, offset, whence);
        if (after < 0 || after > std::numeric_limits<LONG>::max())
            return -1;
        position_ = after;
        return after;
    }

    // The bytes read (0 at the end), or -1 for an error or a close request. The request is
    // looked at before each read of the host: the reads served from the block read ahead
    // between two of them take no time.
    ssize_t read(char* out, std::size_t want) {
        if (!regular_)
            return read_interrupt().pending() ? -1 : host_read(out, want);
        // Most sequential reads are served whole from the block.
        std::size_t done = copy_ahead(out, want);
        if (done == want) {
            sequential_ = true;
            return static_cast<ssize_t>(done);
        }
        while (done < want) {
            if (const std::size_t n = copy_ahead(out + done, want - done)) {
                done += n;
                continue;
            }
            if (read_interrupt().pending())
                return -1;
            ssize_t got;
            if (sequential_ && ahead_size_ > 0) {
                got = host_pread(ahead_.reserve_block(ahead_size_), ahead_size_, position_);
                if (got > 0)
                    ahead_.fill(position_, static_cast<std::size_t>(got));
            } else {
                got = host_pread(out + done, want - done, position_);
                if (got > 0) {
                    done += static_cast<std::size_t>(got);
                    position_ += got;
                }
            }
            if (got < 0 && done == 0)
                return -1;
            if (got <= 0)
                break;
        }
        sequential_ = true;
        return static_cast<ssize_t>(done);
    }

  private:
    // A block of the file read ahead: `size` bytes from the file's offset `start`.
    class ReadAhead {
      public:
        // Room for `size` bytes, left as they are: the read that fills the block writes them.
        char* reserve_block(std::size_t size) {
            if (capacity_ < size) {
                bytes_ = std::make_unique_for_overwrite<char[]>(size);
                capacity_ = size;
            }
            size_ = 0;
            return bytes_.get();
        }
        void fill(off_t start, std::size_t size) {
            start_ = start;
            size_ = size;
        }
        void clear() { size_ = 0; }
        // Copies what the block holds from `position` on (at most `want` bytes); 0 when it
        // holds nothing there.
        std::size_t copy(off_t position, char* out, std::size_t want) const {
            if (position < start_ || position >= start_ + static_cast<off_t>(size_))
                return 0;
            const auto from = static_cast<std::size_t>(position - start_);
            const std::size_t n = std::min(want, size_ - from);
            std::memcpy(out, bytes_.get() + from, n);
            return n;
        }

      private:
        std::unique_ptr<char[]> bytes_;
        std::size_t capacity_ = 0;
        off_t start_ = 0;
        std::size_t size_ = 0;
    };

    std::size_t copy_ahead(char* out, std::size_t want) {
        const std::size_t n = ahead_.copy(position_, out, want);
        position_ += static_cast<off_t>(n);
        return n;
    }

    ssize_t host_read(char* out, std::size_t want) {
        ssize_t got;
        do {
            got = ::read(fd_, out, want);
        } while (got < 0 && errno == EINTR);
        count_host_read(got);
        return got;
    }

    ssize_t host_pread(char* out, std::size_t want, off_t at) {
        ssize_t got;
        do {
            got = ::pread(fd_, out, want, at);
        } while (got < 0 && errno == EINTR);
        count_host_read(got);
        return got;
    }

    static void count_host_read(ssize_t got);

    int fd_;
    std::size_t ahead_size_;
    bool regular_ = false;
    off_t position_ = 0;      // regular files: where the next read starts
    bool sequential_ = true;  // no seek since the last read (or the open)
    ReadAhead ahead_;
};

using HandleTable = kelx::crt::HandleTable<OpenFile>;

// Initialised as a constant (an empty table), before anything runs, so every file call
// reaches it without a guard; and destroyed after anything that could still close a file.
constinit HandleTable g_handles;

HandleTable& handles() {
    return g_handles;
}

kelx::platform::FileCallCounts& counts() {
    static kelx::platform::FileCallCounts c;
    return c;
}

void OpenFile::count_host_read(ssize_t got) {
    ++counts().host_reads;
    if (got > 0)
        counts().host_bytes_read += static_cast<std::uint64_t>(got);
}

}  // namespace

namespace kelx::platform {

FileCallCounts file_call_counts() {
    return counts();
}
void reset_file_call_counts() {
    counts() = FileCallCounts{};
}
std::size_t open_file_count() {
    return handles().open_count();
}
void set_read_interrupt(std::function<bool()> pending) {
    read_interrupt().set(std::move(pending));
}
void set_read_ahead_size(std::size_t bytes) {
    read_ahead_size() = bytes;
}

}  // namespace kelx::platform

std::int16_t k_open(LPCSTR path, std::int16_t oflag, std::int16_t /*pmode: only for creating*/) {
    ++counts().opens;
    if (path == nullptr || (oflag & kWriteOrCreateFlags) != 0)
        return -1;
    // Non-blocking, so a FIFO without a writer or a device opens at once and its reads never
    // wait; no controlling terminal, so naming a tty cannot take it over. Every file is read
    // in binary: bytes come back as stored, whatever the text/binary bits say.
    int fd;
    do {
        fd = ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return -1;
    return handles().add(std::make_unique<OpenFile>(fd));
}

LONG k_filelength(std::int16_t handle) {
    const OpenFile* file = handles().find(handle);
    struct stat st {};
    if (!file || ::fstat(file->fd(), &st) != 0)
        return -1;
    // Only a regular file has a length. A directory, FIFO or device reads as empty, so the
    // viewer shows nothing for it rather than waiting on a stream.
    if (!S_ISREG(st.st_mode))
        return 0;
    if (st.st_size > std::numeric_limits<LONG>::max())
        return std::numeric_limits<LONG>::max();
    return static_cast<LONG>(st.st_size);
}

LONG k_lseek(std::int16_t handle, LONG offset, std::int16_t origin) {
    ++counts().seeks;
    OpenFile* file = handles().find(handle);
    int whence;
    switch (origin) {
        case 0:
            whence = SEEK_SET;
            break;
        case 1:
            whence = SEEK_CUR;
            break;
        case 2:
            whence = SEEK_END;
            break;
        default:
            return -1;
    }
    if (!file)
        return -1;
    const off_t after = file->seek(offset, whence);
    return after < 0 ? -1 : static_cast<LONG>(after);
}

std::int16_t k_read(std::int16_t handle, void* buffer, UINT count) {
    ++counts().reads;
    OpenFile* file = handles().find(handle);
    if (!file || (buffer == nullptr && count != 0))
        return -1;
    const std::size_t want = count < kMaxReadCount ? count : kMaxReadCount;
    const ssize_t got = file->read(static_cast<char*>(buffer), want);
    if (got < 0)
        return -1;  // an error, a directory, or a stream with nothing ready
    counts().bytes_read += static_cast<std::uint64_t>(got);
    return static_cast<std::int16_t>(got);
}

std::int16_t k_close(std::int16_t handle) {
    OpenFile* file = handles().find(handle);
    if (!file)
        return -1;
    // The descriptor is gone whatever close reports (Linux never leaves it open), so the
    // handle is free either way.
    const int result = file->close();
    handles().remove(handle);
    return result == 0 ? 0 : -1;
}
