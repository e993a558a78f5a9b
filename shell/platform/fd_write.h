// fd_write.h: writing a whole buffer to a file descriptor, as far as the descriptor takes it.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <string_view>

namespace kelx {

// Writes all of `bytes` to `fd`, going on after interruptions and partial writes. Stops when
// the descriptor takes nothing more (closed, a hang-up): what is left is dropped, as a stream
// would drop it. Uses write(2) alone, so it may be called from a signal handler. True when all
// was written; false leaves errno as the failed write set it.
inline bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace kelx
