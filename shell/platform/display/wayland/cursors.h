// cursors.h: the pointer's shapes read from the installed cursor theme, one shape at a time.
// libwayland-cursor reads every cursor of a theme at once (more than a hundred pictures, over
// half a megabyte in shared memory for a theme such as Adwaita) to show the six the window
// uses; these read only the file of the shape asked for, and of it only the picture of the
// size wanted.
//
// A theme is a folder of that name on the cursor path ($XCURSOR_PATH, else
// ~/.local/share/icons, ~/.icons, /usr/share/icons, /usr/share/pixmaps), its shapes in
// cursors/, each an Xcursor file; a shape it lacks comes from the themes its index.theme
// names in `Inherits`.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kelx::display {

// A cursor's picture: premultiplied ARGB pixels, row by row (wl_shm's ARGB8888 in memory), and
// its hot spot.
struct CursorImage {
    int width = 0;
    int height = 0;
    int hot_x = 0;
    int hot_y = 0;
    std::vector<std::uint32_t> pixels;
};

// Reads `read(offset, bytes)` of an Xcursor file (which gives fewer bytes, or none, past the
// end) for the first picture of the nominal size nearest to `size`; nullopt when the file is
// not one or its picture does not fit in it.
using ReadAt = std::function<std::size_t(std::uint64_t offset, std::span<std::uint8_t> into)>;
std::optional<CursorImage> read_xcursor(const ReadAt& read, int size);

// The shape `name` of the theme `theme` ("default" when empty) at `size` pixels, from the
// first folder on the cursor path that holds it, else from the themes the theme inherits.
std::optional<CursorImage> load_theme_cursor(const std::string& theme, const std::string& name,
                                             int size);

}  // namespace kelx::display
