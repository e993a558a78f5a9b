// platform.h: what the host side (the startup code and the tests) uses to set the platform up
// and to look into it. The program itself never includes this: it sees win16.h only.
#pragma once

#include <memory>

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

}  // namespace kelx::platform
