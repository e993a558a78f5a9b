// rc_icon_fuzz.cpp: the resource compiler's icon reader from any bytes: a damaged file must
// be a ParseError, and a picture read must have exactly one pixel and one mask bit per cell.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "rc_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    try {
        const kelx::display::Image image = kelx::rc::decode_icon(bytes, "fuzz.ico").image;
        const auto cells = static_cast<std::size_t>(image.width) * image.height;
        if (image.width <= 0 || image.height <= 0 || image.pixels.size() != cells ||
            image.transparent.size() != cells)
            std::abort();
    } catch (const kelx::rc::ParseError&) {
    }
    return 0;
}
