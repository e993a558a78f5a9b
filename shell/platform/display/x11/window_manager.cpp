// window_manager.cpp: the requests of the ICCCM and of the Extended Window Manager Hints that
// the X11 display makes of a window manager, and the sizing arithmetic of its own drags.
#include "display/x11/window_manager.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <string>

namespace kelx::display {

// Works out the rectangle of an edge drag and talks to the window manager through window
// properties and client messages to the root window. The WindowManager constructor interns the
// atoms that the later requests and queries share. Sizing, moving and maximizing go out through
// send_to_root, and both supports() and read_state() read atom lists with atom_list(). The
// requests do not wait for the manager to act, so the state it really gave the window has to be
// read back with read_state().
Rect sized_rect(const Rect& start, Edge edge, int dx, int dy, Size min) {
    const bool left = edge == Edge::Left || edge == Edge::TopLeft || edge == Edge::BottomLeft;
    const bool right = edge == Edge::Right || edge == Edge::TopRight || edge == Edge::BottomRight;
    const bool top = edge == Edge::Top || edge == Edge::TopLeft || edge == Edge::TopRight;
    const bool bottom =
        edge == Edge::Bottom || edge == Edge::BottomLeft || edge == Edge::BottomRight;
    // Holding the minimum within 1..kMaxPixelSide keeps the lower bound of each std::clamp below
    // no greater than its upper one, which std::clamp requires.
    const int min_width = std::clamp(min.width, 1, kMaxPixelSide);
    const int min_height = std::clamp(min.height, 1, kMaxPixelSide);
    Rect r = start;
    // Only the dragged edge moves, limited by the opposite one: with left 100, right 500,
    // min_width 200 and dx 350, left would be 450 but stops at 300.
    if (left)
        r.left = std::clamp(start.left + dx, start.right - kMaxPixelSide, start.right - min_width);
    if (right)
        r.right = std::clamp(start.right + dx, start.left + min_width, start.left + kMaxPixelSide);
    if (top)
        r.top = std::clamp(start.top + dy, start.bottom - kMaxPixelSide, start.bottom - min_height);
    if (bottom)
        r.bottom = std::clamp(start.bottom + dy, start.top + min_height, start.top + kMaxPixelSide);
    return r;
}

// The codes are those of _NET_WM_MOVERESIZE, clockwise from the top left corner; Left shares the
// final return, so every path gives a value.
long moveresize_direction(Edge edge) {
    switch (edge) {
        case Edge::TopLeft:
            return 0;
        case Edge::Top:
            return 1;
        case Edge::TopRight:
            return 2;
        case Edge::Right:
            return 3;
        case Edge::BottomRight:
            return 4;
        case Edge::Bottom:
            return 5;
        case Edge::BottomLeft:
            return 6;
        case Edge::Left:
            break;
    }
    return 7;
}

// Iconic wins over maximized, and a window maximized in one direction only counts as Normal.
WindowState state_from(bool iconic, bool maximized_vert, bool maximized_horz) {
    if (iconic)
        return WindowState::Minimized;
    return maximized_vert && maximized_horz ? WindowState::Maximized : WindowState::Normal;
}

// Passing False creates atoms that do not exist yet, so comparisons and requests work before any
// manager runs. The selection name carries the screen number, such as WM_S0 for screen 0.
WindowManager::WindowManager(Display* display, int screen, XId window)
    : display_(display),
      screen_(screen),
      window_(window),
      root_(RootWindow(display, screen)),
      wm_sn_(XInternAtom(display, ("WM_S" + std::to_string(screen)).c_str(), False)),
      net_supported_(XInternAtom(display, "_NET_SUPPORTED", False)),
      motif_wm_hints_(XInternAtom(display, "_MOTIF_WM_HINTS", False)),
      net_wm_moveresize_(XInternAtom(display, "_NET_WM_MOVERESIZE", False)),
      wm_state_(XInternAtom(display, "WM_STATE", False)),
      net_wm_state_(XInternAtom(display, "_NET_WM_STATE", False)),
      maximized_vert_(XInternAtom(display, "_NET_WM_STATE_MAXIMIZED_VERT", False)),
      maximized_horz_(XInternAtom(display, "_NET_WM_STATE_MAXIMIZED_HORZ", False)),
      hidden_(XInternAtom(display, "_NET_WM_STATE_HIDDEN", False)) {}

// An ICCCM window manager owns its screen's WM_Sn selection while it runs, so no owner means no
// such manager.
bool WindowManager::running() const {
    return XGetSelectionOwner(display_, wm_sn_) != None;
}

// Reads at most 4096 atoms; a missing property or one of another type gives an empty list.
std::vector<WindowManager::XId> WindowManager::atom_list(XId window, XId property) const {
    std::vector<XId> atoms;
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display_, window, property, 0, 4096, False, XA_ATOM, &type, &format,
                           &count, &after, &data) == Success &&
        data) {
        if (type == XA_ATOM && format == 32) {
            // Format 32 data comes as longs on the client's side.
            const auto* values = reinterpret_cast<const unsigned long*>(data);
            atoms.assign(values, values + count);
        }
        // Xlib allocated the data, so it is freed even when the type or format did not match.
        XFree(data);
    }
    return atoms;
}

// The list is read from the server at each call, so the answer follows a change of window manager.
bool WindowManager::supports(XId atom) const {
    const std::vector<XId> atoms = atom_list(root_, net_supported_);
    return std::find(atoms.begin(), atoms.end(), atom) != atoms.end();
}

void WindowManager::drop_decoration() {
    // flags, functions, decorations, input mode, status: only the decorations are given, and
    // they are none.
    constexpr long kDecorationsGiven = 1L << 1;
    // Xlib takes format 32 data as an array of long, even where long is 64 bits wide.
    const long hints[5] = {kDecorationsGiven, 0, 0, 0, 0};
    XChangeProperty(display_, window_, motif_wm_hints_, motif_wm_hints_, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(hints), 5);
}

void WindowManager::send_to_root(XId type, long l0, long l1, long l2, long l3, long l4) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window_;
    event.xclient.message_type = type;
    event.xclient.format = 32;
    event.xclient.data.l[0] = l0;
    event.xclient.data.l[1] = l1;
    event.xclient.data.l[2] = l2;
    event.xclient.data.l[3] = l3;
    event.xclient.data.l[4] = l4;
    // The event names our window but goes to the root, where the manager listens with these
    // substructure masks.
    XSendEvent(display_, root_, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XFlush(display_);
}

void WindowManager::move_resize(int root_x, int root_y, long direction, int button) {
    // The manager takes the pointer for the drag, which it cannot while the press's own grab
    // holds it.
    XUngrabPointer(display_, CurrentTime);
    // This last field tells the manager that the request comes from a normal application.
    constexpr long kFromApplication = 1;
    send_to_root(net_wm_moveresize_, root_x, root_y, direction, button, kFromApplication);
}

void WindowManager::request_maximized(bool maximized) {
    constexpr long kRemove = 0;
    constexpr long kAdd = 1;
    constexpr long kFromApplication = 1;
    // Both directions travel in one message, so the manager gets them as a single change.
    send_to_root(net_wm_state_, maximized ? kAdd : kRemove, static_cast<long>(maximized_vert_),
                 static_cast<long>(maximized_horz_), kFromApplication, 0);
}

void WindowManager::iconify() {
    XIconifyWindow(display_, window_, screen_);
    // Flushing sends the request now instead of leaving it in Xlib's buffer until a later call.
    XFlush(display_);
}

void WindowManager::deiconify() {
    // A client takes its window out of the iconic state by mapping it (ICCCM 4.1.4).
    XMapRaised(display_, window_);
    XFlush(display_);
}

// Combines the ICCCM WM_STATE with the _NET_WM_STATE atoms; properties that are absent leave the
// window Normal.
WindowState WindowManager::read_state() const {
    bool iconic = false;
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display_, window_, wm_state_, 0, 2, False, wm_state_, &type, &format,
                           &count, &after, &data) == Success &&
        data) {
        constexpr unsigned long kIconicState = 3;
        // At least one item must be there before the first long is read as the state.
        if (format == 32 && count >= 1)
            iconic = *reinterpret_cast<const unsigned long*>(data) == kIconicState;
        XFree(data);
    }
    const std::vector<XId> states = atom_list(window_, net_wm_state_);
    auto has = [&states](XId atom) {
        return std::find(states.begin(), states.end(), atom) != states.end();
    };
    // Either sign of being minimized is enough, the iconic WM_STATE or the hidden atom.
    return state_from(iconic || has(hidden_), has(maximized_vert_), has(maximized_horz_));
}

}  // namespace kelx::display
