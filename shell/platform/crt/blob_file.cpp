// blob_file.cpp: the C runtime's file calls (k_open, k_filelength, k_lseek, k_read, k_close) in
// the web page, over the files the page holds: Blobs (a file the user chose or dropped, or one
// fetched from beside the page), known by the names the page gave them.
//
// A Blob is read in slices, on demand: a read that misses the block held brings in the aligned
// block around it, awaited through Asyncify while the page goes on, so a file of any size is
// never loaded whole and the program's memory holds one block. A Blob's bytes never change, so
// the block stays good across seeks: the lines fetched again around the view cost no reads.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "crt/file_calls.h"
#include "crt/handle_table.h"
#include "win16.h"

// The page's side (library.js).
extern "C" {
// The page's file of that name: an id, or -1 when it has none.
int kelx_blob_open(const char* name);
double kelx_blob_size(int id);
// Copies up to `length` bytes from `offset` into `out`: the count, or -1 when the browser
// could not read the file (it changed or went away since it was chosen). Waits for the
// browser's read, letting the page run meanwhile.
int kelx_blob_read(int id, double offset, void* out, int length);
void kelx_blob_close(int id);
}

namespace {

using kelx::crt::kMaxReadCount;
using kelx::crt::kWriteOrCreateFlags;

// Each read of the browser costs a turn of the page's event loop: blocks are large enough
// that the first paint's scan of a few megabytes takes a few dozen of them, and aligned so that
// lines fetched backwards (Page Up) fall in the block already held.
constexpr std::int64_t kDefaultBlockSize = std::int64_t{128} << 10;

std::int64_t& block_size() {
    static std::int64_t size = kDefaultBlockSize;
    return size;
}

kelx::platform::FileCallCounts& counts() {
    static kelx::platform::FileCallCounts c;
    return c;
}

class OpenBlob {
  public:
    OpenBlob(int id, std::int64_t size) : id_(id), size_(size), block_size_(block_size()) {}
    ~OpenBlob() { kelx_blob_close(id_); }
    OpenBlob(const OpenBlob&) = delete;
    OpenBlob& operator=(const OpenBlob&) = delete;

    std::int64_t size() const { return size_; }

    // The new position, or -1 (the position then stays) when it would be negative or has no
    // 32-bit value. Past the end is allowed, as for a host file: reads there return 0.
    std::int64_t seek(std::int64_t offset, std::int16_t origin) {
        std::int64_t base;
        switch (origin) {
            case 0:
                base = 0;
                break;
            case 1:
                base = position_;
                break;
            case 2:
                base = size_;
                break;
            default:
                return -1;
        }
        const std::int64_t after = base + offset;
        if (after < 0 || after > std::numeric_limits<LONG>::max())
            return -1;
        position_ = after;
        return after;
    }

    // The bytes read (0 at the end), or -1 when the browser could not read the file.
    std::int64_t read(char* out, std::int64_t want) {
        std::int64_t done = 0;
        while (done < want && position_ < size_) {
            if (position_ < block_start_ || position_ >= block_start_ + block_filled_) {
                if (!load_block_at(position_))
                    return done > 0 ? done : -1;
                if (block_filled_ == 0)
                    break;
            }
            const std::int64_t from = position_ - block_start_;
            const std::int64_t n = std::min(want - done, block_filled_ - from);
            std::memcpy(out + done, block_.data() + from, static_cast<std::size_t>(n));
            done += n;
            position_ += n;
        }
        return done;
    }

  private:
    bool load_block_at(std::int64_t position) {
        const std::int64_t step = std::max<std::int64_t>(block_size_, 1);
        const std::int64_t start = position - position % step;
        const std::int64_t length = std::min(step, size_ - start);
        block_.resize(static_cast<std::size_t>(step));
        block_filled_ = 0;
        const int got = kelx_blob_read(id_, static_cast<double>(start), block_.data(),
                                       static_cast<int>(length));
        ++counts().host_reads;
        if (got < 0)
            return false;
        counts().host_bytes_read += static_cast<std::uint64_t>(got);
        block_start_ = start;
        block_filled_ = got;
        return true;
    }

    int id_;
    std::int64_t size_;
    std::int64_t block_size_;
    std::int64_t position_ = 0;
    std::vector<char> block_;
    std::int64_t block_start_ = 0;
    std::int64_t block_filled_ = 0;
};

using HandleTable = kelx::crt::HandleTable<OpenBlob>;

HandleTable& handles() {
    static HandleTable table;
    return table;
}

using kelx::crt::ReadInterrupt;

ReadInterrupt& read_interrupt() {
    static ReadInterrupt interrupt;
    return interrupt;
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
    // A Blob is always read in blocks; 0 asks for none, which is the smallest block here.
    block_size() = std::max<std::int64_t>(static_cast<std::int64_t>(bytes), 1);
}

}  // namespace kelx::platform

std::int16_t k_open(LPCSTR path, std::int16_t oflag, std::int16_t /*pmode: only for creating*/) {
    ++counts().opens;
    if (path == nullptr || (oflag & kWriteOrCreateFlags) != 0)
        return -1;
    const int id = kelx_blob_open(path);
    if (id < 0)
        return -1;
    const double size = kelx_blob_size(id);
    auto file = std::make_unique<OpenBlob>(
        id, size > 0 ? static_cast<std::int64_t>(std::min(size, 9.0e15)) : 0);
    return handles().add(std::move(file));
}

LONG k_filelength(std::int16_t handle) {
    const OpenBlob* file = handles().find(handle);
    if (!file)
        return -1;
    return static_cast<LONG>(
        std::min<std::int64_t>(file->size(), std::numeric_limits<LONG>::max()));
}

LONG k_lseek(std::int16_t handle, LONG offset, std::int16_t origin) {
    ++counts().seeks;
    OpenBlob* file = handles().find(handle);
    if (!file)
        return -1;
    return static_cast<LONG>(file->seek(offset, origin));
}

std::int16_t k_read(std::int16_t handle, void* buffer, UINT count) {
    ++counts().reads;
    OpenBlob* file = handles().find(handle);
    if (!file || (buffer == nullptr && count != 0))
        return -1;
    // A close request waiting: the read fails, so whatever reads the file stops now.
    if (read_interrupt().pending())
        return -1;
    const auto want = static_cast<std::int64_t>(std::min<std::size_t>(count, kMaxReadCount));
    const std::int64_t got = file->read(static_cast<char*>(buffer), want);
    if (got < 0)
        return -1;
    counts().bytes_read += static_cast<std::uint64_t>(got);
    return static_cast<std::int16_t>(got);
}

std::int16_t k_close(std::int16_t handle) {
    if (!handles().find(handle))
        return -1;
    handles().remove(handle);
    return 0;
}
