// png_writer.h: a picture as a PNG file: 8-bit RGBA, no filter, the image data deflated by zlib.
#pragma once

#include <string>

#include "display/driver.h"

namespace kelx::icon {

// The PNG file's bytes; transparent pixels get alpha 0, the rest their colour at alpha 255.
std::string write_png(const display::Image& image);

}  // namespace kelx::icon
