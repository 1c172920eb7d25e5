/* A stand-in for a running Kovrel in the installer test: a top-level window of the program's main
 * window class, shown until the window is closed or the given number of seconds has passed.
 *   kovrel-window.exe [seconds]      (default 60) */
#include <stdlib.h>
#include <windows.h>

static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_DESTROY || (message == WM_TIMER && wparam == 1)) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE previous, PWSTR command_line, int show) {
    (void)previous;
    (void)show;
    const int seconds = command_line != NULL && command_line[0] != 0 ? _wtoi(command_line) : 60;
    WNDCLASSEXW window_class = {0};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = procedure;
    window_class.hInstance = instance;
    window_class.lpszClassName = L"KovrelMainWindow";
    if (!RegisterClassExW(&window_class))
        return 2;
    HWND window = CreateWindowExW(0, L"KovrelMainWindow", L"Kovrel", WS_OVERLAPPEDWINDOW, 0, 0,
                                  320, 200, NULL, NULL, instance, NULL);
    if (window == NULL)
        return 2;
    ShowWindow(window, SW_SHOWNORMAL);
    SetTimer(window, 1, (UINT)(seconds > 0 ? seconds : 60) * 1000u, NULL);
    MSG message;
    while (GetMessageW(&message, NULL, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return 0;
}
