// module.h: the one entry point of the X11 display module, as the loader and the module
// both see it.
#pragma once

#include <cstddef>

#include "display/driver.h"

namespace kelx::display {

// Opens the X11 display with its standard options. Null on failure, with a one-line reason
// written, NUL-terminated, into error[0..size). The driver is deleted through its virtual
// destructor, which is the module's own.
using X11ModuleOpen = Driver* (*)(char* error, std::size_t size);
inline constexpr const char* kX11ModuleEntry = "kelx_open_x11_display";

}  // namespace kelx::display
