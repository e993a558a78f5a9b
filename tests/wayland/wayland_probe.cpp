// wayland_probe: opens the Wayland display as the program does and prints its metrics, for the
// Wayland end-to-end tests' arithmetic:
//
//   font fixed height H ascent A descent D external E ave W
//   frame caption C menu M vscroll V hscroll H border B button W
//
// Exits 2 with the display's reason when it cannot be opened.
#include <cstdio>

#include "display/wayland/display.h"

int main() {
    using namespace kelx::display;
    std::string error;
    const auto display = open_wayland_display(error);
    if (!display) {
        std::fprintf(stderr, "wayland_probe: %s\n", error.c_str());
        return 2;
    }
    const FontMetrics m = display->font_metrics(Font::SystemFixed);
    std::printf("font fixed height %d ascent %d descent %d external %d ave %d\n", m.height,
                m.ascent, m.descent, m.external_leading, m.ave_char_width);
    const FrameMetrics f = display->frame_metrics();
    std::printf("frame caption %d menu %d vscroll %d hscroll %d border %d button %d\n",
                f.caption_height, f.menu_height, f.vscroll_width, f.hscroll_height, f.border,
                f.caption_button);
    return 0;
}
