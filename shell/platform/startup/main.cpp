// main.cpp: the process's entry point; everything it does is the startup code's run().
#include <malloc.h>
#include <unistd.h>

#include <cstdlib>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "fd_write.h"
#include "startup/startup.h"

// What the C++ runtime does with an exception nobody catches. Its own handler names the
// exception's type, which links the runtime's demangler (some 45 KB of code and tables, most
// of them resident from the start) into the program; this one names the exception by what it
// says, and ends the process as that one does.
namespace __gnu_cxx {
void __verbose_terminate_handler() {
    std::string message = "kelx: terminate called";
    if (const std::exception_ptr current = std::current_exception()) {
        try {
            std::rethrow_exception(current);
        } catch (const std::exception& error) {
            message += std::string(" after an exception: ") + error.what();
        } catch (...) {
            message += " after an exception";
        }
    }
    message += '\n';
    kelx::write_all(STDERR_FILENO, message);
    std::abort();
}
}  // namespace __gnu_cxx

int main(int argc, char** argv) {
    // Blocks of 32 KiB and more (the line table, each size it grows to) get a mapping of
    // their own: the table then grows in place by remapping, and the smaller tables it
    // outgrew do not stay resident in the heap.
    mallopt(M_MMAP_THRESHOLD, 32 * 1024);
    const kelx::startup::TextSink out = [](std::string_view text) {
        kelx::write_all(STDOUT_FILENO, text);
    };
    const kelx::startup::TextSink err = [](std::string_view text) {
        kelx::write_all(STDERR_FILENO, text);
    };
    try {
        const std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
        return kelx::startup::run(args, out, err);
    } catch (const std::exception& error) {
        // Reached only after the display was taken back, so the terminal is already restored.
        err(std::string("kelx: ") + error.what() + '\n');
        return 2;
    }
}
