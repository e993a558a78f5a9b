// winmain.cpp: the entry routine and the main window's procedure.
#include "document/document.h"
#include "resource_ids.h"
#include "shell/exports.h"
#include "view/view.h"

// Ties the registration to the CreateWindow call, which finds the class by this name.
static const char szAppName[] = "KELXView";

// Kept for the program's lifetime, from WM_CREATE on.
static HINSTANCE hInstance;
static FARPROC ptrDialog;

std::int16_t WINMAIN(HINSTANCE hInst, HINSTANCE hPrevInstance, LPSTR lpszCmdLine,
                     std::int16_t nCmdShow) {
    K_analyze_cmdline(lpszCmdLine);

    // RegisterClass refuses a name it already has, so a program started with a previous instance
    // skips this step. Without the class no window can be made, hence the exit.
    if (!hPrevInstance) {
        // The structure starts uninitialised, so each field has to be set before it is registered.
        WNDCLASS wndclass;
        wndclass.style = CS_HREDRAW | CS_VREDRAW;
        wndclass.lpfnWndProc = WNDPROC;
        wndclass.cbClsExtra = 0;
        wndclass.cbWndExtra = 0;
        wndclass.hInstance = hInst;
        wndclass.hIcon = LoadIcon(hInst, "KELX");
        wndclass.hCursor = LoadCursor(0, IDC_ARROW);
        wndclass.hbrBackground = GetStockObject(WHITE_BRUSH);
        wndclass.lpszMenuName = "KELX_MENU";
        wndclass.lpszClassName = szAppName;
        if (!RegisterClass(&wndclass))
            k_exit(0);
    }

    // The default position makes the window fill the screen, and the 0 for the menu selects the
    // class's KELX_MENU. WNDPROC handles WM_CREATE before this call returns; the first WM_SIZE
    // waits for ShowWindow.
    HWND hwnd =
        CreateWindow(szAppName, "Kelvane Viewer", WS_OVERLAPPEDWINDOW | WS_VSCROLL | WS_HSCROLL,
                     CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, 0, 0, hInst, NULL);
    ShowWindow(hwnd, nCmdShow);
    UpdateWindow(hwnd);

    MSG msg;
    // GetMessage returns 0 on WM_QUIT, whose wParam is the code given to PostQuitMessage: 0 here.
    while (GetMessage(&msg, 0, 0, 0)) {
        TranslateMessage(&msg);
        DispatchMessage(&msg);
    }
    return static_cast<std::int16_t>(msg.wParam);
}

LRESULT WNDPROC(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_CREATE:
            // The structure lives only as long as the creating call, so the instance is copied out
            // for the dialog calls later.
            hInstance = static_cast<const CREATESTRUCT*>(PtrFromLParam(lParam))->hInstance;
            ptrDialog = MakeProcInstance(reinterpret_cast<FARPROC>(ABOUTDLGPROC), hInstance);
            K_win_create(hwnd);
            // Any answer but -1 lets the creation go on.
            return 0;
        case WM_SIZE:
            K_win_resized(hwnd, lParam);
            return 0;
        case WM_PAINT:
            K_paint_win(hwnd);
            return 0;
        case WM_VSCROLL:
            K_win_vscroll(hwnd, wParam, lParam);
            return 0;
        case WM_HSCROLL:
            K_win_hscroll(hwnd, wParam, lParam);
            return 0;
        case WM_KEYDOWN:
            K_win_keystroke(hwnd, wParam);
            return 0;
        case WM_COMMAND:
            if (wParam == IDM_ABOUT) {
                DialogBox(hInstance, "ABOUT_KELX", hwnd, ptrDialog);
                return 0;
            }
            return DefWindowProc(hwnd, message, wParam, lParam);
        case WM_DESTROY:
            // A window destroyed before its first paint has opened nothing; the handle still
            // holds -1 then and closing it does nothing.
            k_close(file_handle);
            // Ends the loop in WINMAIN, and the program with it.
            PostQuitMessage(0);
            return 0;
        default:
            return DefWindowProc(hwnd, message, wParam, lParam);
    }
}
