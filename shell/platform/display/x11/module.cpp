// module.cpp: the X11 display module's entry point, loaded by the program for --x11.
#include "display/x11/module.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <type_traits>

#include "display/x11/display.h"

extern "C" [[gnu::visibility("default")]] kelx::display::Driver* kelx_open_x11_display(
    char* error, std::size_t size) {
    std::string reason;
    std::unique_ptr<kelx::display::Driver> driver;
    try {
        driver = kelx::display::open_x11_display(reason);
    } catch (const std::exception& e) {
        reason = e.what();
    }
    if (!driver && error && size > 0) {
        const std::size_t n = std::min(reason.size(), size - 1);
        std::memcpy(error, reason.data(), n);
        error[n] = '\0';
    }
    return driver.release();
}

static_assert(std::is_same_v<decltype(&kelx_open_x11_display), kelx::display::X11ModuleOpen>);
