// pass_through.cpp: the input copied to standard output when there is no display.
#include "startup/pass_through.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "fd_write.h"
#include "startup/option_values.h"
#include "startup/startup.h"
#include "startup/viewed_file.h"

namespace kelx::startup {

// run() calls this with the words as typed, before build_tail() could refuse them, so a name
// holding a space is copied like any other.
void pass_through(const std::vector<std::string>& words) {
    // Only the case without words is checked: an explicit "-" reads standard input whatever it is,
    // even a terminal.
    if (words.empty() && !is_input_data(STDIN_FILENO))
        throw UsageError(
            "standard output is not a terminal, and there is no FILE to copy to it "
            "nor input on standard input");
    const bool from_input = words.empty() || words[0] == "-";
    const std::string what = from_input ? "standard input" : quote_for_message(words[0]);
    Descriptor opened;
    if (!from_input) {
        opened = Descriptor(open(words[0].c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
        if (!opened)
            throw UsageError("cannot open " + what + ": " + std::strerror(errno));
    }
    const int in = from_input ? STDIN_FILENO : opened.get();
    std::array<char, 64 * 1024> buffer{};
    for (;;) {
        const ssize_t n = read(in, buffer.data(), buffer.size());
        // A signal that interrupts the read before any byte came is no failure, so this test must
        // precede the general one.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw UsageError("cannot read " + what + ": " + std::strerror(errno));
        if (n == 0)
            return;
        // Only the n bytes just read are valid: 100000 bytes may come as 65536 and then 34464,
        // with older data behind them.
        if (!write_all(STDOUT_FILENO, {buffer.data(), static_cast<std::size_t>(n)}))
            throw UsageError(std::string("cannot write standard output: ") + std::strerror(errno));
    }
}

}  // namespace kelx::startup
