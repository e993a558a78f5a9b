// loader.h: the X11 and Wayland displays, each loaded from its module only when its window is
// wanted, so that a run in the terminal neither maps nor relocates their libraries. Both
// modules speak the boundary of boundary.h and lie in the same directory.
#pragma once

#include <memory>
#include <string>

#include "display/driver.h"

namespace kelx::display {

// The modules' file names and entry points.
inline constexpr const char* kX11ModuleName = "kelx_x11.so";
inline constexpr const char* kX11ModuleEntry = "kelx_open_x11_display";
inline constexpr const char* kWaylandModuleName = "kelx_wayland.so";
inline constexpr const char* kWaylandModuleEntry = "kelx_open_wayland_display";

// False in a program built without the X11 display: load_x11_display() always fails.
bool x11_display_built();
// False in a program built without the Wayland display: load_wayland_display() always fails.
bool wayland_display_built();

// Where the program in `exe_dir` finds its module: beside it in the build tree it was built
// in; otherwise in the kelx directory of the library directory of the installation the
// program lies in (from bin/, ../lib/<arch>/kelx/ as the build's install directories say),
// so a program installed with any prefix, or staged under DESTDIR, loads its own module.
std::string module_path(const std::string& exe_dir, const char* module_name);
std::string x11_module_path(const std::string& exe_dir);

// The X11 display from the running program's module, or null with a one-line reason (no
// module there, or no X display reachable). The module is found from /proc/self/exe alone,
// never from the environment or the current directory.
std::unique_ptr<Driver> load_x11_display(std::string& error);
// The same for the Wayland display (no module, or no compositor reachable).
std::unique_ptr<Driver> load_wayland_display(std::string& error);

}  // namespace kelx::display
