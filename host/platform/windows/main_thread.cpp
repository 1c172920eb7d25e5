/*
 * Runs work on the main thread in two ways: single tasks travel as messages to a hidden
 * message-only window whose procedure runs them, and repeating ones hang on thread timers that
 * look their function up in a table. A posted task is a heap object whose address rides in the
 * message's lParam, so it has one owner at a time: the poster until the post succeeds, then the
 * message, then the procedure that runs it.
 */
#include "platform/windows/main_thread.hpp"

#include <map>
#include <memory>

#include "webview/guarded_call.hpp"

namespace kovrel::platform::windows {
namespace {

constexpr UINT kRunTask = WM_APP + 1;
constexpr wchar_t kClassName[] = L"KovrelMainThreadTasks";

// The thread timers of repeat_on_this_thread, by id (they all belong to the main thread).
std::map<UINT_PTR, std::function<bool()>>& timers() {
    static std::map<UINT_PTR, std::function<bool()>> table;
    return table;
}

void CALLBACK on_timer(HWND, UINT, UINT_PTR id, DWORD) {
    auto found = timers().find(id);
    if (found == timers().end()) {
        KillTimer(nullptr, id);
        return;
    }
    // The tick may start other timers; keep it alive while it runs.
    std::function<bool()> tick = found->second;
    // A tick that throws counts as one that returned false, so its timer stops as well.
    if (!guarded_call("a repeating main-thread task", false, [&] { return tick(); })) {
        KillTimer(nullptr, id);
        timers().erase(id);
    }
}

}  // namespace

MainThread::MainThread() {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = &MainThread::window_procedure;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = kClassName;
    RegisterClassExW(&window_class);  // a second registration fails harmlessly
    window_ = CreateWindowExW(0, kClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                              GetModuleHandleW(nullptr), nullptr);
}

MainThread::~MainThread() {
    if (window_ == nullptr)
        return;
    // Tasks still queued are dropped with their window.
    MSG message;
    // Each message taken off hands its pointer to a temporary unique_ptr, which deletes the task
    // without running it. DestroyWindow alone would discard the messages and leak the tasks.
    while (PeekMessageW(&message, window_, kRunTask, kRunTask, PM_REMOVE))
        std::unique_ptr<UniqueFunction<void()>>(
            reinterpret_cast<UniqueFunction<void()>*>(message.lParam));
    DestroyWindow(window_);
}

// When there is no window or the post is refused, `owned` still holds the task and deletes it
// unrun; the caller is not told.
void MainThread::post(Task task) const {
    auto owned = std::make_unique<UniqueFunction<void()>>(std::move(task));
    if (window_ != nullptr &&
        PostMessageW(window_, kRunTask, 0, reinterpret_cast<LPARAM>(owned.get()))) {
        owned.release();  // the message owns it now
    }
}

LRESULT CALLBACK MainThread::window_procedure(HWND window, UINT message, WPARAM wparam,
                                              LPARAM lparam) {
    if (message == kRunTask) {
        // Ownership is taken back before the call, so the task is freed even when it throws.
        const std::unique_ptr<UniqueFunction<void()>> task(
            reinterpret_cast<UniqueFunction<void()>*>(lparam));
        guarded_call("a main-thread task", [&] { (*task)(); });
        return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

void repeat_on_this_thread(UINT interval_ms, std::function<bool()> tick) {
    // Without a window SetTimer picks the id itself, so the table is keyed by what it returns.
    // Storing the function afterwards is in time, because ticks are dispatched by this thread's
    // own message loop.
    const UINT_PTR id = SetTimer(nullptr, 0, interval_ms, &on_timer);
    if (id != 0)
        timers()[id] = std::move(tick);
}

}  // namespace kovrel::platform::windows
