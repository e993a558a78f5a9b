// platform.h: what the host side (the startup code and the tests) uses to set the platform up
// and to look into it. The program itself never includes this: it sees win16.h only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "display/driver.h"

namespace kelx::platform {

// Makes `driver` the display every window is drawn on and every input comes from. The
// platform owns it until detach_display() or the end of the process.
void attach_display(std::unique_ptr<display::Driver> driver);
// Gives the display back (for tests that run several programs in one process) and forgets
// every window, class, message and object: the platform is as new afterwards.
std::unique_ptr<display::Driver> detach_display();
// The attached display, or null.
display::Driver* attached_display();

// What assistive technology may be told of the parts of the windows: the main window's client
// area, its menu bar and scroll bars, an open menu and a dialog box, each with its role, its
// name and where it lies on the screen. A host that can pass this on (the web page) listens; USER
// tells it each time one of them shows, changes or goes.
struct AccessiblePart {
    enum class Role : std::uint8_t {
        MenuBar,
        Menu,
        MenuItem,
        Dialog,
        Button,
        Text,
        ScrollBar,
        Client,  // the main window's client area: where its rows of text are
    };
    Role role = Role::Text;
    std::string name;  // UTF-8
    display::Rect rect;
    bool selected = false;   // the highlighted item of a menu, the bar's entry that is open
    bool has_popup = false;  // a menu bar's entry that opens a menu
    int value = 0;           // a scroll bar's position in its range
    int min = 0;
    int max = 0;
    std::vector<AccessiblePart> children;
    friend bool operator==(const AccessiblePart&, const AccessiblePart&) = default;
};
// `layer` says what `parts` stand for, replacing what was said of it before: "client" (the
// main window's client area), "menubar" (its menu bar), "vscroll" and "hscroll" (its bars),
// "menu" (the open menu), "dialog" (the modal box). No parts: it is gone.
using AccessibilityListener =
    std::function<void(std::string_view layer, const std::vector<AccessiblePart>& parts)>;
// Kept until detach_display(); an empty listener stops the telling.
void set_accessibility_listener(AccessibilityListener listener);

}  // namespace kelx::platform
