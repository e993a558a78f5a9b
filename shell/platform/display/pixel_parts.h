// pixel_parts.h: the window parts of the displays that draw in pixels (the X window, the
// web page's canvas, the Wayland buffer), as Windows 3.0 draws them in its system colours:
// bevelled buttons and thumbs, black arrows, the grey trough, push buttons with cut corners,
// frames, the caption's buttons and system-menu box, the sizing border, the dotted focus
// rectangle and pictures scaled to the nearest pixel. Everything is made of filled
// rectangles, and the focus rectangle of single pixels; lines and bevels are `unit` pixels
// wide (1 at 96 dpi, growing with the density). Each display puts the rectangles and pixels
// through its own backend, so both draw the same picture.
#pragma once

#include <functional>
#include <vector>

#include "display/driver.h"

namespace kelx::display {

class PixelParts {
  public:
    // `fill` paints a rectangle already clipped to the screen; every part clips to the
    // caller's `clip` and to `screen` first.
    using Fill = std::function<void(const Rect&, Color)>;
    // `dots` paints single pixels, all on the screen, in one go (a backend that has a call
    // for points is much quicker with it than with a rectangle per pixel); without it, each
    // is a filled rectangle of one pixel.
    struct Dot {
        int x = 0;
        int y = 0;
    };
    using Dots = std::function<void(const std::vector<Dot>&, Color)>;
    PixelParts(Fill fill, int unit, Dots dots = {})
        : fill_(std::move(fill)), dots_(std::move(dots)), unit_(unit) {}

    void set_unit(int unit) { unit_ = unit; }
    void set_screen(const Rect& screen) { screen_ = screen; }

    // Fills what of `r` lies inside `clip` and the screen.
    void paint(const Rect& r, Color color, const Rect& clip) const;
    // A ring `width` pixels wide just inside `r`.
    void ring(const Rect& r, int width, Color color, const Rect& clip) const;
    // A button's face inside its outline: raised (white light above and left, dark grey
    // shadow, twice as deep, below and right) or pressed (the shadow above and left).
    void bevel(const Rect& r, bool raised, const Rect& clip) const;

    void button(const Rect& rect, bool pressed, const Rect& clip) const;
    void trough(const Rect& rect, const Rect& clip) const;
    void arrow(const Rect& rect, Direction direction, const Rect& clip) const;
    void push_button(const PushButton& button, const Rect& clip) const;
    void frame(const Rect& rect, int thickness, const Rect& clip) const;
    // The caption's parts: a raised button with solid triangles (down, up, or both) after a
    // black line on its left; the system-menu box, a white bar with its shadow on the face
    // colour before a black line on its right.
    void caption_button(const Rect& rect, CaptionButton which, bool pressed,
                        const Rect& clip) const;
    void system_box(const Rect& rect, const Rect& clip) const;
    // The sizing border: a band of the face colour between black lines, crossed by black
    // lines `corner` pixels from each corner where its corner parts end.
    void sizing_border(const Rect& rect, int thickness, int corner, const Rect& clip) const;
    // Around the text's box `rect`, with room either side for a glyph that reaches the edge
    // of its advance.
    void focus_rect(const Rect& rect, const Rect& clip) const;
    void image(const Rect& dst, const Image& picture, const Rect& clip) const;

  private:
    // A solid black triangle pointing up or down, centred in `rect`, its base half as wide.
    void triangle(const Rect& rect, bool up, const Rect& clip) const;

    Fill fill_;
    Dots dots_;
    int unit_;
    Rect screen_;
};

// The sizes of a window's parts on a pixel display, from its fixed and system fonts and its
// line width `unit`: the menu bar holds one line of the system font with a line's width of
// white above and below it and its line under it; scroll bars are one cell of the fixed font
// high, so an arrow button is square. With `own_frame` the program draws the whole frame: the
// caption a line's width taller than the menu bar, its buttons and the system-menu box
// square, the sizing border four lines wide; without it a window manager draws them.
FrameMetrics pixel_frame_metrics(const FontMetrics& mono, const FontMetrics& sans, int unit,
                                 bool own_frame = true);
// The size of a window whose client area holds `columns` by `rows` cells of the fixed font
// `mono`, with the parts and border of `frame` around it.
Size pixel_window_size(const FrameMetrics& frame, const FontMetrics& mono, int columns, int rows);
// The least size of such a window: room for a few cells of text and, on the caption, the
// system-menu box and both buttons.
Size pixel_min_window_size(const FrameMetrics& frame, const FontMetrics& mono);

}  // namespace kelx::display
