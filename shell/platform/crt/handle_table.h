// handle_table.h: what the C runtime's file calls have in common whatever they read (the
// host's files on Linux, the page's Blobs in the web build): the open modes refused, the
// table of 16-bit handles, the largest count a read reports, and the close request that reads
// give way to.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "crt/file_calls.h"

namespace kelx::crt {

// Open-mode bits of the 16-bit runtime that ask for more than reading. The platform never
// writes or creates a file, so an open that asks for any of them is refused.
inline constexpr std::int16_t kWriteOrCreateFlags = 0x0001     // O_WRONLY
                                                    | 0x0002   // O_RDWR
                                                    | 0x0008   // O_APPEND
                                                    | 0x0100   // O_CREAT
                                                    | 0x0200   // O_TRUNC
                                                    | 0x0400;  // O_EXCL

// Generous next to the 20 handles of the original runtime; the viewer needs one.
inline constexpr std::size_t kMaxOpenFiles = 256;

// The largest count a read can report: its result is a 16-bit signed value.
inline constexpr std::size_t kMaxReadCount = std::numeric_limits<std::int16_t>::max();

// Open files by handle; an empty slot is free. Handles are reused lowest first, as a DOS
// runtime does, so the first file opened gets handle 0.
template <typename File>
class HandleTable {
  public:
    // The new handle, or -1 when the table is full (the file is then closed).
    std::int16_t add(std::unique_ptr<File> file) {
        for (std::size_t i = 0; i < files_.size(); ++i) {
            if (!files_[i]) {
                files_[i] = std::move(file);
                return static_cast<std::int16_t>(i);
            }
        }
        if (files_.size() >= kMaxOpenFiles)
            return -1;
        files_.push_back(std::move(file));
        return static_cast<std::int16_t>(files_.size() - 1);
    }

    // The open file, or null for a handle that is not open.
    File* find(std::int16_t handle) const {
        if (handle < 0 || static_cast<std::size_t>(handle) >= files_.size())
            return nullptr;
        return files_[static_cast<std::size_t>(handle)].get();
    }

    void remove(std::int16_t handle) { files_[static_cast<std::size_t>(handle)].reset(); }

    std::size_t open_count() const {
        std::size_t n = 0;
        for (const auto& file : files_)
            n += file ? 1 : 0;
        return n;
    }

  private:
    std::vector<std::unique_ptr<File>> files_;
};

// The close request reads give way to: asked at most every kReadInterruptPoll, and the last
// answer kept in between, so a read costs a look at the clock at most.
class ReadInterrupt {
  public:
    void set(std::function<bool()> pending) {
        pending_ = std::move(pending);
        answer_ = false;
        next_poll_ = {};
    }
    bool pending() {
        if (!pending_)
            return false;
        const auto now = std::chrono::steady_clock::now();
        if (now >= next_poll_) {
            answer_ = pending_();
            next_poll_ = now + platform::kReadInterruptPoll;
        }
        return answer_;
    }

  private:
    std::function<bool()> pending_;
    bool answer_ = false;
    std::chrono::steady_clock::time_point next_poll_{};
};

}  // namespace kelx::crt
