// module.cpp: the Wayland display module's entry point. It speaks the same boundary as the X11
// module (module/boundary.h): the same table, made from the same list of Driver calls.
#include <type_traits>

#include "display/module/boundary.h"
#include "display/module/entry.h"
#include "display/wayland/display.h"

extern "C" [[gnu::visibility("default")]] const kelx::display::ModuleTable*
kelx_open_wayland_display(std::uint32_t version, kelx::display::ModuleDisplay** display,
                          char* error, std::size_t size) noexcept {
    return kelx::display::module_entry::open_module(kelx::display::open_wayland_display, "Wayland",
                                                    version, display, error, size);
}

static_assert(std::is_same_v<decltype(&kelx_open_wayland_display), kelx::display::ModuleOpen>);
