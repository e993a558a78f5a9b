// file.cpp: the C runtime's file calls (k_open, k_filelength, k_lseek, k_read, k_close) over
// host file descriptors, behind a table of 16-bit handles.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <limits>
#include <vector>

#include "crt/crt_stats.h"
#include "win16.h"

namespace {

// Open-mode bits of the 16-bit runtime that ask for more than reading. The platform never
// writes or creates a file, so an open that asks for any of them is refused.
constexpr std::int16_t kWriteOrCreateFlags = 0x0001     // O_WRONLY
                                             | 0x0002   // O_RDWR
                                             | 0x0008   // O_APPEND
                                             | 0x0100   // O_CREAT
                                             | 0x0200   // O_TRUNC
                                             | 0x0400;  // O_EXCL

// Generous next to the 20 handles of the original runtime; the viewer needs one.
constexpr std::size_t kMaxOpenFiles = 256;

// The largest count a read can report: its result is a 16-bit signed value.
constexpr std::size_t kMaxReadCount = std::numeric_limits<std::int16_t>::max();

// Host descriptors by handle; -1 marks a free slot. Handles are reused lowest first, as a
// DOS runtime does, so the first file opened gets handle 0.
class HandleTable {
  public:
    ~HandleTable() {
        for (int fd : fds_)
            if (fd >= 0)
                ::close(fd);
    }

    // The new handle, or -1 when the table is full (fd is then closed).
    std::int16_t add(int fd) {
        for (std::size_t i = 0; i < fds_.size(); ++i) {
            if (fds_[i] < 0) {
                fds_[i] = fd;
                return static_cast<std::int16_t>(i);
            }
        }
        if (fds_.size() >= kMaxOpenFiles) {
            ::close(fd);
            return -1;
        }
        fds_.push_back(fd);
        return static_cast<std::int16_t>(fds_.size() - 1);
    }

    // The host descriptor, or -1 for a handle that is not open.
    int fd(std::int16_t handle) const {
        if (handle < 0 || static_cast<std::size_t>(handle) >= fds_.size())
            return -1;
        return fds_[static_cast<std::size_t>(handle)];
    }

    void remove(std::int16_t handle) { fds_[static_cast<std::size_t>(handle)] = -1; }

    std::size_t open_count() const {
        std::size_t n = 0;
        for (int fd : fds_)
            n += fd >= 0 ? 1 : 0;
        return n;
    }

  private:
    std::vector<int> fds_;
};

HandleTable& handles() {
    static HandleTable table;
    return table;
}

kelx::platform::FileCallCounts& counts() {
    static kelx::platform::FileCallCounts c;
    return c;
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
    return handles().add(fd);
}

LONG k_filelength(std::int16_t handle) {
    const int fd = handles().fd(handle);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0)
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
    const int fd = handles().fd(handle);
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
    if (fd < 0)
        return -1;
    const off_t before = ::lseek(fd, 0, SEEK_CUR);
    const off_t after = ::lseek(fd, offset, whence);
    if (after < 0)
        return -1;
    if (after > std::numeric_limits<LONG>::max()) {
        // The new position has no 32-bit value: refuse the seek and leave the position be.
        ::lseek(fd, before, SEEK_SET);
        return -1;
    }
    return static_cast<LONG>(after);
}

std::int16_t k_read(std::int16_t handle, void* buffer, UINT count) {
    ++counts().reads;
    const int fd = handles().fd(handle);
    if (fd < 0 || (buffer == nullptr && count != 0))
        return -1;
    const std::size_t want = count < kMaxReadCount ? count : kMaxReadCount;
    ssize_t got;
    do {
        got = ::read(fd, buffer, want);
    } while (got < 0 && errno == EINTR);
    if (got < 0)
        return -1;  // an error, a directory, or a stream with nothing ready
    counts().bytes_read += static_cast<std::uint64_t>(got);
    return static_cast<std::int16_t>(got);
}

std::int16_t k_close(std::int16_t handle) {
    const int fd = handles().fd(handle);
    if (fd < 0)
        return -1;
    handles().remove(handle);
    // The descriptor is gone whatever close reports (Linux never leaves it open), so the
    // handle is free either way.
    return ::close(fd) == 0 ? 0 : -1;
}
