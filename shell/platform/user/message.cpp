// message.cpp: the message queue and the loop's core. The life of a message:
//
//   1. The display driver reports raw input (a key, the mouse, a resize, damage, a close
//      request) from next_event(). Nobody asks it until the queue is empty and every
//      window is painted: then wait_input() shows what was drawn (present(), once) and
//      waits.
//   2. handle_input() (input.cpp) turns the event into window messages: keys go to the focus
//      window, the mouse to the window under the pointer (asked where with WM_NCHITTEST), a
//      close request becomes WM_CLOSE for the main window. Most are posted; a resize and
//      the wheel act at once through sent messages (WM_SIZE, WM_VSCROLL).
//   3. next_message() hands out posted messages first, in order, then WM_QUIT once
//      PostQuitMessage was called, then WM_PAINT for each window with an update region
//      (drawing frames that need it on the way); only then does it wait for more input.
//   4. The program's loop calls TranslateMessage (a key that types a character adds
//      WM_CHAR or WM_SYSCHAR at the queue's front) and DispatchMessage, which calls the
//      window procedure. SendMessage skips the queue: it calls the procedure at once.
//   5. Whatever the procedure leaves to DefWindowProc (defwnd.cpp) gets the platform's
//      handling: WM_CLOSE destroys the window, a press on a scroll bar runs the bar's
//      tracking loop (scrollbar.cpp), which reads the driver's mouse input itself until the
//      button is released and puts any other input aside for step 1.
//
// A modal loop (a dialog box, a menu) pumps the same way: next_message() with wait set,
// then TranslateMessage and DispatchMessage, until its own end flag is set.
#include "user/user_internal.h"

namespace kelx::user {

namespace {

// A runaway poster cannot make the queue grow without bound.
constexpr std::size_t kMaxQueuedMessages = 4096;

bool matches(const MSG& msg, HWND hwnd, UINT min, UINT max) {
    if (hwnd != 0 && !is_descendant_or_self(msg.hwnd, hwnd))
        return false;
    if (min == 0 && max == 0)
        return true;
    return msg.message >= min && msg.message <= max;
}

}  // namespace

bool is_descendant_or_self(HWND hwnd, HWND ancestor) {
    for (const Window* w = find_window(hwnd); w; w = find_window(w->parent)) {
        if (w->handle == ancestor)
            return true;
        if ((w->style & WS_CHILD) == 0)
            break;
    }
    return false;
}

std::optional<display::Event> wait_input(std::optional<std::chrono::milliseconds> timeout) {
    State& s = state();
    if (!s.deferred.empty()) {
        display::Event event = s.deferred.front();
        s.deferred.pop_front();
        return event;
    }
    display::Driver* d = driver();
    if (!d)
        return display::CloseEvent{};  // nothing can ever arrive: the session is over
    d->present();
    return d->next_event(timeout);
}

TrackInput next_track_input(std::optional<std::chrono::milliseconds> timeout, int x, int y) {
    for (;;) {
        display::Driver* d = driver();
        if (!d)
            return {false, true, x, y};
        d->present();
        const std::optional<display::Event> event = d->next_event(timeout);
        if (!event)
            return {true, false, x, y};
        if (const auto* mouse = std::get_if<display::MouseEvent>(&*event)) {
            if (mouse->kind == display::MouseEvent::Kind::Move)
                return {false, false, mouse->x, mouse->y};
            if (mouse->kind == display::MouseEvent::Kind::Release && mouse->button == 1)
                return {false, true, mouse->x, mouse->y};
            continue;  // other buttons and the wheel do nothing while one button is held
        }
        state().deferred.push_back(*event);
        if (std::holds_alternative<display::CloseEvent>(*event))
            return {false, true, x, y, true};
    }
}

bool next_message(MSG& msg, HWND hwnd, UINT min, UINT max, bool wait) {
    State& s = state();
    for (;;) {
        for (auto it = s.queue.begin(); it != s.queue.end(); ++it) {
            if (matches(*it, hwnd, min, max)) {
                msg = *it;
                // Most often the first: taken off without the general erase.
                if (it == s.queue.begin())
                    s.queue.pop_front();
                else
                    s.queue.erase(it);
                return true;
            }
        }
        if (s.quit_posted) {
            s.quit_posted = false;
            msg = MSG{0, WM_QUIT, static_cast<WPARAM>(s.quit_code), 0, 0, {0, 0}};
            return true;
        }
        const bool wants_paint = (min == 0 && max == 0) || (WM_PAINT >= min && WM_PAINT <= max);
        if (wants_paint) {
            if (const HWND target = next_window_to_paint();
                target && (hwnd == 0 || is_descendant_or_self(target, hwnd))) {
                msg = MSG{target, WM_PAINT, 0, 0, 0, {0, 0}};
                return true;
            }
        }
        if (!wait)
            return false;
        if (const std::optional<display::Event> event = wait_input(std::nullopt))
            handle_input(*event);
    }
}

}  // namespace kelx::user

using namespace kelx::user;

BOOL GetMessage(MSG* lpMsg, HWND hwnd, UINT wMsgFilterMin, UINT wMsgFilterMax) {
    MSG msg{};
    next_message(msg, hwnd, wMsgFilterMin, wMsgFilterMax, true);
    if (lpMsg)
        *lpMsg = msg;
    return msg.message == WM_QUIT ? FALSE : TRUE;
}

BOOL TranslateMessage(const MSG* lpMsg) {
    if (!lpMsg || (lpMsg->message != WM_KEYDOWN && lpMsg->message != WM_SYSKEYDOWN))
        return FALSE;
    // Our keyboard has no scan codes: the key's lParam carries, where the scan code goes,
    // the ANSI character the key types (0 for none).
    const auto ch = static_cast<WPARAM>((static_cast<DWORD>(lpMsg->lParam) >> 16) & 0xFF);
    if (ch == 0)
        return FALSE;
    const UINT message = lpMsg->message == WM_KEYDOWN ? WM_CHAR : WM_SYSCHAR;
    state().queue.push_front(MSG{lpMsg->hwnd, message, ch, lpMsg->lParam, lpMsg->time, lpMsg->pt});
    return TRUE;
}

LONG DispatchMessage(const MSG* lpMsg) {
    if (!lpMsg)
        return 0;
    const Window* w = find_window(lpMsg->hwnd);
    if (!w || !w->proc)
        return 0;
    return w->proc(lpMsg->hwnd, lpMsg->message, lpMsg->wParam, lpMsg->lParam);
}

BOOL PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    State& s = state();
    if (hwnd != 0 && !IsWindow(hwnd))
        return FALSE;
    if (s.queue.size() >= kMaxQueuedMessages)
        return FALSE;
    s.queue.push_back(MSG{hwnd, message, wParam, lParam, 0, {0, 0}});
    return TRUE;
}

LRESULT SendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    const Window* w = find_window(hwnd);
    if (!w || !w->proc)
        return 0;
    return w->proc(hwnd, message, wParam, lParam);
}

void PostQuitMessage(std::int16_t nExitCode) {
    state().quit_posted = true;
    state().quit_code = nExitCode;
}
