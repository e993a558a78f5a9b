// user_internal.h: USER's window table and the helpers its areas share (windows, messages,
// painting, the frame, scroll bars, input). Nothing outside shell/platform includes this.
//
// Coordinates: every Rect kept here is in screen pixels unless its name says "client".
// Handles are 16-bit values looked up in tables; a Window* is valid only until the next call
// that can destroy windows (DestroyWindow, a sent message), so code that sends messages looks
// the window up again afterwards.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "display/driver.h"
#include "gdi/region.h"
#include "platform.h"
#include "win16.h"

namespace kelx::user {

using display::Rect;
using gdi::Region;

struct WindowClass {
    std::string name;
    UINT style = 0;
    WindowProc proc = nullptr;
    HINSTANCE instance = 0;
    HICON icon = 0;
    HCURSOR cursor = 0;
    HBRUSH background = 0;
    std::string menu_name;  // empty: no menu
    bool menu_is_id = false;
    WORD menu_id = 0;
};

// The parts of a scroll bar, in the order they lie along it.
enum class BarPart { None, LineUp, PageUp, Thumb, PageDown, LineDown };

// A window's standard scroll bar. It is shown while the window has the style bit and the
// range is not empty; the position always lies within the range.
struct ScrollBar {
    std::int16_t min = 0;
    std::int16_t max = 100;
    std::int16_t pos = 0;
    // While the thumb is dragged it is drawn here instead of at `pos`.
    std::optional<std::int16_t> drag_pos;
    // The arrow button held down (LineUp or LineDown), drawn pressed.
    BarPart held = BarPart::None;
    // Where the bar and its thumb were last drawn whole, so that a new position repaints only
    // what changed since; nothing until it is drawn.
    std::optional<Rect> painted_rect;
    std::optional<Rect> painted_thumb;
};

// Where each part of a window's frame lies, screen pixels; empty rects for absent parts.
struct FrameLayout {
    Rect window;
    int border = 0;         // the sizing border's thickness inside `window`; 0: none
    int border_corner = 0;  // how far from each corner along the border its corner parts reach
    Rect caption;
    Rect sysbox;    // the system-menu box at the caption's left
    Rect minimize;  // the caption's buttons, at its right
    Rect maximize;  // the restore button when the window is maximized
    Rect menu;
    Rect client;  // clamped to the largest client area the platform reports
    Rect vbar;
    Rect hbar;
    Rect corner;  // where both bars meet
};

// What a window's frame layout was worked out from, and the layout: it is asked for many
// times a key, and changes only with these (the display's metrics are fixed while it is
// attached).
struct FrameLayoutCache {
    Rect rect;
    LONG style = 0;
    display::WindowState shown = display::WindowState::Normal;
    bool menu = false, vbar = false, hbar = false;
    std::uint32_t display = 0;  // State::displays_attached when worked out; 0: never
    FrameLayout layout;
};

struct Window {
    HWND handle = 0;
    const WindowClass* cls = nullptr;
    std::string title;
    LONG style = 0;
    WindowProc proc = nullptr;
    HWND parent = 0;  // child windows: the parent; their rect moves with it
    HWND owner = 0;   // popups: the window they belong to (destroyed first with it)
    HMENU menu = 0;
    HINSTANCE instance = 0;
    Rect rect;                  // the whole window, screen pixels
    bool fills_screen = false;  // follows the screen's size
    bool visible = false;
    bool enabled = true;
    bool destroying = false;
    bool size_sent = false;  // WM_SIZE has told the window its client size at least once
    ScrollBar vbar;
    ScrollBar hbar;
    Region update;  // client coordinates
    bool erase = false;
    bool nc_dirty = true;  // the frame must be drawn again
    mutable FrameLayoutCache frame;
};

struct State {
    std::unique_ptr<display::Driver> driver;
    // Counts the displays attached: a display's metrics are fixed while it is attached, so
    // what was worked out from them holds until this changes.
    std::uint32_t displays_attached = 0;
    std::map<std::string, std::unique_ptr<WindowClass>> classes;  // by upper-case name
    std::map<HWND, std::unique_ptr<Window>> windows;
    // The window find_window found last: most lookups ask for the same one again. Forgotten
    // when a window goes.
    struct Found {
        HWND handle = 0;
        Window* window = nullptr;
    } found;
    std::vector<HWND> z_order;  // top-level windows, bottom first
    HWND next_handle = 0x0100;
    std::deque<MSG> queue;  // posted messages
    bool quit_posted = false;
    std::int16_t quit_code = 0;
    HWND focus = 0;
    HWND active = 0;
    HWND mouse_capture = 0;  // the window that got the button press, until its release
    // What the host did to its window, which the window filling the screen shows (the
    // display's state at first, then its WindowStateEvent); the host's window is active unless
    // the host says another has the keyboard.
    display::WindowState host_state = display::WindowState::Normal;
    bool host_active = true;
    // The last press of the left button, which a second one soon after and in the same place
    // makes a double-click (then it is forgotten: a third press starts afresh).
    std::optional<display::MouseEvent> last_press;
    // The caption button held down, drawn pressed.
    HWND held_window = 0;
    LRESULT held_button = 0;                          // HTREDUCE or HTZOOM
    display::Cursor cursor = display::Cursor::Arrow;  // as last set
    std::deque<display::Event> deferred;              // raw input put aside by a tracking loop
    // The DCs made for windows (0: the screen's), each with its window: a few at a time.
    std::vector<std::pair<HDC, HWND>> window_dcs;
    // Who hears what the menus and dialogs show (platform.h), and what it heard last of each
    // layer, so that it hears only of changes.
    platform::AccessibilityListener accessibility;
    std::map<std::string, std::vector<platform::AccessiblePart>, std::less<>> told;
};

// Tells the accessibility listener, if any, what `layer` now shows (nothing: it is gone).
void tell_accessibility(std::string_view layer, std::vector<platform::AccessiblePart> parts);
// A text of the program's (Latin-1 bytes) as UTF-8.
std::string utf8_of(std::string_view latin1);
// A part with no children yet.
inline platform::AccessiblePart accessible_part(platform::AccessiblePart::Role role,
                                                std::string_view latin1, const Rect& rect) {
    platform::AccessiblePart part;
    part.role = role;
    part.name = utf8_of(latin1);
    part.rect = rect;
    return part;
}

// The state is made at its first use (make_state) and lives to the end of the process. It is
// asked for many times a message: the inline look at the pointer costs less than the guard of
// a function's static.
namespace detail {
extern State* made_state;
State& make_state();
}  // namespace detail
inline State& state() {
    State* const s = detail::made_state;
    return s ? *s : detail::make_state();
}
// Whether anyone listens to what the windows' parts show: without a listener nothing of it
// is put together.
inline bool accessibility_heard() {
    return static_cast<bool>(state().accessibility);
}
display::Driver* driver();  // null when no display is attached
Window* find_window(HWND hwnd);
// The top-level overlapped window that gets the display's close request (the first one
// created that still exists), or 0.
HWND main_window();
std::vector<HWND> children_of(HWND parent);  // in creation order

// A mouse message's point: signed 16-bit coordinates in lParam's low and high words.
inline int point_x(LPARAM l) {
    return static_cast<std::int16_t>(LOWORD(static_cast<DWORD>(l)));
}
inline int point_y(LPARAM l) {
    return static_cast<std::int16_t>(HIWORD(static_cast<DWORD>(l)));
}

// window.cpp
Rect screen_rect();
// Makes `hwnd` the active window (0: none): its caption and the one it took over from are
// drawn again.
void set_active_window(HWND hwnd);
void move_window(HWND hwnd, const Rect& rect);  // new layout, WM_SIZE, invalidation
LPARAM client_size_lparam(const Window& w);
WPARAM size_type(const Window& w);  // WM_SIZE's wParam: SIZE_MAXIMIZED or SIZE_RESTORED

// nonclient.cpp
// The system fixed font's character cell, at least 1 x 1: the grid that frames, scroll bars,
// menus and dialog boxes are laid on.
display::Size system_cell();
// The thickness of a dialog frame (WS_DLGFRAME without a caption, or DS_MODALFRAME) on a
// popup window: one character cell; {0, 0} for other windows.
display::Size dialog_border(const Window& w);
// Draws that frame around the window rectangle `window`.
void paint_dialog_border(const Window& w, const Rect& window);
// The layout is the window's own cache: valid until the window changes or goes.
const FrameLayout& frame_layout(const Window& w);
Rect client_rect_screen(const Window& w);
// The same for a window handle: an empty rectangle at the screen's origin for none.
Rect client_rect_screen(HWND hwnd);
LRESULT nc_hit_test(const Window& w, int x, int y);
void paint_frame(Window& w);  // draws caption, menu bar, scroll bars
void paint_caption(const Window& w);

// winpos.cpp: what the frame and the system menu do to the whole window: its state
// (minimize, maximize, restore), moving and sizing it by the mouse on the frame and by keys.
// The state the window shows: the host's for the window that fills the screen, which is the
// host's window; normal for any other. Asked for at every look at the frame layout: inline.
inline display::WindowState shown_state(const Window& w) {
    return w.fills_screen ? state().host_state : display::WindowState::Normal;
}
// Whether system command `command` (SC_MOVE, SC_MINIMIZE, ...) can act on `w` now: its
// style has the part, the display can do it, and the state allows it.
bool system_command_enabled(const Window& w, WPARAM command);
// WM_SYSCOMMAND's window commands (restore, move, size, minimize, maximize), where they can
// act; any other command does nothing.
void window_command(HWND hwnd, WPARAM command);
// A left press on the frame (hit code `hit`) at (x, y), screen pixels: a caption button is
// tracked until its release, the caption or the border starts the host's move or size.
void frame_press(HWND hwnd, LRESULT hit, int x, int y);
// The pointer's shape over hit code `hit` of `w`, and setting it.
display::Cursor cursor_for(const Window& w, LRESULT hit);
void show_cursor(display::Cursor cursor);
// The host changed its window's state or activation.
void host_state_changed(const display::WindowStateEvent& event);
// Whether `press` (a left-button press) is the second of a double-click; it becomes the press
// the next one is measured against.
bool double_click(const display::MouseEvent& press);

// menu.cpp
void paint_menu_bar(Window& w, const Rect& bar);
void track_menu(HWND hwnd, WPARAM command, LPARAM lParam);  // SC_MOUSEMENU, SC_KEYMENU

// scrollbar.cpp
// Whether the window shows the bar: it has the style bit and the range is not empty. Asked
// for at every look at the frame layout: inline.
inline bool bar_shown(const Window& w, std::int16_t bar) {
    const LONG style_bit = bar == SB_VERT ? WS_VSCROLL : bar == SB_HORZ ? WS_HSCROLL : 0;
    const ScrollBar& sb = bar == SB_VERT ? w.vbar : w.hbar;
    return style_bit != 0 && (w.style & style_bit) != 0 && sb.min != sb.max;
}
// The whole bar, or only the part of it inside `within` (screen pixels).
void paint_scroll_bar(Window& w, std::int16_t bar, const Rect* within = nullptr);
void track_scroll_bar(HWND hwnd, std::int16_t bar, int x, int y);
inline constexpr int SCROLL_FIRST_DELAY_MS = 400;  // button held on an arrow: first repeat
inline constexpr int SCROLL_REPEAT_DELAY_MS = 50;  // then one repeat every this many ms

// dc.cpp
// A DC at the client origin of `hwnd` (the screen's for 0) drawing only inside `clip`.
HDC create_window_dc(HWND hwnd, std::vector<Rect> clip);
void release_window_dc(HDC hdc);
// The client area of `hwnd` moved or changed size while DCs on it were in use (a scroll bar
// appeared during a paint): they follow the client's origin and draw only inside it, so
// nothing lands on the frame.
void client_area_changed(HWND hwnd, const Rect& old_client, const Rect& new_client);

// painting.cpp
void invalidate_client(Window& w, const Rect& client_rect, bool erase);
// Everything of the screen rectangle `area` becomes invalid in every window, frames included
// (a popup went away, the display lost pixels).
void invalidate_screen_area(const Rect& area);
// A window's layout changed (its rectangle or a scroll bar's visibility): draws the frame,
// invalidates what the class asks for (all of the client for CS_HREDRAW/CS_VREDRAW, else what
// is newly exposed) and sends WM_SIZE when the client's size changed. `old_client` is the
// client rectangle, screen pixels, before the change.
void frame_changed(HWND hwnd, const Rect& old_client);
// The screen area `hwnd`'s client may be drawn on: its client rect less the windows that
// cover it (its children, and popups above it or above its top-level ancestor).
Region visible_client_region(const Window& w);
// The next window that needs WM_PAINT (frames needing a redraw are drawn on the way), or 0.
HWND next_window_to_paint();
Region visible_region(const Window& w, const Rect& area);
// True when nothing covers any of the client area, `client` on the screen (ScrollWindow may
// then move pixels).
bool client_fully_visible(const Window& w, const Rect& client);
HWND window_from_point(int x, int y);
// The window and all its parents are enabled and visible.
bool accepts_input(const Window& w);

// message.cpp
// Waits for raw input: what a tracking loop put aside first, then the display (showing what
// was drawn before waiting). nullopt when `timeout` ran out.
std::optional<display::Event> wait_input(std::optional<std::chrono::milliseconds> timeout);
// The next mouse event of a loop that tracks the left button while it is held (a scroll
// bar's, a caption button's), where the pointer is then, and whether the button was let go.
// `timeout` set: a wait that ran out comes back as a timeout. Anything else is put aside for
// the message loop; a close request (or the end of a script) ends the tracking as a release
// would, so the loop never waits on a button nobody holds.
struct TrackInput {
    bool timeout = false;
    bool released = false;
    int x = 0;
    int y = 0;
    bool closed = false;  // the release stands for a close request
};
TrackInput next_track_input(std::optional<std::chrono::milliseconds> timeout, int x, int y);
// Peeks or removes the next message for `hwnd` (0 = any) in [min, max] (0, 0 = all),
// delivering posted messages, then paints; when `wait` is set it waits for input until one
// is there. False when there is none and `wait` is clear. WM_QUIT comes back as a message.
bool next_message(MSG& msg, HWND hwnd, UINT min, UINT max, bool wait);
// `hwnd` is `ancestor` or one of its children, at any depth.
bool is_descendant_or_self(HWND hwnd, HWND ancestor);

// input.cpp: one raw event becomes window messages (posted, or sent where the platform acts).
void handle_input(const display::Event& event);

// resource.cpp: whether `proc` may be a window or dialog procedure (the module exports it).
bool exported_procedure(FARPROC proc);
// resource.cpp: the picture of an icon LoadIcon handed out, or null for any other handle.
const display::Image* icon_picture(HICON icon);

}  // namespace kelx::user
