// win16.h: everything a Windows 3.0 program calls on this platform: types, constants,
// USER, GDI and KERNEL services and the C runtime.
//
// The viewer includes this header and nothing else of the host. Widths are those of the
// 16-bit platform: int is 16 bits here (int16_t), WPARAM 16 bits, LPARAM and LONG 32 bits,
// every handle a 16-bit value. Constant values are the platform's documented ones.
//
// The C runtime's names (open, read, malloc, ...) would clash with the host's C library, so
// every C-runtime service carries the prefix k_ in front of its usual name: k_open, k_read,
// k_O_RDONLY.
#pragma once

#include <cstddef>
#include <cstdint>

// ---------------------------------------------------------------------------------------------
// Basic types
// ---------------------------------------------------------------------------------------------

using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using UINT = std::uint16_t;
using BOOL = std::int16_t;
using LONG = std::int32_t;
using WPARAM = std::uint16_t;
using LPARAM = std::int32_t;
using LRESULT = std::int32_t;
using LPSTR = char*;
using LPCSTR = const char*;
using LPVOID = void*;

inline constexpr BOOL TRUE = 1;
inline constexpr BOOL FALSE = 0;

using HANDLE = std::uint16_t;
using HWND = HANDLE;
using HINSTANCE = HANDLE;
using HDC = HANDLE;
using HGDIOBJ = HANDLE;
using HBRUSH = HANDLE;
using HFONT = HANDLE;
using HPEN = HANDLE;
using HICON = HANDLE;
using HCURSOR = HANDLE;
using HMENU = HANDLE;

// A window procedure and a dialog procedure. FARPROC is the untyped procedure instance that
// MakeProcInstance returns and DialogBox takes; the two are cast to and from it.
using WindowProc = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);
using DialogProc = BOOL (*)(HWND, UINT, WPARAM, LPARAM);
using FARPROC = void (*)();

inline constexpr WORD LOWORD(DWORD l) {
    return static_cast<WORD>(l & 0xFFFF);
}
inline constexpr WORD HIWORD(DWORD l) {
    return static_cast<WORD>((l >> 16) & 0xFFFF);
}
inline constexpr LONG MAKELONG(WORD low, WORD high) {
    return static_cast<LONG>(static_cast<DWORD>(low) | (static_cast<DWORD>(high) << 16));
}
// A resource named by a number instead of a string.
inline LPCSTR MAKEINTRESOURCE(WORD id) {
    return reinterpret_cast<LPCSTR>(static_cast<std::uintptr_t>(id));
}

struct POINT {
    std::int16_t x;
    std::int16_t y;
};

struct RECT {
    std::int16_t left;
    std::int16_t top;
    std::int16_t right;
    std::int16_t bottom;
};

struct MSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
};

struct WNDCLASS {
    UINT style;
    WindowProc lpfnWndProc;
    std::int16_t cbClsExtra;
    std::int16_t cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    LPCSTR lpszMenuName;
    LPCSTR lpszClassName;
};

struct CREATESTRUCT {
    LPVOID lpCreateParams;
    HINSTANCE hInstance;
    HMENU hMenu;
    HWND hwndParent;
    std::int16_t cy;
    std::int16_t cx;
    std::int16_t y;
    std::int16_t x;
    LONG style;
    LPCSTR lpszName;
    LPCSTR lpszClass;
    DWORD dwExStyle;
};

struct PAINTSTRUCT {
    HDC hdc;
    BOOL fErase;
    RECT rcPaint;
    BOOL fRestore;
    BOOL fIncUpdate;
    BYTE rgbReserved[16];
};

struct TEXTMETRIC {
    std::int16_t tmHeight;
    std::int16_t tmAscent;
    std::int16_t tmDescent;
    std::int16_t tmInternalLeading;
    std::int16_t tmExternalLeading;
    std::int16_t tmAveCharWidth;
    std::int16_t tmMaxCharWidth;
    std::int16_t tmWeight;
    BYTE tmItalic;
    BYTE tmUnderlined;
    BYTE tmStruckOut;
    BYTE tmFirstChar;
    BYTE tmLastChar;
    BYTE tmDefaultChar;
    BYTE tmBreakChar;
    BYTE tmPitchAndFamily;
    BYTE tmCharSet;
    std::int16_t tmOverhang;
    std::int16_t tmDigitizedAspectX;
    std::int16_t tmDigitizedAspectY;
};

// A 32-bit message parameter cannot hold a host pointer, so a pointer travels in an LPARAM
// as a far pointer (a selector and an offset) that the platform maps back. WM_CREATE's
// CREATESTRUCT arrives this way: PtrFromLParam(lParam) gives it back while the message is
// being handled.
LPARAM LParamFromPtr(const void* pointer);
LPVOID PtrFromLParam(LPARAM lParam);

// ---------------------------------------------------------------------------------------------
// Messages
// ---------------------------------------------------------------------------------------------

inline constexpr UINT WM_NULL = 0x0000;
inline constexpr UINT WM_CREATE = 0x0001;
inline constexpr UINT WM_DESTROY = 0x0002;
inline constexpr UINT WM_MOVE = 0x0003;
inline constexpr UINT WM_SIZE = 0x0005;
inline constexpr UINT WM_ACTIVATE = 0x0006;
inline constexpr UINT WM_SETFOCUS = 0x0007;
inline constexpr UINT WM_KILLFOCUS = 0x0008;
inline constexpr UINT WM_ENABLE = 0x000A;
inline constexpr UINT WM_SETTEXT = 0x000C;
inline constexpr UINT WM_GETTEXT = 0x000D;
inline constexpr UINT WM_PAINT = 0x000F;
inline constexpr UINT WM_CLOSE = 0x0010;
inline constexpr UINT WM_QUIT = 0x0012;
inline constexpr UINT WM_ERASEBKGND = 0x0014;
inline constexpr UINT WM_SHOWWINDOW = 0x0018;
inline constexpr UINT WM_CTLCOLOR = 0x0019;
inline constexpr UINT WM_SETCURSOR = 0x0020;
inline constexpr UINT WM_GETMINMAXINFO = 0x0024;
inline constexpr UINT WM_NCCREATE = 0x0081;
inline constexpr UINT WM_NCDESTROY = 0x0082;
inline constexpr UINT WM_NCCALCSIZE = 0x0083;
inline constexpr UINT WM_NCHITTEST = 0x0084;
inline constexpr UINT WM_NCPAINT = 0x0085;
inline constexpr UINT WM_NCACTIVATE = 0x0086;
inline constexpr UINT WM_NCMOUSEMOVE = 0x00A0;
inline constexpr UINT WM_NCLBUTTONDOWN = 0x00A1;
inline constexpr UINT WM_NCLBUTTONUP = 0x00A2;
inline constexpr UINT WM_NCLBUTTONDBLCLK = 0x00A3;
inline constexpr UINT WM_KEYDOWN = 0x0100;
inline constexpr UINT WM_KEYUP = 0x0101;
inline constexpr UINT WM_CHAR = 0x0102;
inline constexpr UINT WM_SYSKEYDOWN = 0x0104;
inline constexpr UINT WM_SYSKEYUP = 0x0105;
inline constexpr UINT WM_SYSCHAR = 0x0106;
inline constexpr UINT WM_INITDIALOG = 0x0110;
inline constexpr UINT WM_COMMAND = 0x0111;
inline constexpr UINT WM_SYSCOMMAND = 0x0112;
inline constexpr UINT WM_TIMER = 0x0113;
inline constexpr UINT WM_HSCROLL = 0x0114;
inline constexpr UINT WM_VSCROLL = 0x0115;
inline constexpr UINT WM_INITMENU = 0x0116;
inline constexpr UINT WM_INITMENUPOPUP = 0x0117;
inline constexpr UINT WM_MENUSELECT = 0x011F;
inline constexpr UINT WM_ENTERIDLE = 0x0121;
inline constexpr UINT WM_MOUSEMOVE = 0x0200;
inline constexpr UINT WM_LBUTTONDOWN = 0x0201;
inline constexpr UINT WM_LBUTTONUP = 0x0202;
inline constexpr UINT WM_LBUTTONDBLCLK = 0x0203;
inline constexpr UINT WM_RBUTTONDOWN = 0x0204;
inline constexpr UINT WM_RBUTTONUP = 0x0205;
inline constexpr UINT WM_USER = 0x0400;

// WM_SIZE types.
inline constexpr WPARAM SIZE_RESTORED = 0;
inline constexpr WPARAM SIZE_MINIMIZED = 1;
inline constexpr WPARAM SIZE_MAXIMIZED = 2;

// Scroll-bar codes of WM_VSCROLL and WM_HSCROLL.
inline constexpr WPARAM SB_LINEUP = 0;
inline constexpr WPARAM SB_LINEDOWN = 1;
inline constexpr WPARAM SB_PAGEUP = 2;
inline constexpr WPARAM SB_PAGEDOWN = 3;
inline constexpr WPARAM SB_THUMBPOSITION = 4;
inline constexpr WPARAM SB_THUMBTRACK = 5;
inline constexpr WPARAM SB_TOP = 6;
inline constexpr WPARAM SB_BOTTOM = 7;
inline constexpr WPARAM SB_ENDSCROLL = 8;

// Scroll-bar identifiers.
inline constexpr std::int16_t SB_HORZ = 0;
inline constexpr std::int16_t SB_VERT = 1;
inline constexpr std::int16_t SB_CTL = 2;
inline constexpr std::int16_t SB_BOTH = 3;

// System commands (WM_SYSCOMMAND).
inline constexpr WPARAM SC_SIZE = 0xF000;
inline constexpr WPARAM SC_MOVE = 0xF010;
inline constexpr WPARAM SC_MINIMIZE = 0xF020;
inline constexpr WPARAM SC_MAXIMIZE = 0xF030;
inline constexpr WPARAM SC_CLOSE = 0xF060;
inline constexpr WPARAM SC_VSCROLL = 0xF070;
inline constexpr WPARAM SC_HSCROLL = 0xF080;
inline constexpr WPARAM SC_MOUSEMENU = 0xF090;
inline constexpr WPARAM SC_KEYMENU = 0xF100;
inline constexpr WPARAM SC_RESTORE = 0xF120;
inline constexpr WPARAM SC_TASKLIST = 0xF130;

// Hit-test codes (WM_NCHITTEST).
inline constexpr LRESULT HTERROR = -2;
inline constexpr LRESULT HTTRANSPARENT = -1;
inline constexpr LRESULT HTNOWHERE = 0;
inline constexpr LRESULT HTCLIENT = 1;
inline constexpr LRESULT HTCAPTION = 2;
inline constexpr LRESULT HTSYSMENU = 3;
inline constexpr LRESULT HTMENU = 5;
inline constexpr LRESULT HTHSCROLL = 6;
inline constexpr LRESULT HTVSCROLL = 7;
inline constexpr LRESULT HTREDUCE = 8;  // the minimize button
inline constexpr LRESULT HTZOOM = 9;    // the maximize (or restore) button
inline constexpr LRESULT HTLEFT = 10;
inline constexpr LRESULT HTRIGHT = 11;
inline constexpr LRESULT HTTOP = 12;
inline constexpr LRESULT HTTOPLEFT = 13;
inline constexpr LRESULT HTTOPRIGHT = 14;
inline constexpr LRESULT HTBOTTOM = 15;
inline constexpr LRESULT HTBOTTOMLEFT = 16;
inline constexpr LRESULT HTBOTTOMRIGHT = 17;

// Dialog command identifiers.
inline constexpr WPARAM IDOK = 1;
inline constexpr WPARAM IDCANCEL = 2;

// ---------------------------------------------------------------------------------------------
// Virtual-key codes
// ---------------------------------------------------------------------------------------------

inline constexpr WPARAM VK_BACK = 0x08;
inline constexpr WPARAM VK_TAB = 0x09;
inline constexpr WPARAM VK_RETURN = 0x0D;
inline constexpr WPARAM VK_SHIFT = 0x10;
inline constexpr WPARAM VK_CONTROL = 0x11;
inline constexpr WPARAM VK_MENU = 0x12;  // Alt
inline constexpr WPARAM VK_ESCAPE = 0x1B;
inline constexpr WPARAM VK_SPACE = 0x20;
inline constexpr WPARAM VK_PRIOR = 0x21;  // Page Up
inline constexpr WPARAM VK_NEXT = 0x22;   // Page Down
inline constexpr WPARAM VK_END = 0x23;
inline constexpr WPARAM VK_HOME = 0x24;
inline constexpr WPARAM VK_LEFT = 0x25;
inline constexpr WPARAM VK_UP = 0x26;
inline constexpr WPARAM VK_RIGHT = 0x27;
inline constexpr WPARAM VK_DOWN = 0x28;
inline constexpr WPARAM VK_INSERT = 0x2D;
inline constexpr WPARAM VK_DELETE = 0x2E;
// '0'..'9' are 0x30..0x39 and 'A'..'Z' 0x41..0x5A, as their characters.
inline constexpr WPARAM VK_F1 = 0x70;
inline constexpr WPARAM VK_F10 = 0x79;
inline constexpr WPARAM VK_F12 = 0x7B;

// ---------------------------------------------------------------------------------------------
// Window, class and control styles
// ---------------------------------------------------------------------------------------------

inline constexpr LONG WS_OVERLAPPED = 0x00000000;
inline constexpr LONG WS_POPUP = static_cast<LONG>(0x80000000u);
inline constexpr LONG WS_CHILD = 0x40000000;
inline constexpr LONG WS_MINIMIZE = 0x20000000;
inline constexpr LONG WS_VISIBLE = 0x10000000;
inline constexpr LONG WS_DISABLED = 0x08000000;
inline constexpr LONG WS_CLIPSIBLINGS = 0x04000000;
inline constexpr LONG WS_CLIPCHILDREN = 0x02000000;
inline constexpr LONG WS_MAXIMIZE = 0x01000000;
inline constexpr LONG WS_CAPTION = 0x00C00000;  // WS_BORDER | WS_DLGFRAME
inline constexpr LONG WS_BORDER = 0x00800000;
inline constexpr LONG WS_DLGFRAME = 0x00400000;
inline constexpr LONG WS_VSCROLL = 0x00200000;
inline constexpr LONG WS_HSCROLL = 0x00100000;
inline constexpr LONG WS_SYSMENU = 0x00080000;
inline constexpr LONG WS_THICKFRAME = 0x00040000;
inline constexpr LONG WS_GROUP = 0x00020000;
inline constexpr LONG WS_TABSTOP = 0x00010000;
inline constexpr LONG WS_MINIMIZEBOX = 0x00020000;
inline constexpr LONG WS_MAXIMIZEBOX = 0x00010000;
inline constexpr LONG WS_OVERLAPPEDWINDOW =
    WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;

inline constexpr LONG DS_MODALFRAME = 0x0080;

inline constexpr LONG SS_LEFT = 0x0000;
inline constexpr LONG SS_CENTER = 0x0001;
inline constexpr LONG SS_RIGHT = 0x0002;
inline constexpr LONG SS_ICON = 0x0003;

inline constexpr LONG BS_PUSHBUTTON = 0x0000;
inline constexpr LONG BS_DEFPUSHBUTTON = 0x0001;

inline constexpr UINT CS_VREDRAW = 0x0001;
inline constexpr UINT CS_HREDRAW = 0x0002;

inline constexpr std::int16_t CW_USEDEFAULT = static_cast<std::int16_t>(0x8000);

inline constexpr std::int16_t SW_HIDE = 0;
inline constexpr std::int16_t SW_SHOWNORMAL = 1;
inline constexpr std::int16_t SW_SHOW = 5;

// Menu item flags.
inline constexpr UINT MF_STRING = 0x0000;
inline constexpr UINT MF_GRAYED = 0x0001;
inline constexpr UINT MF_DISABLED = 0x0002;
inline constexpr UINT MF_POPUP = 0x0010;
inline constexpr UINT MF_SEPARATOR = 0x0800;
inline constexpr UINT MF_END = 0x0080;

// Stock cursor.
inline constexpr WORD IDC_ARROW_ID = 32512;
#define IDC_ARROW MAKEINTRESOURCE(IDC_ARROW_ID)

// ---------------------------------------------------------------------------------------------
// GDI stock objects
// ---------------------------------------------------------------------------------------------

inline constexpr std::int16_t WHITE_BRUSH = 0;
inline constexpr std::int16_t LTGRAY_BRUSH = 1;
inline constexpr std::int16_t GRAY_BRUSH = 2;
inline constexpr std::int16_t DKGRAY_BRUSH = 3;
inline constexpr std::int16_t BLACK_BRUSH = 4;
inline constexpr std::int16_t NULL_BRUSH = 5;
inline constexpr std::int16_t WHITE_PEN = 6;
inline constexpr std::int16_t BLACK_PEN = 7;
inline constexpr std::int16_t NULL_PEN = 8;
inline constexpr std::int16_t OEM_FIXED_FONT = 10;
inline constexpr std::int16_t ANSI_FIXED_FONT = 11;
inline constexpr std::int16_t ANSI_VAR_FONT = 12;
inline constexpr std::int16_t SYSTEM_FONT = 13;
inline constexpr std::int16_t DEVICE_DEFAULT_FONT = 14;
inline constexpr std::int16_t DEFAULT_PALETTE = 15;
inline constexpr std::int16_t SYSTEM_FIXED_FONT = 16;

// ---------------------------------------------------------------------------------------------
// The program's entry routine, which the platform's startup code calls with the command-line
// tail (the text after the program's own name). Its result is the process's exit status.
// ---------------------------------------------------------------------------------------------

std::int16_t WINMAIN(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPSTR lpszCmdLine,
                     std::int16_t nCmdShow);

// ---------------------------------------------------------------------------------------------
// USER
// ---------------------------------------------------------------------------------------------

BOOL RegisterClass(const WNDCLASS* lpWndClass);
HICON LoadIcon(HINSTANCE hInstance, LPCSTR lpIconName);
HCURSOR LoadCursor(HINSTANCE hInstance, LPCSTR lpCursorName);
HMENU LoadMenu(HINSTANCE hInstance, LPCSTR lpMenuName);

HWND CreateWindow(LPCSTR lpClassName, LPCSTR lpWindowName, LONG dwStyle, std::int16_t x,
                  std::int16_t y, std::int16_t nWidth, std::int16_t nHeight, HWND hWndParent,
                  HMENU hMenu, HINSTANCE hInstance, LPVOID lpParam);
BOOL ShowWindow(HWND hwnd, std::int16_t nCmdShow);
void UpdateWindow(HWND hwnd);
BOOL DestroyWindow(HWND hwnd);
BOOL IsWindow(HWND hwnd);
BOOL EnableWindow(HWND hwnd, BOOL bEnable);
BOOL IsWindowEnabled(HWND hwnd);
void GetClientRect(HWND hwnd, RECT* lpRect);
void GetWindowRect(HWND hwnd, RECT* lpRect);
HWND SetFocus(HWND hwnd);
HWND GetFocus();

BOOL GetMessage(MSG* lpMsg, HWND hwnd, UINT wMsgFilterMin, UINT wMsgFilterMax);
BOOL TranslateMessage(const MSG* lpMsg);
LONG DispatchMessage(const MSG* lpMsg);
BOOL PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT SendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(std::int16_t nExitCode);
LRESULT DefWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

void InvalidateRect(HWND hwnd, const RECT* lpRect, BOOL bErase);
void ValidateRect(HWND hwnd, const RECT* lpRect);
BOOL GetUpdateRect(HWND hwnd, RECT* lpRect, BOOL bErase);
HDC BeginPaint(HWND hwnd, PAINTSTRUCT* lpPaint);
void EndPaint(HWND hwnd, const PAINTSTRUCT* lpPaint);
void ScrollWindow(HWND hwnd, std::int16_t xAmount, std::int16_t yAmount, const RECT* lpRect,
                  const RECT* lpClipRect);

void SetScrollRange(HWND hwnd, std::int16_t nBar, std::int16_t nMinPos, std::int16_t nMaxPos,
                    BOOL bRedraw);
std::int16_t SetScrollPos(HWND hwnd, std::int16_t nBar, std::int16_t nPos, BOOL bRedraw);
std::int16_t GetScrollPos(HWND hwnd, std::int16_t nBar);
void GetScrollRange(HWND hwnd, std::int16_t nBar, std::int16_t* lpMinPos, std::int16_t* lpMaxPos);

FARPROC MakeProcInstance(FARPROC lpProc, HINSTANCE hInstance);
void FreeProcInstance(FARPROC lpProc);
std::int16_t DialogBox(HINSTANCE hInstance, LPCSTR lpTemplateName, HWND hWndParent,
                       FARPROC lpDialogFunc);
void EndDialog(HWND hDlg, std::int16_t nResult);

// ---------------------------------------------------------------------------------------------
// GDI
// ---------------------------------------------------------------------------------------------

HDC GetDC(HWND hwnd);
std::int16_t ReleaseDC(HWND hwnd, HDC hdc);
HGDIOBJ GetStockObject(std::int16_t nIndex);
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ hObject);
BOOL GetTextMetrics(HDC hdc, TEXTMETRIC* lpMetrics);
BOOL TextOut(HDC hdc, std::int16_t x, std::int16_t y, LPCSTR lpString, std::int16_t nCount);

// ---------------------------------------------------------------------------------------------
// KERNEL
// ---------------------------------------------------------------------------------------------

std::int16_t lstrlen(LPCSTR lpString);

// Global memory: movable blocks outside the local heap, for data that outgrows it.
HANDLE GlobalAlloc(WORD wFlags, DWORD dwBytes);
HANDLE GlobalReAlloc(HANDLE hMem, DWORD dwBytes, WORD wFlags);
LPVOID GlobalLock(HANDLE hMem);
BOOL GlobalUnlock(HANDLE hMem);
HANDLE GlobalFree(HANDLE hMem);
DWORD GlobalSize(HANDLE hMem);
inline constexpr WORD GMEM_FIXED = 0x0000;
inline constexpr WORD GMEM_MOVEABLE = 0x0002;
inline constexpr WORD GMEM_ZEROINIT = 0x0040;

// ---------------------------------------------------------------------------------------------
// C runtime
// ---------------------------------------------------------------------------------------------

inline constexpr std::int16_t k_O_RDONLY = 0x0000;
inline constexpr std::int16_t k_O_BINARY = static_cast<std::int16_t>(0x8000);
inline constexpr std::int16_t k_S_IREAD = 0x0100;
inline constexpr std::int16_t k_SEEK_SET = 0;

// Opens a file read-only (never creates it); -1 when it cannot be opened.
std::int16_t k_open(LPCSTR path, std::int16_t oflag, std::int16_t pmode);
// Length in bytes, the read position unchanged; -1 for a bad handle.
LONG k_filelength(std::int16_t handle);
// New position from the start; -1 on an error.
LONG k_lseek(std::int16_t handle, LONG offset, std::int16_t origin);
// Bytes exactly as stored; the count read, 0 at the end, -1 on an error.
std::int16_t k_read(std::int16_t handle, void* buffer, UINT count);
// 0, or -1 (and no effect) for a bad handle.
std::int16_t k_close(std::int16_t handle);
// From the program's local heap; null when it is exhausted.
void* k_malloc(UINT size);
void k_free(void* block);

// A far pointer to a block of the local heap, held in 32 bits: the block's selector in the
// high word, the offset into it in the low word. Only a k_malloc block's start (or null)
// becomes a far pointer; the selector lives until k_free, after which the far pointer
// reads as null until the selector is given to a new block (like any pointer to freed memory,
// it must not be kept).
DWORD k_far_from_ptr(const void* pointer);
char* k_ptr_from_far(DWORD far_pointer);

// A far pointer to a block's start, kept as its selector alone: its offset is always 0, so
// it takes 16 bits, as the 16-bit program's near pointer into its local heap did. It
// converts from and to a host pointer, so code that keeps one reads as if it kept a char*.
class FARSTR {
  public:
    constexpr FARSTR() = default;
    constexpr FARSTR(std::nullptr_t) {}
    FARSTR(char* pointer) : selector_(HIWORD(k_far_from_ptr(pointer))) {}
    operator char*() const { return selector_ == 0 ? nullptr : k_ptr_from_far(value()); }
    // The far pointer in full: the selector in the high word, offset 0.
    constexpr DWORD value() const { return static_cast<DWORD>(selector_) << 16; }
    friend constexpr bool operator==(FARSTR far_pointer, std::nullptr_t) {
        return far_pointer.selector_ == 0;
    }

  private:
    WORD selector_ = 0;
};

// Ends the process at once.
[[noreturn]] void k_exit(std::int16_t status);
