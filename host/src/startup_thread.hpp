// Running one piece of start-up work on a short-lived thread with a stack of a given size.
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
