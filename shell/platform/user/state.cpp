// state.cpp: the platform's one state (display, classes, windows, queue) and the host-side
// calls that attach a display and reset everything.
#include "crt/file_calls.h"
#include "display/cell_screen.h"
#include "gdi/gdi_internal.h"
#include "kernel/farptr.h"
#include "platform.h"
#include "user/user_internal.h"

namespace kelx::user {

State* detail::made_state = nullptr;

State& detail::make_state() {
    static State the_state;
    made_state = &the_state;
    return the_state;
}

display::Driver* driver() {
    return state().driver.get();
}

Window* find_window(HWND hwnd) {
    State& s = state();
    if (s.found.window && s.found.handle == hwnd)
        return s.found.window;
    const auto it = s.windows.find(hwnd);
    if (it == s.windows.end())
        return nullptr;
    s.found = {hwnd, it->second.get()};
    return s.found.window;
}

HWND main_window() {
    for (const HWND hwnd : state().z_order) {
        const Window* w = find_window(hwnd);
        if (w && !w->destroying && (w->style & (WS_POPUP | WS_CHILD)) == 0)
            return hwnd;
    }
    return 0;
}

std::vector<HWND> children_of(HWND parent) {
    std::vector<HWND> children;
    for (const auto& [hwnd, w] : state().windows)
        if (w->parent == parent && (w->style & WS_CHILD))
            children.push_back(hwnd);
    return children;  // handles grow with creation, so the map's order is creation order
}

void tell_accessibility(std::string_view layer, std::vector<platform::AccessiblePart> parts) {
    State& s = state();
    if (!s.accessibility)
        return;
    auto it = s.told.find(layer);
    if (it == s.told.end()) {
        if (parts.empty())
            return;  // nothing was said of it: nothing is gone
        it = s.told.emplace(std::string(layer), std::vector<platform::AccessiblePart>{}).first;
    } else if (it->second == parts) {
        return;
    }
    it->second = std::move(parts);
    s.accessibility(layer, it->second);
}

std::string utf8_of(std::string_view latin1) {
    std::string utf8;
    for (const unsigned char c : latin1)
        display::append_utf8(utf8, c);
    return utf8;
}

}  // namespace kelx::user

namespace kelx::platform {

void attach_display(std::unique_ptr<display::Driver> driver) {
    user::state().driver = std::move(driver);
    ++user::state().displays_attached;
    if (const display::Driver* d = user::driver())
        user::state().host_state = d->window_state();
    gdi::set_device(user::state().driver.get());
    // Long reads give way to a close request from the display (the first paint's scan of a
    // huge file): the request itself stays queued for the message loop.
    set_read_interrupt([] {
        display::Driver* d = user::driver();
        return d != nullptr && d->close_requested();
    });
}

std::unique_ptr<display::Driver> detach_display() {
    set_read_interrupt(nullptr);
    auto& s = user::state();
    std::unique_ptr<display::Driver> driver = std::move(s.driver);
    s = user::State{};
    gdi::set_device(nullptr);
    gdi::reset();
    kernel::reset_far_pointers();
    return driver;
}

display::Driver* attached_display() {
    return user::driver();
}

void set_accessibility_listener(AccessibilityListener listener) {
    user::state().accessibility = std::move(listener);
    user::state().told.clear();
}

}  // namespace kelx::platform
