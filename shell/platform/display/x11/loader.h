// loader.h: the X11 display, loaded from its module only when an X window is wanted, so
// that a run in the terminal neither maps nor relocates the X libraries.
#pragma once

#include <memory>
#include <string>

#include "display/driver.h"

namespace kelx::display {

// The module's file name; it lies in the directory of the running executable.
inline constexpr const char* kX11ModuleName = "kelx_x11.so";

// The X11 display from the module beside the executable, or null with a one-line reason
// (no module there, or no X display reachable). The module is found from /proc/self/exe
// alone, never from the environment or the current directory.
std::unique_ptr<Driver> load_x11_display(std::string& error);

}  // namespace kelx::display
