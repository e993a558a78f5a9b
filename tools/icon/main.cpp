// main.cpp: kelx_icon_png, the build's tool that turns the program's icon into the PNG files
// that desktops show beside its menu entry.
//
//   kelx_icon_png ICON.ico SIZE OUTPUT.png
#include <charconv>
#include <exception>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

#include "icon_sizes.h"
#include "png_writer.h"
#include "rc_parser.h"

int main(int argc, char** argv) {
    int size = 0;
    const std::string_view size_text = argc == 4 ? argv[2] : "";
    const auto [end, error] =
        std::from_chars(size_text.data(), size_text.data() + size_text.size(), size);
    if (argc != 4 || error != std::errc() || end != size_text.data() + size_text.size() ||
        size < 16 || size > 256) {
        std::cerr << "usage: kelx_icon_png ICON.ico SIZE OUTPUT.png (SIZE from 16 to 256)\n";
        return 2;
    }
    const std::string icon = argv[1], output = argv[3];
    try {
        const std::string bytes = kelx::rc::read_whole_file(icon);
        const auto large = kelx::rc::decode_icon(bytes, icon, 32).image;
        // The reader falls back on another picture when there is none of the side asked for.
        std::optional<kelx::display::Image> small;
        if (auto picture = kelx::rc::decode_icon(bytes, icon, 16).image; picture.width == 16)
            small = std::move(picture);
        kelx::rc::write_whole_file(
            output, kelx::icon::write_png(kelx::icon::icon_at_size(large, small, size)));
    } catch (const std::exception& error) {
        std::cerr << error.what() << "\n";
        return 1;
    }
    return 0;
}
