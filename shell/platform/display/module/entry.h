// entry.h: the module side of the display module boundary (boundary.h): the table of
// plain C functions, each calling the display's Driver function of the same name, and the body
// of an entry point. The X11 module and the Wayland module speak the same boundary, made from
// the same list of Driver calls; each has an entry point of its own name and version check.
#pragma once

#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <type_traits>

#include "display/driver.h"
#include "display/module/boundary.h"

struct kelx::display::ModuleDisplay {
    std::unique_ptr<Driver> driver;
};

namespace kelx::display::module_entry {

inline Driver& of(ModuleDisplay* display) {
    return *display->driver;
}
inline const Driver& of(const ModuleDisplay* display) {
    return *display->driver;
}

// The table's entry for the Driver member M: the parameters turned back from their wire
// forms, the display's own function called, its result put in its wire form.
template <auto M>
struct Entry;
template <class R, class... A, R (Driver::*M)(A...)>
struct Entry<M> {
    static typename Wire<R>::type call(ModuleDisplay* display,
                                       typename Wire<A>::type... arguments) noexcept {
        if constexpr (std::is_void_v<R>)
            (of(display).*M)(Wire<A>::from(arguments)...);
        else
            return Wire<R>::to((of(display).*M)(Wire<A>::from(arguments)...));
    }
};
template <class R, class... A, R (Driver::*M)(A...) const>
struct Entry<M> {
    static typename Wire<R>::type call(const ModuleDisplay* display,
                                       typename Wire<A>::type... arguments) noexcept {
        if constexpr (std::is_void_v<R>)
            (of(display).*M)(Wire<A>::from(arguments)...);
        else
            return Wire<R>::to((of(display).*M)(Wire<A>::from(arguments)...));
    }
};

inline constexpr ModuleTable kTable = {
    .close =
        [](ModuleDisplay* display) noexcept { std::unique_ptr<ModuleDisplay> closed(display); },
#define KELX_MODULE_ENTRY(name, result, parameters, arguments, qualifier) \
    .name = &Entry<&Driver::name>::call,
    KELX_MODULE_DRIVER_CALLS(KELX_MODULE_ENTRY)
#undef KELX_MODULE_ENTRY
};

// An entry point's work: checks the caller's version, opens the display with `open` and hands
// back the table, or null with the reason copied into error[0..size). `what` names the module
// in the message for a version that is not its own.
template <class Open>
const ModuleTable* open_module(Open open, const char* what, std::uint32_t version,
                               ModuleDisplay** display, char* error, std::size_t size) noexcept {
    std::string reason;
    try {
        std::unique_ptr<Driver> driver;
        if (version != kModuleVersion)
            reason = std::string("the ") + what + " display module is of another kelx build";
        else
            driver = open(reason);
        if (driver) {
            *display = std::make_unique<ModuleDisplay>(std::move(driver)).release();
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

}  // namespace kelx::display::module_entry
