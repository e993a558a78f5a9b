// command_line_fuzz.cpp: the command line from any bytes: the options, the tail handed to
// WINMAIN, and the viewer's reading of that tail. Arguments are the input split at NUL
// bytes. Whatever the options refuse must be a UsageError; a tail that is built must split
// back into exactly the words, and the viewer must take its file name whole or not at all.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "document/document.h"
#include "startup/startup.h"

// The startup code's run() calls these; this target never runs the program.
namespace kelx::platform {
void attach_display(std::unique_ptr<display::Driver>) {
    std::abort();
}
std::unique_ptr<display::Driver> detach_display() {
    std::abort();
}
}  // namespace kelx::platform
std::int16_t WINMAIN(HINSTANCE, HINSTANCE, LPSTR, std::int16_t) {
    std::abort();
}

namespace {

std::vector<std::string_view> split_at_nul(std::string_view bytes) {
    std::vector<std::string_view> args;
    for (std::size_t start = 0; start <= bytes.size();) {
        std::size_t end = bytes.find('\0', start);
        if (end == std::string_view::npos)
            end = bytes.size();
        args.push_back(bytes.substr(start, end - start));
        start = end + 1;
    }
    return args;
}

void check_tail(const std::vector<std::string>& words) {
    std::string tail;
    try {
        tail = kelx::startup::build_tail(words);
    } catch (const kelx::startup::UsageError&) {
        return;
    }
    std::vector<std::string> back;
    for (std::size_t start = 0; !tail.empty() && start <= tail.size();) {
        std::size_t end = tail.find(' ', start);
        if (end == std::string::npos)
            end = tail.size();
        back.push_back(tail.substr(start, end - start));
        start = end + 1;
    }
    if (back != words)
        std::abort();  // the tail names other words than those given

    std::strcpy(file_name, "TRK.$$$");
    top_line_in_screen = 0;
    K_analyze_cmdline(tail.data());
    if (words.empty())
        return;
    const std::string_view name(file_name);
    if (!name.empty() && name != words[0])
        std::abort();  // the name was cut short or changed into another file's
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::string_view> args =
        split_at_nul(std::string_view(reinterpret_cast<const char*>(data), size));
    kelx::startup::Options options;
    try {
        options = kelx::startup::parse_options(args);
    } catch (const kelx::startup::UsageError& error) {
        if (std::strchr(error.what(), '\n') != nullptr)
            std::abort();  // a refusal is one line
        return 0;
    }
    check_tail(options.words);
    return 0;
}
