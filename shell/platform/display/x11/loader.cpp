// loader.cpp: finding, loading and opening the X11 display module.
#include "display/x11/loader.h"

#include <dlfcn.h>

#include <array>
#include <cstddef>
#include <filesystem>
#include <system_error>

#include "display/x11/module.h"

namespace kelx::display {

namespace {

// The directory of the running executable, or empty when /proc does not say.
std::filesystem::path executable_directory() {
    std::error_code failed;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", failed);
    if (failed || !exe.is_absolute())
        return {};
    return exe.parent_path();
}

}  // namespace

std::unique_ptr<Driver> load_x11_display(std::string& error) {
    const std::filesystem::path directory = executable_directory();
    if (directory.empty()) {
        error = "cannot find the program's own directory (/proc/self/exe) to load the X11 display";
        return nullptr;
    }
    const std::filesystem::path module = directory / kX11ModuleName;
    // The module stays loaded for the rest of the process: the display's code lives in it.
    void* handle = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = dlerror();
        error = "cannot load the X11 display (" + module.string() +
                "): " + (why ? std::string(why) : std::string("unknown error"));
        return nullptr;
    }
    auto* open = reinterpret_cast<X11ModuleOpen>(dlsym(handle, kX11ModuleEntry));
    if (!open) {
        error = "the X11 display module " + module.string() + " has no entry point";
        return nullptr;
    }
    std::array<char, 512> reason{};
    Driver* driver = open(reason.data(), reason.size());
    if (!driver) {
        error = reason.data();
        return nullptr;
    }
    return std::unique_ptr<Driver>(driver);
}

}  // namespace kelx::display
