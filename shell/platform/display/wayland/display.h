// display.h: the Wayland display: an xdg-shell toplevel drawn into shared-memory buffers.
//
// The picture is drawn straight into a wl_shm buffer the compositor does not hold; present()
// attaches it with the damage drawn since the last one and commits, and the next drawing goes
// into another free buffer, first brought up to date from the one just shown (only what it
// lacks is copied). A buffer the compositor holds is never written. Pixels are the buffer's:
// at an output scale of 2 the screen USER sees is twice the surface's size, the fonts twice as
// large, as on an X display of twice the density. Text is drawn with FreeType from the fonts
// fontconfig matches for the X11 display's patterns, and the window parts through PixelParts,
// so the window is the X11 display's picture.
#pragma once

#include <memory>
#include <string>

#include "display/driver.h"

namespace kelx::display {

// The Wayland display with its standard options, for the program's start-up: null with a
// one-line reason when no compositor is reachable or it lacks what the window needs.
std::unique_ptr<Driver> open_wayland_display(std::string& error);

}  // namespace kelx::display
