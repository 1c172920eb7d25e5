// No exception crosses into the system's or the web view's frames: a throw inside a COM handler's
// Invoke, a window procedure or a task of the main thread's loop would unwind through code that
// was never built for it. Every such entry point runs its body through guarded_call, which logs
// what went wrong ("Kovrel: ...") and gives the caller its failure answer instead; the program
// goes on.
#pragma once

#include <exception>
#include <iostream>
#include <string_view>
#include <utility>

namespace kovrel {

// The log line for an exception caught at `where`.
inline void log_caught(std::string_view where, const char* what) {
    std::cerr << "Kovrel: " << where << " failed: " << (what != nullptr ? what : "unknown error")
              << "; the program goes on" << std::endl;
}

// Runs `body`; when it throws, logs and gives `on_failure` instead.
template <typename Result, typename Body>
Result guarded_call(std::string_view where, Result on_failure, Body&& body) noexcept {
    try {
        return std::forward<Body>(body)();
    } catch (const std::exception& error) {
        log_caught(where, error.what());
    } catch (...) {
        log_caught(where, nullptr);
    }
    return on_failure;
}

// The same for a body that gives nothing.
template <typename Body>
void guarded_call(std::string_view where, Body&& body) noexcept {
    try {
        std::forward<Body>(body)();
    } catch (const std::exception& error) {
        log_caught(where, error.what());
    } catch (...) {
        log_caught(where, nullptr);
    }
}

}  // namespace kovrel
