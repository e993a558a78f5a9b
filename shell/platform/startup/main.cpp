// main.cpp: the process's entry point; everything it does is the startup code's run().
#include <malloc.h>
#include <unistd.h>

#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "fd_write.h"
#include "startup/startup.h"

int main(int argc, char** argv) {
    // Blocks of 32 KiB and more (the line table, each size it grows to; the file's
    // read-ahead block) get a mapping of their own: the table then grows in place by
    // remapping, and the smaller tables it outgrew do not stay resident in the heap.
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
