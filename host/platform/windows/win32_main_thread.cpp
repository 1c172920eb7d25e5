#include <windows.h>

#include <system_error>

#include "platform/main_thread.hpp"
#include "webview/guarded_call.hpp"

namespace kovrel::platform {
namespace {

constexpr UINT kRunTask = WM_APP + 0x4B0;
// A class of its own: the window shell has a task window of another kind.
constexpr const wchar_t* kWindowClass = L"KovrelLoopTasks";

LRESULT CALLBACK task_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == kRunTask) {
        const std::unique_ptr<MainThread::Task> task(reinterpret_cast<MainThread::Task*>(lparam));
        // A throw must not unwind through the system's message dispatch.
        guarded_call("a main-thread task", [&] { (*task)(); });
        return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

// A message-only window receives the tasks: unlike a thread message, a message to a window is
// dispatched by any loop, a modal dialog's included.
HWND create_task_window() {
    static const ATOM window_class = [] {
        WNDCLASSEXW description{};
        description.cbSize = sizeof(description);
        description.lpfnWndProc = &task_window_proc;
        description.hInstance = GetModuleHandleW(nullptr);
        description.lpszClassName = kWindowClass;
        return RegisterClassExW(&description);
    }();
    if (window_class == 0)
        throw std::system_error(static_cast<int>(GetLastError()), std::system_category(),
                                "cannot register the main thread's task window");
    HWND window = CreateWindowExW(0, kWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                  GetModuleHandleW(nullptr), nullptr);
    if (window == nullptr)
        throw std::system_error(static_cast<int>(GetLastError()), std::system_category(),
                                "cannot create the main thread's task window");
    return window;
}

}  // namespace

struct MainThread::Loop {
    HWND window;
};

MainThread::MainThread() : loop_(std::make_unique<Loop>(Loop{create_task_window()})) {}

MainThread::~MainThread() {
    // Tasks still queued are dropped, not run: their thread is going.
    MSG message;
    while (PeekMessageW(&message, loop_->window, kRunTask, kRunTask, PM_REMOVE))
        std::unique_ptr<Task>(reinterpret_cast<Task*>(message.lParam));
    DestroyWindow(loop_->window);
}

void MainThread::post(Task task) const {
    auto owned = std::make_unique<Task>(std::move(task));
    if (PostMessageW(loop_->window, kRunTask, 0, reinterpret_cast<LPARAM>(owned.get())))
        owned.release();
}

void run_loop_once(std::chrono::milliseconds wait) {
    MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(wait.count()), QS_ALLINPUT,
                                MWMO_INPUTAVAILABLE);
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            PostQuitMessage(static_cast<int>(message.wParam));
            return;
        }
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

}  // namespace kovrel::platform
