// module.cpp: the X11 display module's entry point (its table is module/entry.h's).
#include <type_traits>

#include "display/module/boundary.h"
#include "display/module/entry.h"
#include "display/x11/display.h"

// Passes open_x11_display to the shared open_module, which returns the function table for the
// caller's version.
extern "C" [[gnu::visibility("default")]] const kelx::display::ModuleTable* kelx_open_x11_display(
    std::uint32_t version, kelx::display::ModuleDisplay** display, char* error,
    std::size_t size) noexcept {
    return kelx::display::module_entry::open_module(kelx::display::open_x11_display, "X11", version,
                                                    display, error, size);
}

// The loader casts what dlsym returns, so only this check ties the signature to ModuleOpen.
static_assert(std::is_same_v<decltype(&kelx_open_x11_display), kelx::display::ModuleOpen>);
