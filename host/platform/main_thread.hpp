// Handing work from any thread to the main thread, whose event loop runs it.
//
// Each platform gives one, through Platform::main_thread(): GLib's main context on Linux
// (linux/glib_main_thread.hpp), the Win32 message loop on Windows (windows/main_thread.hpp).
// Work posted runs on the thread that created the queue, in the order posted, the next time that
// thread's loop gets to it; modal dialogs' nested loops run it too. It never runs on the thread
// that posts it, not even while no loop runs (as at shutdown): then it waits for one.
#pragma once

#include "unique_function.hpp"

namespace kovrel::platform {

class MainThread {
  public:
    using Task = UniqueFunction<void()>;

    virtual ~MainThread() = default;

    // Safe to call from any thread.
    virtual void post(Task task) const = 0;
};

}  // namespace kovrel::platform
