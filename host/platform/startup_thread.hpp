// Running one piece of start-up work on a short-lived thread with a stack of a given size.
//
// Why a thread: the host builds its configuration and asset table with a stack of a known size,
// whatever the main thread was given. The main thread's stack is the system's choice, not the
// program's: 1 MiB on Windows (fixed in the executable's header), `ulimit -s` on Linux (which a
// session may set lower). The work is short and the main thread waits for it, so nothing runs
// concurrently. Each platform starts the thread its own way: POSIX threads in
// linux/startup_thread.cpp, _beginthreadex in windows/startup_thread.cpp.
#pragma once

#include <cstddef>
#include <functional>

#include "result.hpp"

namespace kovrel {

inline constexpr std::size_t kStartupThreadStackSize = 8 * 1024 * 1024;

// Starts a thread with a stack of `stack_size` bytes, runs `work` on it and waits until it has
// ended. Fails when the thread cannot be started or `work` throws.
Status run_on_thread_with_stack(std::size_t stack_size, const std::function<void()>& work);

}  // namespace kovrel
