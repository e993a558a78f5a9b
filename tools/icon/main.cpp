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
        const auto bytes = kelx::rc::disk_reader()(icon);
        if (!bytes)
            throw kelx::rc::ParseError(icon, 0, "cannot read the file");
        const std::string png = kelx::icon::write_png(kelx::rc::decode_icon(*bytes, icon).image);
        if (!kelx::rc::write_whole_file(output, png)) {
            std::cerr << output << ": cannot write the file\n";
            return 1;
        }
    } catch (const kelx::rc::ParseError& error) {
        std::cerr << error.what() << "\n";
        return 1;
    }
    return 0;
}
