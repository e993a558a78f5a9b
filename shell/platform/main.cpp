// main.cpp: the process's entry point; everything it does is the startup code's run().
#include <exception>
#include <iostream>
#include <string_view>
#include <vector>

#include "startup.h"

int main(int argc, char** argv) {
    try {
        const std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
        return kelx::startup::run(args, std::cout, std::cerr);
    } catch (const std::exception& error) {
        // Reached only after the display was taken back, so the terminal is already restored.
        std::cerr << "kelx: " << error.what() << '\n';
        return 2;
    }
}
