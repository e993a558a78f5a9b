// window_manager.h: the X11 display's dealings with the window manager, and the sizing
// arithmetic it uses itself where none runs.
//
// The platform draws the window's frame, so the display asks the manager for no decoration
// (the Motif hints, which the common managers read). A drag of the caption or the sizing
// border is handed to the manager through _NET_WM_MOVERESIZE when it offers that, which keeps
// its snapping and its edge resistance; minimize is the ICCCM iconify, maximize the
// _NET_WM_STATE request. With no manager the display moves, sizes and maximizes the window
// itself, and nothing can minimize it (there is nobody to give the icon to).
#pragma once

#include <vector>

#include "display/driver.h"

// Xlib's connection, declared as Xlib does; window ids and atoms are its XIDs, unsigned longs.
// (This header stays free of Xlib's macros, so that tests of the arithmetic can include it.)
struct _XDisplay;

namespace kelx::display {

// The window's rectangle once its `edge` has moved by (dx, dy); the opposite edges stay put and
// the window is never made smaller than `min`.
Rect sized_rect(const Rect& start, Edge edge, int dx, int dy, Size min);

// _NET_WM_MOVERESIZE's direction for a drag of `edge`.
long moveresize_direction(Edge edge);
inline constexpr long kMoveResizeMove = 8;

// The window's state as the manager keeps it in the window's properties.
WindowState state_from(bool iconic, bool maximized_vert, bool maximized_horz);

class WindowManager {
  public:
    using XId = unsigned long;
    WindowManager(_XDisplay* display, int screen, XId window);

    // Whether a manager runs on the screen (it owns the screen's WM_Sn selection, as ICCCM
    // managers do). Asked of the server each time: a manager may start or end at any moment.
    bool running() const;
    // Whether the manager lists `atom` in the root window's _NET_SUPPORTED.
    bool supports(XId atom) const;

    // Asks for a window with no decoration of the manager's own (_MOTIF_WM_HINTS).
    void drop_decoration();
    // Hands the drag that started with button `button` at (root_x, root_y) to the manager,
    // which then moves (direction kMoveResizeMove) or sizes the window until the release.
    void move_resize(int root_x, int root_y, long direction, int button);
    // Asks the manager to maximize the window in both directions, or to undo that.
    void request_maximized(bool maximized);
    // Asks the manager to minimize the window, or to show it again.
    void iconify();
    void deiconify();

    // The window's state from its WM_STATE and _NET_WM_STATE properties.
    WindowState read_state() const;
    // Whether a change of property `atom` of the window may change read_state().
    bool is_state_property(XId atom) const { return atom == wm_state_ || atom == net_wm_state_; }

    XId net_wm_moveresize() const { return net_wm_moveresize_; }
    XId net_wm_state_maximized_vert() const { return maximized_vert_; }
    XId net_wm_state_maximized_horz() const { return maximized_horz_; }

  private:
    std::vector<XId> atom_list(XId window, XId property) const;
    void send_to_root(XId type, long l0, long l1, long l2, long l3, long l4);

    _XDisplay* display_;
    int screen_;
    XId window_;
    XId root_;
    XId wm_sn_;
    XId net_supported_;
    XId motif_wm_hints_;
    XId net_wm_moveresize_;
    XId wm_state_;
    XId net_wm_state_;
    XId maximized_vert_;
    XId maximized_horz_;
    XId hidden_;
};

}  // namespace kelx::display
