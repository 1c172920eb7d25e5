// Handing work from a worker thread to the main thread, whose event loop runs it.
//
// Each platform runs its own loop: GLib's main context on Linux (linux/glib_main_thread.cpp), the
// Win32 message loop on Windows (windows/win32_main_thread.cpp). Work posted through a
// `MainThread` runs on the thread that created it, in the order posted, the next time that
// thread's loop gets to it; modal dialogs' nested loops run it too.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace kovrel::platform {

class MainThread {
  public:
    using Task = std::function<void()>;

    // Binds to the calling thread's loop.
    MainThread();
    // On the thread that created it, once no thread posts any more.
    ~MainThread();

    MainThread(const MainThread&) = delete;
    MainThread& operator=(const MainThread&) = delete;

    // Safe to call from any thread.
    void post(Task task) const;

  private:
    struct Loop;
    std::unique_ptr<Loop> loop_;
};

// Runs the calling thread's loop once: what is due is dispatched, waiting up to `wait` for
// something to arrive. For callers that wait for a reply without returning to the loop (tests).
void run_loop_once(std::chrono::milliseconds wait);

}  // namespace kovrel::platform
