// dialog.cpp: modal dialog boxes: DialogBox builds the box and its controls (static text,
// static icon, push buttons; their procedures are in static.cpp and button.cpp) from a
// template, runs the modal loop with the dialog keys (Enter, Escape, Tab) and hands back what
// EndDialog was given. The box's frame is drawn with the window frame (nonclient.cpp).
#include <algorithm>
#include <map>

#include "gdi/gdi_internal.h"
#include "resources/resources.h"
#include "user/dialog_internal.h"
#include "user/user_internal.h"

namespace kelx::user {

namespace {

// One running dialog box.
struct Dialog {
    DialogProc proc = nullptr;
    bool ended = false;
    std::int16_t result = 0;
};

std::map<HWND, Dialog>& dialogs() {
    static std::map<HWND, Dialog> table;
    return table;
}

Dialog* find_dialog_state(HWND hwnd) {
    const auto it = dialogs().find(hwnd);
    return it == dialogs().end() ? nullptr : &it->second;
}

// The display's layout grid: a character display can only show whole cells, so there the box
// and its controls are laid on the grid of the font they are drawn in (the nearest line).
display::Size layout_grid() {
    const display::Size grid = driver()->frame_metrics().grid;
    return {std::max(grid.width, 1), std::max(grid.height, 1)};
}

int snap(int v, int cell) {
    const int q = v >= 0 ? (v + cell / 2) / cell : -((-v + cell / 2) / cell);
    return q * cell;
}

Rect snap_rect(const Rect& r, display::Size cell) {
    return {snap(r.left, cell.width), snap(r.top, cell.height), snap(r.right, cell.width),
            snap(r.bottom, cell.height)};
}

// What a dialog box does with the messages its procedure leaves alone.
LRESULT default_dialog_proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_CLOSE:
            // Closing the box is a cancel request; the dialog procedure decides.
            SendMessage(hwnd, WM_COMMAND, IDCANCEL, 0);
            return 0;
        case WM_NCDESTROY:
            dialogs().erase(hwnd);
            return 0;
        default:
            return DefWindowProc(hwnd, message, wParam, lParam);
    }
}

LRESULT dialog_window_proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    const Dialog* d = find_dialog_state(hwnd);
    if (d && d->proc && message != WM_NCDESTROY) {
        const DialogProc proc = d->proc;
        if (proc(hwnd, message, wParam, lParam))
            return message == WM_INITDIALOG ? TRUE : 0;
        if (!IsWindow(hwnd))
            return 0;
    }
    return default_dialog_proc(hwnd, message, wParam, lParam);
}

// The platform's own classes live beside the program's in the class table; they come back
// after a reset of the platform's state.
void ensure_class(const char* name, WindowProc proc) {
    auto& classes = state().classes;
    if (classes.contains(name))
        return;
    auto cls = std::make_unique<WindowClass>();
    cls->name = name;
    cls->proc = proc;
    cls->background = GetStockObject(WHITE_BRUSH);
    classes[name] = std::move(cls);
}

void ensure_classes() {
    ensure_class(kDialogClass, dialog_window_proc);
    ensure_class(kStaticClass, static_proc);
    ensure_class(kButtonClass, button_proc);
}

std::vector<HWND> dialog_controls(HWND dlg) {
    return children_of(dlg);
}

HWND default_button(HWND dlg) {
    for (const HWND c : dialog_controls(dlg)) {
        const Window* w = find_window(c);
        if (w && find_control(c) && w->cls && w->cls->name == kButtonClass &&
            (w->style & kButtonTypeMask) == BS_DEFPUSHBUTTON)
            return c;
    }
    return 0;
}

// A control that can take the focus: a tab stop that is enabled and shown (its box may not
// be on the screen yet).
bool tab_stop(HWND c) {
    const Window* w = find_window(c);
    return w && (w->style & WS_TABSTOP) && w->enabled && (w->style & WS_VISIBLE);
}

HWND first_tab_stop(HWND dlg) {
    for (const HWND c : dialog_controls(dlg))
        if (tab_stop(c))
            return c;
    return 0;
}

// Tab moves the focus to the next control that is a tab stop, round to the first.
void next_tab_stop(HWND dlg) {
    const std::vector<HWND> all = dialog_controls(dlg);
    std::vector<HWND> stops;
    for (const HWND c : all)
        if (tab_stop(c))
            stops.push_back(c);
    if (stops.empty())
        return;
    auto it = std::find(stops.begin(), stops.end(), state().focus);
    it = it == stops.end() || it + 1 == stops.end() ? stops.begin() : it + 1;
    SetFocus(*it);
}

// The dialog keys, for messages addressed to the box or its controls: Enter is the default
// button's command, Escape is IDCANCEL, Tab moves the focus. True when the key was used.
bool dialog_key(HWND dlg, const MSG& msg) {
    if (msg.message != WM_KEYDOWN || !is_descendant_or_self(msg.hwnd, dlg))
        return false;
    switch (msg.wParam) {
        case VK_RETURN: {
            const HWND button = default_button(dlg);
            const WORD id = button ? find_control(button)->id : static_cast<WORD>(IDOK);
            SendMessage(dlg, WM_COMMAND, id, MAKELONG(button, BN_CLICKED));
            return true;
        }
        case VK_ESCAPE:
            SendMessage(dlg, WM_COMMAND, IDCANCEL, 0);
            return true;
        case VK_TAB:
            next_tab_stop(dlg);
            return true;
        default:
            return false;
    }
}

// A character that belongs to a dialog key would type into the control: it is dropped.
bool dialog_char(HWND dlg, const MSG& msg) {
    return msg.message == WM_CHAR && is_descendant_or_self(msg.hwnd, dlg) &&
           (msg.wParam == '\r' || msg.wParam == 0x1B || msg.wParam == '\t');
}

// `earlier`: the rectangles of the controls already made, in the box's client coordinates.
Rect control_rect(const platform::DialogControl& c, DialogBase base, const Rect& dlg_client,
                  const std::vector<Rect>& earlier) {
    const display::Size grid = layout_grid();
    Rect r = snap_rect(dialog_rect(base, c.x, c.y, c.cx, c.cy), grid);
    const bool is_static = c.control_class == platform::ControlClass::Static;
    // A text wider than its control in the system font (a character display's glyphs are
    // wider than the font's average) grows about its anchor, up to the box's width, so that it
    // is never cut short.
    if (is_static && (c.style & kStaticTypeMask) != SS_ICON) {
        const int need = driver()->text_width(display::Font::System,
                                              gdi::glyphs_for(display::Font::System, c.text));
        if (need > r.width()) {
            const int grow = need - r.width();
            const LONG align = c.style & kStaticTypeMask;
            if (align == SS_CENTER) {
                r.left -= snap(grow / 2, grid.width);
                r.right = r.left + need;
            } else if (align == SS_RIGHT) {
                r.left = r.right - need;
            } else {
                r.right = r.left + need;
            }
            // Off a control made before it that it would now cover (the icon beside a
            // text), then back inside the box.
            for (const Rect& other : earlier)
                if (!r.intersect(other).empty() && other.right + r.width() <= dlg_client.width())
                    r = r.offset(other.right - r.left, 0);
            if (r.right > dlg_client.width())
                r = r.offset(dlg_client.width() - r.right, 0);
            if (r.left < 0)
                r = r.offset(-r.left, 0);
            r.left = std::max(r.left, 0);
            r.right = std::min(r.right, dlg_client.width());
        }
    }
    return r;
}

HWND create_control(HWND dlg, const platform::DialogControl& c, const Rect& r) {
    const bool is_static = c.control_class == platform::ControlClass::Static;
    const HWND hwnd =
        CreateWindow(is_static ? kStaticClass : kButtonClass, c.text.c_str(), c.style | WS_CHILD,
                     static_cast<std::int16_t>(r.left), static_cast<std::int16_t>(r.top),
                     static_cast<std::int16_t>(r.width()), static_cast<std::int16_t>(r.height()),
                     dlg, 0, 0, nullptr);
    if (hwnd)
        controls()[hwnd] = Control{static_cast<WORD>(c.id), false};
    return hwnd;
}

}  // namespace

std::map<HWND, Control>& controls() {
    static std::map<HWND, Control> table;
    return table;
}

Control* find_control(HWND hwnd) {
    const auto it = controls().find(hwnd);
    return it == controls().end() ? nullptr : &it->second;
}

// The DC a control paints with covers its client area; its clip rectangles are the screen
// parts it may touch.
std::vector<Rect> dc_clip(HDC hdc) {
    const gdi::DeviceContext* dc = gdi::find_dc(hdc);
    return dc ? dc->clip : std::vector<Rect>{};
}

DialogBase dialog_base_units() {
    DialogBase base{8, 16};
    const HDC hdc = GetDC(0);
    if (!hdc)
        return base;
    SelectObject(hdc, GetStockObject(SYSTEM_FONT));
    TEXTMETRIC tm{};
    if (GetTextMetrics(hdc, &tm) && tm.tmAveCharWidth > 0 && tm.tmHeight > 0)
        base = {tm.tmAveCharWidth, tm.tmHeight};
    ReleaseDC(0, hdc);
    return base;
}

Rect dialog_rect(DialogBase base, int x, int y, int cx, int cy) {
    const int left = x * base.width / 4;
    const int top = y * base.height / 8;
    return {left, top, left + cx * base.width / 4, top + cy * base.height / 8};
}

Rect dialog_window_rect(const platform::DialogResource& t, HWND owner) {
    const DialogBase base = dialog_base_units();
    const Rect origin = client_rect_screen(owner);
    const Rect client = snap_rect(
        dialog_rect(base, t.x, t.y, t.cx, t.cy).offset(origin.left, origin.top), layout_grid());
    Window probe;
    probe.style = t.style;
    const display::Size border = dialog_border(probe);
    Rect r{client.left - border.width, client.top - border.height, client.right + border.width,
           client.bottom + border.height};
    // Kept on the screen where it fits: moved, never shrunk.
    const Rect screen = screen_rect();
    if (r.right > screen.right)
        r = r.offset(std::max(screen.right - r.right, screen.left - r.left), 0);
    if (r.bottom > screen.bottom)
        r = r.offset(0, std::max(screen.bottom - r.bottom, screen.top - r.top));
    if (r.left < screen.left)
        r = r.offset(screen.left - r.left, 0);
    if (r.top < screen.top)
        r = r.offset(0, screen.top - r.top);
    return r;
}

// The box as assistive technology is told of it: its texts and buttons (`controls`: their
// places in its client area), named after its caption or, without one, its first text.
platform::AccessiblePart accessible_dialog(const platform::DialogResource& t, const Rect& box,
                                           const Rect& client, const std::vector<Rect>& controls) {
    using Role = platform::AccessiblePart::Role;
    platform::AccessiblePart part = accessible_part(Role::Dialog, t.caption, box);
    for (std::size_t i = 0; i < t.controls.size() && i < controls.size(); ++i) {
        const platform::DialogControl& c = t.controls[i];
        const bool button = c.control_class == platform::ControlClass::Button;
        if (!button && (c.style & kStaticTypeMask) == SS_ICON)
            continue;
        std::string text;  // as shown: a single ampersand marks the mnemonic, two show one
        for (std::size_t k = 0; k < c.text.size(); ++k) {
            if (c.text[k] == '&' && ++k >= c.text.size())
                break;
            text += c.text[k];
        }
        part.children.push_back(accessible_part(button ? Role::Button : Role::Text, text,
                                                controls[i].offset(client.left, client.top)));
        if (part.name.empty() && !button)
            part.name = part.children.back().name;
    }
    return part;
}

}  // namespace kelx::user

using namespace kelx::user;

std::int16_t DialogBox(HINSTANCE hInstance, LPCSTR lpTemplateName, HWND hWndParent,
                       FARPROC lpDialogFunc) {
    const kelx::platform::DialogResource* t = kelx::platform::find_dialog(lpTemplateName);
    if (!t || !lpDialogFunc || !driver())
        return -1;
    if (hWndParent && !IsWindow(hWndParent))
        return -1;
    ensure_classes();

    const Rect r = dialog_window_rect(*t, hWndParent);
    const LONG style = (t->style | WS_POPUP) & ~(WS_VISIBLE | WS_CHILD);
    const HWND dlg =
        CreateWindow(kDialogClass, t->caption.c_str(), style, static_cast<std::int16_t>(r.left),
                     static_cast<std::int16_t>(r.top), static_cast<std::int16_t>(r.width()),
                     static_cast<std::int16_t>(r.height()), hWndParent, 0, hInstance, nullptr);
    if (!dlg)
        return -1;
    dialogs()[dlg] = Dialog{reinterpret_cast<DialogProc>(lpDialogFunc), false, 0};

    const DialogBase base = dialog_base_units();
    const Rect dlg_client = client_rect_screen(*find_window(dlg));
    std::vector<Rect> made;
    for (const kelx::platform::DialogControl& c : t->controls) {
        made.push_back(control_rect(c, base, dlg_client, made));
        create_control(dlg, c, made.back());
    }

    // The owner takes no input while the box is up.
    const bool owner_was_enabled = hWndParent && IsWindowEnabled(hWndParent);
    if (owner_was_enabled)
        EnableWindow(hWndParent, FALSE);

    const HWND first = first_tab_stop(dlg);
    const bool set_focus = SendMessage(dlg, WM_INITDIALOG, first, 0) != 0;
    if (IsWindow(dlg) && !find_dialog_state(dlg)->ended) {
        ShowWindow(dlg, SW_SHOW);
        if (set_focus && IsWindow(first))
            SetFocus(first);
        if (accessibility_heard()) {
            const Window& box = *find_window(dlg);
            tell_accessibility("dialog",
                               {accessible_dialog(*t, box.rect, client_rect_screen(box), made)});
        }
    }

    // The modal loop: the same pump as the program's, until EndDialog, or until the box is
    // gone (its owner was destroyed, which takes the box with it).
    std::int16_t result = -1;
    for (;;) {
        const Dialog* d = find_dialog_state(dlg);
        if (!d || !IsWindow(dlg))
            break;
        if (d->ended) {
            result = d->result;
            break;
        }
        MSG msg{};
        next_message(msg, 0, 0, 0, true);
        if (msg.message == WM_QUIT) {
            // Not ours: the program's own loop must still see it.
            PostQuitMessage(static_cast<std::int16_t>(msg.wParam));
            break;
        }
        if (IsWindow(dlg) && (dialog_key(dlg, msg) || dialog_char(dlg, msg)))
            continue;
        TranslateMessage(&msg);
        DispatchMessage(&msg);
    }

    tell_accessibility("dialog", {});
    // The owner comes back first, so that it gets the focus when the box goes.
    if (owner_was_enabled && IsWindow(hWndParent))
        EnableWindow(hWndParent, TRUE);
    if (IsWindow(dlg))
        DestroyWindow(dlg);
    return result;
}

void EndDialog(HWND hDlg, std::int16_t nResult) {
    Dialog* d = find_dialog_state(hDlg);
    if (!d)
        return;
    d->ended = true;
    d->result = nResult;
    // The box leaves the screen now; it is destroyed once its loop sees the flag.
    ShowWindow(hDlg, SW_HIDE);
}
