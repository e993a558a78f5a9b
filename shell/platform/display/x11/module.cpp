// module.cpp: the X11 display module's entry point (its table is module_entry.h's).
#include <type_traits>

#include "display/x11/display.h"
#include "display/x11/module.h"
#include "display/x11/module_entry.h"

extern "C" [[gnu::visibility("default")]] const kelx::display::X11ModuleTable*
kelx_open_x11_display(std::uint32_t version, kelx::display::X11ModuleDisplay** display, char* error,
                      std::size_t size) noexcept {
    return kelx::display::module_entry::open_module(kelx::display::open_x11_display, "X11", version,
                                                    display, error, size);
}

static_assert(std::is_same_v<decltype(&kelx_open_x11_display), kelx::display::X11ModuleOpen>);
