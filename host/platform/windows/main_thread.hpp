// Work posted to the main thread's message loop. WebView2 calls its event handlers from inside the
// loop, and a modal dialog run there would re-enter the web view; every dialog and every late
// answer is therefore posted and runs from the loop itself. Posting works from any thread.
#pragma once

#include <windows.h>

#include <functional>

#include "platform/main_thread.hpp"

namespace kovrel::platform::windows {

class MainThread final : public platform::MainThread {
  public:
    // Creates the hidden window the tasks are posted to; call on the main thread.
    MainThread();
    MainThread(const MainThread&) = delete;
    MainThread& operator=(const MainThread&) = delete;
    ~MainThread() override;

    // Runs `task` on the main thread, from its message loop, after the current message. A task
    // posted while no loop runs waits for one.
    void post(Task task) const override;

  private:
    static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM, LPARAM);
    HWND window_ = nullptr;
};

// Calls `tick` every `interval_ms` on this thread until it returns false. The timer is a thread
// timer, so modal loops (dialogs) dispatch it too.
void repeat_on_this_thread(UINT interval_ms, std::function<bool()> tick);

}  // namespace kovrel::platform::windows
