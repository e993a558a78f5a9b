// main.cpp: kelx_icon_png, the build's tool that turns the program's icon into the PNG file
// that desktops show beside its menu entry.
//
//   kelx_icon_png ICON.ico OUTPUT.png
#include <iostream>
#include <string>

#include "png_writer.h"
#include "rc_parser.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: kelx_icon_png ICON.ico OUTPUT.png\n";
        return 2;
    }
    const std::string icon = argv[1], output = argv[2];
    try {
        const auto picture = kelx::rc::decode_icon(kelx::rc::read_whole_file(icon), icon);
        kelx::rc::write_whole_file(output, kelx::icon::write_png(picture.image));
    } catch (const kelx::rc::ParseError& error) {
        std::cerr << error.what() << "\n";
        return 1;
    }
    return 0;
}
