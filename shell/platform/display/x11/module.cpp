// module.cpp: the X11 display module's entry point and its table of plain C functions, each
// calling the display's Driver function of the same name on this side of the boundary.
#include "display/x11/module.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <type_traits>

#include "display/x11/display.h"

struct kelx::display::X11ModuleDisplay {
    std::unique_ptr<Driver> driver;
};

namespace kelx::display {
namespace {

Driver& of(X11ModuleDisplay* display) {
    return *display->driver;
}
const Driver& of(const X11ModuleDisplay* display) {
    return *display->driver;
}

// The table's entry for the Driver member M: the parameters turned back from their wire
// forms, the display's own function called, its result put in its wire form.
template <auto M>
struct Entry;
template <class R, class... A, R (Driver::*M)(A...)>
struct Entry<M> {
    static typename Wire<R>::type call(X11ModuleDisplay* display,
                                       typename Wire<A>::type... arguments) noexcept {
        if constexpr (std::is_void_v<R>)
            (of(display).*M)(Wire<A>::from(arguments)...);
        else
            return Wire<R>::to((of(display).*M)(Wire<A>::from(arguments)...));
    }
};
template <class R, class... A, R (Driver::*M)(A...) const>
struct Entry<M> {
    static typename Wire<R>::type call(const X11ModuleDisplay* display,
                                       typename Wire<A>::type... arguments) noexcept {
        if constexpr (std::is_void_v<R>)
            (of(display).*M)(Wire<A>::from(arguments)...);
        else
            return Wire<R>::to((of(display).*M)(Wire<A>::from(arguments)...));
    }
};

constexpr X11ModuleTable kTable = {.close =
                                       [](X11ModuleDisplay* display) noexcept {
                                           std::unique_ptr<X11ModuleDisplay> closed(display);
                                       },
#define KELX_X11_ENTRY(name, result, parameters, arguments, qualifier) \
    .name = &Entry<&Driver::name>::call,
                                   KELX_X11_DRIVER_CALLS(KELX_X11_ENTRY)
#undef KELX_X11_ENTRY
};

}  // namespace
}  // namespace kelx::display

extern "C" [[gnu::visibility("default")]] const kelx::display::X11ModuleTable*
kelx_open_x11_display(std::uint32_t version, kelx::display::X11ModuleDisplay** display, char* error,
                      std::size_t size) noexcept {
    using namespace kelx::display;
    std::string reason;
    try {
        std::unique_ptr<Driver> driver;
        if (version != kX11ModuleVersion)
            reason = "the X11 display module is of another kelx build";
        else
            driver = open_x11_display(reason);
        if (driver) {
            *display = std::make_unique<X11ModuleDisplay>(std::move(driver)).release();
            return &kTable;
        }
    } catch (const std::exception& e) {
        reason = e.what();
    }
    if (error && size > 0) {
        const std::size_t n = std::min(reason.size(), size - 1);
        std::memcpy(error, reason.data(), n);
        error[n] = '\0';
    }
    return nullptr;
}

static_assert(std::is_same_v<decltype(&kelx_open_x11_display), kelx::display::X11ModuleOpen>);
