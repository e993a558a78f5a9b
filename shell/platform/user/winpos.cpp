// winpos.cpp: what the frame and the system menu do to the whole window: its state
// (minimize, maximize, restore), moving and sizing it with the mouse on the frame and with
// the keyboard, the caption buttons' clicks, double-clicks, and the pointer's shape.
//
// The window that fills the screen is the host's window (a window manager's, a compositor's,
// the page's, or a terminal that is a maximized window of its own): USER asks the display
// for what only the host can do to it and follows what the host reports. Other windows lie
// inside the screen and have none of these abilities.
#include <cstdlib>

#include "user/user_internal.h"

namespace kelx::user {

namespace {

using display::Cursor;
using display::Edge;
using display::WindowState;

// The platform's default double-click time, and how far (pixels either way) the second
// press may be from the first.
constexpr std::uint32_t kDoubleClickMs = 500;
constexpr int kDoubleClickSlop = 2;
// How far the pointer must go with the button held on the caption before it is a move, not a
// click (so that a double-click stays one).
constexpr int kDragSlop = 2;

display::WindowAbilities abilities_of(const Window& w) {
    const display::Driver* d = driver();
    if (!d || !w.fills_screen)
        return {};
    return d->window_abilities();
}

// Pumps the paints that input handled during a keyboard loop asked for, so that the user sees
// each step.
void paint_pending() {
    MSG msg{};
    while (next_message(msg, 0, WM_PAINT, WM_PAINT, false))
        DispatchMessage(&msg);
}

// One step of a keyboard loop: the arrow key's direction, in system cells.
struct ArrowStep {
    int dx = 0;
    int dy = 0;
};
std::optional<ArrowStep> arrow_step(std::uint8_t vk) {
    const display::Size cell = system_cell();
    switch (vk) {
        case VK_LEFT:
            return ArrowStep{-cell.width, 0};
        case VK_RIGHT:
            return ArrowStep{cell.width, 0};
        case VK_UP:
            return ArrowStep{0, -cell.height};
        case VK_DOWN:
            return ArrowStep{0, cell.height};
        default:
            return std::nullopt;
    }
}

// The input of a keyboard Move or Size: keys come back; a press of a button ends it as Enter
// would; a close request is put back for the message loop and ends it as Escape would; the
// rest (resizes the steps bring, lost pixels, the host's state) is handled as usual.
enum class LoopKey : std::uint8_t { Arrow, Enter, Escape };
struct LoopInput {
    LoopKey key = LoopKey::Enter;
    std::uint8_t vk = 0;
};
LoopInput next_loop_input(HWND hwnd) {
    for (;;) {
        if (!IsWindow(hwnd))
            return {LoopKey::Escape};
        paint_pending();
        const std::optional<display::Event> event = wait_input(std::nullopt);
        if (!event)
            continue;
        if (const auto* key = std::get_if<display::KeyEvent>(&*event)) {
            if (key->vk == VK_RETURN)
                return {LoopKey::Enter};
            if (key->vk == VK_ESCAPE)
                return {LoopKey::Escape};
            if (arrow_step(key->vk))
                return {LoopKey::Arrow, key->vk};
            continue;
        }
        if (const auto* mouse = std::get_if<display::MouseEvent>(&*event)) {
            if (mouse->kind == display::MouseEvent::Kind::Press)
                return {LoopKey::Enter};
            continue;
        }
        if (std::holds_alternative<display::CloseEvent>(*event)) {
            state().deferred.push_front(*event);
            return {LoopKey::Escape};
        }
        handle_input(*event);
    }
}

// Keyboard Move: each arrow moves the window a cell; Enter keeps where it is, Escape takes it
// back where it was.
void keyboard_move(HWND hwnd) {
    show_cursor(Cursor::Move);
    int moved_x = 0;
    int moved_y = 0;
    for (;;) {
        const LoopInput in = next_loop_input(hwnd);
        if (in.key == LoopKey::Escape) {
            if ((moved_x != 0 || moved_y != 0) && driver())
                driver()->move_window(-moved_x, -moved_y);
            break;
        }
        if (in.key == LoopKey::Enter)
            break;
        const ArrowStep step = *arrow_step(in.vk);
        if (display::Driver* d = driver()) {
            d->move_window(step.dx, step.dy);
            moved_x += step.dx;
            moved_y += step.dy;
        }
    }
    show_cursor(Cursor::Arrow);
}

bool moves_horizontally(Edge e) {
    return e != Edge::Top && e != Edge::Bottom;
}
bool moves_vertically(Edge e) {
    return e != Edge::Left && e != Edge::Right;
}

// The side an arrow picks first, and the corner a side becomes with an arrow across it.
Edge side_of(std::uint8_t vk) {
    switch (vk) {
        case VK_LEFT:
            return Edge::Left;
        case VK_RIGHT:
            return Edge::Right;
        case VK_UP:
            return Edge::Top;
        default:
            return Edge::Bottom;
    }
}
Edge corner_of(Edge side, std::uint8_t vk) {
    const bool up = vk == VK_UP;
    const bool left = vk == VK_LEFT;
    switch (side) {
        case Edge::Left:
            return up ? Edge::TopLeft : Edge::BottomLeft;
        case Edge::Right:
            return up ? Edge::TopRight : Edge::BottomRight;
        case Edge::Top:
            return left ? Edge::TopLeft : Edge::TopRight;
        case Edge::Bottom:
            return left ? Edge::BottomLeft : Edge::BottomRight;
        default:
            return side;
    }
}

Cursor cursor_of(Edge e) {
    switch (e) {
        case Edge::Left:
        case Edge::Right:
            return Cursor::SizeWE;
        case Edge::Top:
        case Edge::Bottom:
            return Cursor::SizeNS;
        case Edge::TopLeft:
        case Edge::BottomRight:
            return Cursor::SizeNWSE;
        default:
            return Cursor::SizeNESW;
    }
}

// Keyboard Size: the first arrow picks the side it points to, an arrow across a side then
// takes the corner on that side, and each arrow along it moves it a cell. Enter keeps the
// size, Escape gives the window back the one it had.
void keyboard_size(HWND hwnd) {
    show_cursor(Cursor::Move);
    std::optional<Edge> edge;
    int moved_x = 0;
    int moved_y = 0;
    for (;;) {
        const LoopInput in = next_loop_input(hwnd);
        if (in.key == LoopKey::Escape) {
            if (edge && (moved_x != 0 || moved_y != 0) && driver())
                driver()->size_window(*edge, -moved_x, -moved_y);
            break;
        }
        if (in.key == LoopKey::Enter)
            break;
        const ArrowStep step = *arrow_step(in.vk);
        const bool across = step.dx != 0 ? !moves_horizontally(edge.value_or(Edge::Top))
                                         : !moves_vertically(edge.value_or(Edge::Left));
        if (!edge)
            edge = side_of(in.vk);
        else if (across)
            edge = corner_of(*edge, in.vk);
        else if (display::Driver* d = driver()) {
            d->size_window(*edge, step.dx, step.dy);
            moved_x += step.dx;
            moved_y += step.dy;
        }
        show_cursor(cursor_of(*edge));
    }
    show_cursor(Cursor::Arrow);
}

std::optional<Edge> edge_of(LRESULT hit) {
    switch (hit) {
        case HTLEFT:
            return Edge::Left;
        case HTRIGHT:
            return Edge::Right;
        case HTTOP:
            return Edge::Top;
        case HTBOTTOM:
            return Edge::Bottom;
        case HTTOPLEFT:
            return Edge::TopLeft;
        case HTTOPRIGHT:
            return Edge::TopRight;
        case HTBOTTOMLEFT:
            return Edge::BottomLeft;
        case HTBOTTOMRIGHT:
            return Edge::BottomRight;
        default:
            return std::nullopt;
    }
}

Rect button_rect(const Window& w, LRESULT hit) {
    const FrameLayout& f = frame_layout(w);
    return hit == HTREDUCE ? f.minimize : f.maximize;
}

// A caption button is drawn pressed while the button is held over it; let go over it, it
// sends its command (which does nothing where the display cannot act). A close request
// while it is held lets it go without a command.
void track_caption_button(HWND hwnd, LRESULT hit, int x, int y) {
    State& s = state();
    Window* w = find_window(hwnd);
    if (!w)
        return;
    bool inside = button_rect(*w, hit).contains(x, y);
    auto draw = [&](bool pressed) {
        s.held_window = pressed ? hwnd : 0;
        s.held_button = pressed ? hit : 0;
        if (Window* again = find_window(hwnd))
            paint_caption(*again);
    };
    draw(inside);
    for (;;) {
        const TrackInput in = next_track_input(std::nullopt, x, y);
        w = find_window(hwnd);
        if (!w) {
            s.held_window = 0;
            s.held_button = 0;
            return;
        }
        x = in.x;
        y = in.y;
        inside = !in.closed && button_rect(*w, hit).contains(x, y);
        if (in.released)
            break;
        if (inside != (s.held_window == hwnd))
            draw(inside);
    }
    draw(false);
    if (!inside)
        return;
    const WPARAM command = hit == HTREDUCE                             ? SC_MINIMIZE
                           : shown_state(*w) == WindowState::Maximized ? SC_RESTORE
                                                                       : SC_MAXIMIZE;
    SendMessage(hwnd, WM_SYSCOMMAND, command, MAKELONG(static_cast<WORD>(x), static_cast<WORD>(y)));
}

// A press on the caption becomes the host's move once the pointer goes away from where it
// went down with the button still held; a press let go where it was is only a click.
// The host moves or sizes the window under the pointer: the press's place on the screen is
// no longer where the window was pressed, so the next press makes no double-click with it.
void forget_press_place() {
    state().last_press.reset();
}

void track_caption_drag(HWND hwnd, int x, int y) {
    for (;;) {
        const TrackInput in = next_track_input(std::nullopt, x, y);
        if (in.released || !IsWindow(hwnd))
            return;
        if (std::abs(in.x - x) > kDragSlop || std::abs(in.y - y) > kDragSlop) {
            if (display::Driver* d = driver())
                d->begin_move(x, y);
            forget_press_place();
            return;
        }
    }
}

}  // namespace

bool system_command_enabled(const Window& w, WPARAM command) {
    const display::WindowAbilities can = abilities_of(w);
    const WindowState shown = shown_state(w);
    switch (command & 0xFFF0) {
        case SC_RESTORE:
            return (shown == WindowState::Maximized && can.maximize) ||
                   (shown == WindowState::Minimized && can.minimize);
        case SC_MOVE:
            return shown == WindowState::Normal && can.move && can.move_by_keys;
        case SC_SIZE:
            return shown == WindowState::Normal && can.size && (w.style & WS_THICKFRAME);
        case SC_MINIMIZE:
            return shown != WindowState::Minimized && can.minimize && (w.style & WS_MINIMIZEBOX);
        case SC_MAXIMIZE:
            return shown != WindowState::Maximized && can.maximize && (w.style & WS_MAXIMIZEBOX);
        case SC_CLOSE:
            return true;
        default:
            return false;  // SC_TASKLIST among them: there is no task list to switch with
    }
}

void window_command(HWND hwnd, WPARAM command) {
    const WPARAM kind = command & 0xFFF0;
    const Window* w = find_window(hwnd);
    display::Driver* d = driver();
    if (!w || !d || !system_command_enabled(*w, kind))
        return;
    switch (kind) {
        case SC_RESTORE:
            d->set_window_state(WindowState::Normal);
            break;
        case SC_MINIMIZE:
            d->set_window_state(WindowState::Minimized);
            break;
        case SC_MAXIMIZE:
            d->set_window_state(WindowState::Maximized);
            break;
        case SC_MOVE:
            keyboard_move(hwnd);
            break;
        case SC_SIZE:
            keyboard_size(hwnd);
            break;
        default:
            break;
    }
}

void frame_press(HWND hwnd, LRESULT hit, int x, int y) {
    const Window* w = find_window(hwnd);
    if (!w)
        return;
    if (hit == HTREDUCE || hit == HTZOOM) {
        track_caption_button(hwnd, hit, x, y);
    } else if (hit == HTCAPTION) {
        // The caption's drag asks the host for its own move under the pointer, which a host
        // that cannot move the window by keys may still do.
        if (shown_state(*w) == WindowState::Normal && abilities_of(*w).move)
            track_caption_drag(hwnd, x, y);
    } else if (const std::optional<Edge> edge = edge_of(hit)) {
        if (system_command_enabled(*w, SC_SIZE)) {
            driver()->begin_size(*edge, x, y);
            forget_press_place();
        }
    }
}

Cursor cursor_for(const Window& w, LRESULT hit) {
    const std::optional<Edge> edge = edge_of(hit);
    return edge && system_command_enabled(w, SC_SIZE) ? cursor_of(*edge) : Cursor::Arrow;
}

void show_cursor(Cursor cursor) {
    State& s = state();
    if (s.cursor == cursor || !driver())
        return;
    s.cursor = cursor;
    driver()->set_cursor(cursor);
}

void host_state_changed(const display::WindowStateEvent& event) {
    State& s = state();
    const bool active_changed = s.host_active != event.active;
    // The clients as they were laid out, for the windows whose frame the new state changes.
    std::vector<std::pair<HWND, Rect>> host_windows;
    for (const HWND hwnd : s.z_order)
        if (const Window* w = find_window(hwnd); w && w->fills_screen)
            host_windows.emplace_back(hwnd, client_rect_screen(*w));
    const bool state_changed = s.host_state != event.state;
    s.host_state = event.state;
    s.host_active = event.active;
    for (const auto& [hwnd, old_client] : host_windows) {
        if (state_changed)
            frame_changed(hwnd, old_client);
        else if (Window* w = find_window(hwnd); w && active_changed && w->visible)
            paint_caption(*w);
    }
    // The active window of ours inside the host's (a dialog box with a caption) shows the
    // host's activation too.
    if (active_changed)
        if (Window* w = find_window(s.active); w && !w->fills_screen && w->visible)
            paint_caption(*w);
}

bool double_click(const display::MouseEvent& press) {
    std::optional<display::MouseEvent>& last = state().last_press;
    const bool pair = last && press.time != 0 && last->time != 0 && last->button == press.button &&
                      press.time - last->time <= kDoubleClickMs &&
                      std::abs(press.x - last->x) <= kDoubleClickSlop &&
                      std::abs(press.y - last->y) <= kDoubleClickSlop;
    if (pair)
        last.reset();
    else
        last = press;
    return pair;
}

}  // namespace kelx::user
