// loader.h: the X11 display, loaded from its module only when an X window is wanted, so
// that a run in the terminal neither maps nor relocates the X libraries.
#pragma once

#include <memory>
#include <string>

#include "display/driver.h"

namespace kelx::display {

// The module's file name.
inline constexpr const char* kX11ModuleName = "kelx_x11.so";

// False in a program built without the X11 display: load_x11_display() always fails.
bool x11_display_built();

// Where the program in `exe_dir` finds its module: beside it in the build tree it was built
// in; otherwise in the kelx directory of the library directory of the installation the
// program lies in (from bin/, ../lib/<arch>/kelx/ as the build's install directories say),
// so a program installed with any prefix, or staged under DESTDIR, loads its own module.
std::string x11_module_path(const std::string& exe_dir);

// The X11 display from the running program's module, or null with a one-line reason (no
// module there, or no X display reachable). The module is found from /proc/self/exe alone,
// never from the environment or the current directory.
std::unique_ptr<Driver> load_x11_display(std::string& error);

}  // namespace kelx::display
