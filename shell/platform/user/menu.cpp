// menu.cpp: menus: LoadMenu and the menu handles it makes, the menu bar drawn in a window's
// frame, the system menu, and the tracking loop that runs while a menu is open (mouse and
// keyboard), which posts the chosen command to the window.
#include <algorithm>
#include <cctype>
#include <map>

#include "gdi/gdi_internal.h"
#include "resources/resources.h"
#include "user/user_internal.h"

namespace kelx::user {

namespace {

using display::Color;
using display::Ink;
using platform::MenuItem;

std::map<HMENU, std::vector<MenuItem>>& menus() {
    static std::map<HMENU, std::vector<MenuItem>> table;
    return table;
}

// The system menu of `w` as it stands: every item of an overlapped window's, greyed where it
// cannot act now (the window's style lacks the part, the display cannot do it, or the
// window's state rules it out).
std::vector<MenuItem> system_menu(const Window& w) {
    struct Entry {
        const char* text;
        UINT id;
    };
    static constexpr Entry kEntries[] = {
        {"&Restore", SC_RESTORE},
        {"&Move", SC_MOVE},
        {"&Size", SC_SIZE},
        {"Mi&nimize", SC_MINIMIZE},
        {"Ma&ximize", SC_MAXIMIZE},
        {nullptr, 0},
        {"&Close\tAlt+F4", SC_CLOSE},
        {nullptr, 0},
        {"S&witch To...\tCtrl+Esc", SC_TASKLIST},
    };
    std::vector<MenuItem> items;
    for (const Entry& e : kEntries) {
        if (!e.text)
            items.push_back(MenuItem{"", 0, MF_SEPARATOR, {}});
        else
            items.push_back(MenuItem{
                e.text, e.id, system_command_enabled(w, e.id) ? MF_STRING : MF_GRAYED, {}});
    }
    return items;
}

// A menu text as shown: without its '&' markers ("&&" is a literal '&'), the index of the
// mnemonic's glyph (-1 for none), and the accelerator after a tab.
struct Label {
    std::string text;
    int underline = -1;
    std::string accelerator;
};

Label label_of(const std::string& raw) {
    Label label;
    const std::size_t tab = raw.find('\t');
    const std::string body = raw.substr(0, tab);
    if (tab != std::string::npos)
        label.accelerator = raw.substr(tab + 1);
    for (std::size_t i = 0; i < body.size(); ++i) {
        if (body[i] == '&' && i + 1 < body.size()) {
            ++i;
            if (body[i] != '&' && label.underline < 0)
                label.underline = static_cast<int>(label.text.size());
        }
        label.text += body[i];
    }
    return label;
}

char mnemonic_of(const std::string& raw) {
    const Label label = label_of(raw);
    if (label.underline < 0)
        return 0;
    return static_cast<char>(std::tolower(
        static_cast<unsigned char>(label.text[static_cast<std::size_t>(label.underline)])));
}

bool selectable(const MenuItem& item) {
    return (item.flags & (MF_SEPARATOR | MF_GRAYED | MF_DISABLED)) == 0;
}

// Menus are drawn in the system font: proportional where the display has one, the one cell
// font of a character display otherwise, where every width below is a whole number of cells.
constexpr display::Font kMenuFont = display::Font::System;

std::u32string glyphs(std::string_view bytes) {
    return gdi::glyphs_for(kMenuFont, bytes);
}

int width_of(std::u32string_view glyphs) {
    return driver()->text_width(kMenuFont, glyphs);
}

// The height of a menu's line of text: the bar's, and each popup item's.
int line_height() {
    const display::FontMetrics m = driver()->font_metrics(kMenuFont);
    return std::max(m.height + m.external_leading, 1);
}

// A label with a blank either side, as bar entries and popup items show their texts.
std::u32string padded(std::string_view bytes) {
    return U" " + glyphs(bytes) + U" ";
}

void draw_run(const Region& visible, int x, int y, const Ink& ink, std::u32string_view run) {
    for (const Rect& clip : visible.rects())
        driver()->text(x, y, kMenuFont, ink, run, clip);
}

std::vector<Rect> bar_layout(const std::vector<MenuItem>& items, const Rect& bar) {
    std::vector<Rect> rects;
    int x = bar.left;
    for (const MenuItem& item : items) {
        const int width = width_of(padded(label_of(item.text).text));
        rects.push_back(Rect{x, bar.top, x + width, bar.bottom});
        x += width;
    }
    return rects;
}

// The open menu, so that a frame drawn meanwhile shows the highlighted bar entry.
struct Highlight {
    HWND hwnd = 0;
    int bar = -1;
};
Highlight& highlight() {
    static Highlight h;
    return h;
}

// A popup: a framed box of items, the selected one highlighted. Drawn straight on the screen,
// above every window; the windows repaint what it covered once it closes.
struct Popup {
    const std::vector<MenuItem>* items = nullptr;
    Rect rect;
    int selected = -1;

    Rect item_rect(std::size_t i) const {
        const int height = line_height();
        const display::Size border = driver()->frame_metrics().popup_border;
        const int top = rect.top + border.height + height * static_cast<int>(i);
        return {rect.left + border.width, top, rect.right - border.width, top + height};
    }
    int item_at(int x, int y) const {
        for (std::size_t i = 0; items && i < items->size(); ++i)
            if (item_rect(i).contains(x, y) && selectable((*items)[i]))
                return static_cast<int>(i);
        return -1;
    }
};

// A popup is as wide as its widest item: the padded text, and the padded accelerator after it.
Popup make_popup(const std::vector<MenuItem>& items, int left, int top) {
    const display::Size border = driver()->frame_metrics().popup_border;
    int inner = 0;
    for (const MenuItem& item : items) {
        const Label l = label_of(item.text);
        int width = width_of(padded(l.text));
        if (!l.accelerator.empty())
            width += width_of(padded(l.accelerator));
        inner = std::max(inner, width);
    }
    Popup p;
    p.items = &items;
    const int width = inner + 2 * border.width;
    const int height = static_cast<int>(items.size()) * line_height() + 2 * border.height;
    const Rect screen = screen_rect();
    // A popup that would run off the screen's right or bottom edge moves back onto it.
    left = std::max(std::min(left, screen.right - width), screen.left);
    top = std::max(std::min(top, screen.bottom - height), screen.top);
    p.rect = {left, top, left + width, top + height};
    return p;
}

// As many copies of `glyph` as fit whole in `width` pixels of the menu font.
std::u32string blanks(char32_t glyph, int width) {
    const int one = std::max(width_of(std::u32string(1, glyph)), 1);
    return std::u32string(static_cast<std::size_t>(std::max(width / one, 0)), glyph);
}

// Each item is one row: the text after a blank at the left, the accelerator against the right
// with a blank after it, blanks between (on a character display the row is thus one cell of
// text or blank for every cell, as wide as the popup).
void paint_popup(const Popup& p) {
    display::Driver* d = driver();
    const display::FrameMetrics m = d->frame_metrics();
    const Rect area = p.rect.intersect(screen_rect());
    const Region visible(area);
    d->fill(area, Color::White);
    d->frame(p.rect, m.line, area);
    for (std::size_t i = 0; i < p.items->size(); ++i) {
        const MenuItem& item = (*p.items)[i];
        const Rect r = p.item_rect(i);
        const bool on = static_cast<int>(i) == p.selected;
        Ink ink{on ? Color::White : Color::Black, on ? m.selection : Color::White};
        d->fill(r.intersect(area), ink.bg);
        if (item.flags & MF_SEPARATOR) {
            draw_run(visible, r.left, r.top, ink, blanks(U'─', r.width()));
            continue;
        }
        const Label l = label_of(item.text);
        const std::u32string accel = l.accelerator.empty() ? U"" : glyphs(l.accelerator) + U" ";
        const int accel_x = r.right - width_of(accel);
        std::u32string text = U" " + glyphs(l.text);
        text += blanks(U' ', accel_x - r.left - width_of(text));
        if (l.underline >= 0)
            ink.underline = l.underline + 1;
        if (item.flags & MF_GRAYED)
            ink.fg = Color::Gray;
        draw_run(visible, r.left, r.top, ink, text);
        ink.underline = -1;
        if (!accel.empty())
            draw_run(visible, accel_x, r.top, ink, accel);
    }
}

// What the tracking loop knows of the window and its menus.
struct Tracker {
    HWND hwnd = 0;
    const std::vector<MenuItem>* bar_items = nullptr;  // null: no menu bar
    Rect bar;
    std::vector<Rect> bar_rects;
    Rect sysbox;
    // Where the system menu opens (under the system-menu box, or at the window's top left
    // when the display's caption is not ours); empty: the window shows no system menu.
    std::optional<Rect> system_anchor;
    std::vector<MenuItem> system_items;  // made as the menu is tracked: what it greys holds
    int bar_index = -1;                  // the highlighted bar entry
    bool system = false;                 // the system menu is the one open
    bool double_clicked = false;         // the press being handled is the second of a double-click
    std::optional<Popup> popup;

    bool open_bar(int index, bool select_first) {
        if (!bar_items || index < 0 || index >= static_cast<int>(bar_items->size()))
            return false;
        close_popup();
        system = false;
        bar_index = index;
        const MenuItem& entry = (*bar_items)[static_cast<std::size_t>(index)];
        if (entry.flags & MF_POPUP) {
            popup = make_popup(entry.items, bar_rects[static_cast<std::size_t>(index)].left,
                               bar.bottom);
            if (select_first)
                popup->selected = first_selectable(entry.items);
        }
        return true;
    }
    bool open_system(bool select_first) {
        if (!system_anchor)
            return false;
        close_popup();
        bar_index = -1;
        system = true;
        popup = make_popup(system_items, system_anchor->left, system_anchor->bottom);
        if (select_first)
            popup->selected = first_selectable(system_items);
        return true;
    }
    static int first_selectable(const std::vector<MenuItem>& items) {
        for (std::size_t i = 0; i < items.size(); ++i)
            if (selectable(items[i]))
                return static_cast<int>(i);
        return -1;
    }
    void close_popup() {
        if (popup)
            invalidate_screen_area(popup->rect);
        popup.reset();
    }
    void move_selection(int step) {
        if (!popup || popup->items->empty())
            return;
        const int n = static_cast<int>(popup->items->size());
        int i = popup->selected;
        for (int tries = 0; tries < n; ++tries) {
            i = i < 0 ? (step > 0 ? 0 : n - 1) : (i + step + n) % n;
            if (selectable((*popup->items)[static_cast<std::size_t>(i)])) {
                popup->selected = i;
                return;
            }
        }
    }
    void draw() {
        highlight() = Highlight{hwnd, bar_index};
        if (Window* w = find_window(hwnd); w && !bar.empty())
            paint_menu_bar(*w, bar);
        if (popup)
            paint_popup(*popup);
        if (accessibility_heard())
            tell_accessibility("menu", popup ? std::vector{accessible_popup()}
                                             : std::vector<platform::AccessiblePart>{});
    }
    // The open menu as assistive technology is told of it: named after its bar entry.
    platform::AccessiblePart accessible_popup() const {
        using Role = platform::AccessiblePart::Role;
        std::string name = "System";
        if (!system && bar_items && bar_index >= 0)
            name = label_of((*bar_items)[static_cast<std::size_t>(bar_index)].text).text;
        platform::AccessiblePart menu = accessible_part(Role::Menu, name, popup->rect);
        for (std::size_t i = 0; i < popup->items->size(); ++i) {
            const MenuItem& item = (*popup->items)[i];
            if (item.flags & MF_SEPARATOR)
                continue;
            platform::AccessiblePart part =
                accessible_part(Role::MenuItem, label_of(item.text).text, popup->item_rect(i));
            part.selected = static_cast<int>(i) == popup->selected;
            part.has_popup = (item.flags & MF_POPUP) != 0;
            menu.children.push_back(std::move(part));
        }
        return menu;
    }
    int bar_at(int x, int y) const {
        for (std::size_t i = 0; i < bar_rects.size(); ++i)
            if (bar_rects[i].contains(x, y))
                return static_cast<int>(i);
        return -1;
    }
};

// What a menu's choice sends: the command of an item, or a system command.
struct Choice {
    bool chosen = false;
    bool system = false;
    UINT id = 0;
};

Choice chosen_item(const Tracker& t) {
    if (!t.popup || t.popup->selected < 0)
        return {};
    const MenuItem& item = (*t.popup->items)[static_cast<std::size_t>(t.popup->selected)];
    if (!selectable(item) || (item.flags & MF_POPUP))
        return {};
    return {true, t.system, item.id};
}

int item_with_mnemonic(const std::vector<MenuItem>& items, char c) {
    for (std::size_t i = 0; i < items.size(); ++i)
        if (selectable(items[i]) && mnemonic_of(items[i].text) == c)
            return static_cast<int>(i);
    return -1;
}

char key_char(const display::KeyEvent& key) {
    if (key.ch > 0 && key.ch < 0x80)
        return static_cast<char>(std::tolower(static_cast<int>(key.ch)));
    if ((key.vk >= 'A' && key.vk <= 'Z') || (key.vk >= '0' && key.vk <= '9'))
        return static_cast<char>(std::tolower(key.vk));
    return 0;
}

enum class Step { Go, Close, Choose, CloseWindow };

Step on_key(Tracker& t, const display::KeyEvent& key) {
    switch (key.vk) {
        case VK_ESCAPE:
        case VK_MENU:
        case VK_F10:
            return Step::Close;
        case VK_LEFT:
        case VK_RIGHT:
            if (t.bar_items && !t.bar_items->empty() && !t.system) {
                const int n = static_cast<int>(t.bar_items->size());
                const int next = (t.bar_index + (key.vk == VK_RIGHT ? 1 : n - 1)) % n;
                const bool was_open = t.popup.has_value();
                t.close_popup();
                t.bar_index = next;
                if (was_open)
                    t.open_bar(next, true);
            }
            return Step::Go;
        case VK_UP:
        case VK_DOWN:
            if (!t.popup)
                t.open_bar(t.bar_index, true);
            else
                t.move_selection(key.vk == VK_DOWN ? 1 : -1);
            return Step::Go;
        case VK_RETURN:
            if (!t.popup) {
                t.open_bar(t.bar_index, true);
                return Step::Go;
            }
            return chosen_item(t).chosen ? Step::Choose : Step::Go;
        default:
            break;
    }
    const char c = key_char(key);
    if (c == 0)
        return Step::Go;
    if (t.popup) {
        const int i = item_with_mnemonic(*t.popup->items, c);
        if (i < 0)
            return Step::Go;
        t.popup->selected = i;
        return Step::Choose;
    }
    if (t.bar_items) {
        const int i = item_with_mnemonic(*t.bar_items, c);
        if (i >= 0)
            t.open_bar(i, true);
    }
    return Step::Go;
}

Step on_mouse(Tracker& t, const display::MouseEvent& mouse) {
    using Kind = display::MouseEvent::Kind;
    if (mouse.button != 1 && mouse.kind != Kind::Move)
        return Step::Go;
    const int x = mouse.x;
    const int y = mouse.y;
    const bool in_popup = t.popup && t.popup->rect.contains(x, y);
    const int bar = t.bar_at(x, y);
    switch (mouse.kind) {
        case Kind::Move:
            if (in_popup)
                t.popup->selected = t.popup->item_at(x, y);
            else if (t.popup)
                t.popup->selected = -1;
            return Step::Go;
        case Kind::Press:
            if (in_popup) {
                t.popup->selected = t.popup->item_at(x, y);
                return Step::Go;
            }
            if (bar >= 0 && !(bar == t.bar_index && t.popup && !t.system)) {
                t.open_bar(bar, false);
                return Step::Go;
            }
            if (t.sysbox.contains(x, y) && !t.system) {
                t.open_system(false);
                return Step::Go;
            }
            // A second press on the box, soon after the one that opened its menu, closes the
            // window.
            if (t.sysbox.contains(x, y) && t.system && t.double_clicked)
                return Step::CloseWindow;
            return Step::Close;  // outside the menu, or on the entry that is already open
        case Kind::Release:
            if (in_popup) {
                t.popup->selected = t.popup->item_at(x, y);
                return chosen_item(t).chosen ? Step::Choose : Step::Go;
            }
            return Step::Go;
        default:
            return Step::Go;
    }
}

// Repaints what the menu covered and posts the choice, if any.
void finish(Tracker& t, const Choice& choice) {
    t.close_popup();
    highlight() = Highlight{};
    tell_accessibility("menu", {});
    if (Window* w = find_window(t.hwnd)) {
        w->nc_dirty = true;
        if (!t.bar.empty())
            paint_menu_bar(*w, t.bar);
    }
    if (choice.chosen && IsWindow(t.hwnd))
        PostMessage(t.hwnd, choice.system ? WM_SYSCOMMAND : WM_COMMAND, choice.id, 0);
}

// A new menu handle holding `items` (a copy of a menu resource's entries).
HMENU create_menu(std::vector<MenuItem> items) {
    static HMENU next = 0x6000;
    auto& table = menus();
    for (;;) {
        next = static_cast<HMENU>(next + 2);
        if (next < 0x6000)
            next = 0x6002;
        if (!table.contains(next))
            break;
    }
    table[next] = std::move(items);
    return next;
}

// The entries behind a handle, or null for a handle that names no menu.
const std::vector<MenuItem>* menu_items(HMENU menu) {
    const auto it = menus().find(menu);
    return it == menus().end() ? nullptr : &it->second;
}

}  // namespace

void paint_menu_bar(Window& w, const Rect& bar) {
    display::Driver* d = driver();
    const display::FrameMetrics m = d->frame_metrics();
    const Region visible = visible_region(w, bar);
    for (const Rect& clip : visible.rects())
        d->fill(clip, Color::White);
    // The line under the bar separates it from the client area.
    const Rect line{bar.left, bar.bottom - m.line, bar.right, bar.bottom};
    for (const Rect& clip : visible.rects())
        d->line(line, Color::Black, clip);
    const std::vector<MenuItem>* items = menu_items(w.menu);
    if (!items || visible.empty())
        return;
    const std::vector<Rect> rects = bar_layout(*items, bar);
    const Highlight& h = highlight();
    using Role = platform::AccessiblePart::Role;
    const bool heard = accessibility_heard();
    platform::AccessiblePart told;
    if (heard)
        told = accessible_part(Role::MenuBar, w.title, bar);
    const int y = bar.top + std::max((bar.height() - m.line - line_height()) / 2, 0);
    for (std::size_t i = 0; i < items->size(); ++i) {
        const Label l = label_of((*items)[i].text);
        const bool on = h.hwnd == w.handle && h.bar == static_cast<int>(i);
        Ink ink{on ? Color::White : Color::Black, on ? m.selection : Color::White};
        if ((*items)[i].flags & MF_GRAYED)
            ink.fg = Color::Gray;
        ink.underline = l.underline >= 0 ? l.underline + 1 : -1;
        if (on) {
            const Rect entry{rects[i].left, bar.top, rects[i].right, line.top};
            for (const Rect& clip : visible.rects())
                d->fill(entry.intersect(clip), ink.bg);
        }
        draw_run(visible, rects[i].left, y, ink, padded(l.text));
        if (heard) {
            platform::AccessiblePart entry = accessible_part(Role::MenuItem, l.text, rects[i]);
            entry.selected = on;
            entry.has_popup = ((*items)[i].flags & MF_POPUP) != 0;
            told.children.push_back(std::move(entry));
        }
    }
    if (heard)
        tell_accessibility("menubar", {std::move(told)});
}

void track_menu(HWND hwnd, WPARAM command, LPARAM lParam) {
    Window* w = find_window(hwnd);
    if (!w || !driver() || !accepts_input(*w))
        return;
    Tracker t;
    t.hwnd = hwnd;
    const FrameLayout f = frame_layout(*w);
    t.bar = f.menu;
    t.sysbox = f.sysbox;
    if (!f.sysbox.empty())
        t.system_anchor = f.sysbox;
    else if ((w->style & WS_CAPTION) == WS_CAPTION && (w->style & WS_SYSMENU) &&
             driver()->frame_metrics().caption_height == 0)
        t.system_anchor = Rect{f.window.left, f.window.top, f.window.left, f.window.top};
    if (t.system_anchor)
        t.system_items = system_menu(*w);
    if (!f.menu.empty())
        t.bar_items = menu_items(w->menu);
    if (t.bar_items)
        t.bar_rects = bar_layout(*t.bar_items, t.bar);

    const WPARAM kind = command & 0xFFF0;
    if (kind == SC_MOUSEMENU) {
        const int x = point_x(lParam);
        const int y = point_y(lParam);
        const bool opened = (command & 0x000F) == static_cast<WPARAM>(HTSYSMENU)
                                ? t.open_system(false)
                                : t.open_bar(t.bar_at(x, y), false);
        if (!opened)
            return;
    } else {
        const char c = static_cast<char>(std::tolower(static_cast<int>(lParam & 0xFF)));
        bool opened = false;
        if (c == ' ')
            opened = t.open_system(true);
        else if (c != 0 && t.bar_items)
            opened = t.open_bar(item_with_mnemonic(*t.bar_items, c), true);
        else if (c == 0 && t.bar_items && !t.bar_items->empty()) {
            t.bar_index = 0;  // F10 or Alt alone: the bar is highlighted, nothing open yet
            opened = true;
        } else if (c == 0)
            opened = t.open_system(false);
        if (!opened)
            return;
    }
    SendMessage(hwnd, WM_INITMENU, w->menu, 0);

    Choice choice;
    for (;;) {
        if (!IsWindow(hwnd))
            return;
        t.draw();
        const std::optional<display::Event> event = wait_input(std::nullopt);
        if (!event)
            continue;
        Step step = Step::Go;
        if (const auto* key = std::get_if<display::KeyEvent>(&*event)) {
            step = on_key(t, *key);
        } else if (const auto* mouse = std::get_if<display::MouseEvent>(&*event)) {
            t.double_clicked = mouse->kind == display::MouseEvent::Kind::Press &&
                               mouse->button == 1 && double_click(*mouse);
            step = on_mouse(t, *mouse);
        } else {
            // A resize, lost pixels or a close request: the menu closes and the event is
            // handled as usual once it has.
            state().deferred.push_front(*event);
            step = Step::Close;
        }
        if (step == Step::Choose)
            choice = chosen_item(t);
        if (step == Step::CloseWindow)
            choice = {true, true, SC_CLOSE};
        if (step != Step::Go)
            break;
    }
    finish(t, choice);
}

}  // namespace kelx::user

HMENU LoadMenu(HINSTANCE, LPCSTR lpMenuName) {
    // A program linked without resource tables still gets its menu bar's row, empty, so its
    // window has the layout it was written for.
    if (!kelx::platform::has_resources())
        return lpMenuName ? kelx::user::create_menu({}) : 0;
    const kelx::platform::MenuResource* menu = kelx::platform::find_menu(lpMenuName);
    return menu ? kelx::user::create_menu(menu->items) : 0;
}
