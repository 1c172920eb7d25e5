// Replacing a file on Windows ends with one rename, which another program may refuse for a moment:
// the antivirus scanning the file just written, the search indexer, a synced folder's client. Those
// refusals pass within a second or two, so the rename is tried again on them, with growing pauses,
// for about two seconds; any other error ends the attempt at once. Free of Win32 (the error numbers
// are Windows' own values), so the decision is tested on every platform.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <span>

namespace kovrel {

// Windows error numbers (winerror.h) that a program holding the file for a moment causes.
inline constexpr std::uint32_t kWinErrorAccessDenied = 5;      // ERROR_ACCESS_DENIED
inline constexpr std::uint32_t kWinErrorSharingViolation = 32;  // ERROR_SHARING_VIOLATION
inline constexpr std::uint32_t kWinErrorLockViolation = 33;     // ERROR_LOCK_VIOLATION

// True for the errors worth another try: the file is held, not missing or forbidden for good.
bool is_transient_rename_error(std::uint32_t error);

// The pauses before each further try: growing, then steady, about two seconds in all.
std::span<const std::chrono::milliseconds> rename_retry_pauses();

// Calls `attempt` (answering 0 on success, else the system's error number) until it succeeds, fails
// with an error that is not transient, or the pauses run out; `pause` waits between tries. Answers
// the last attempt's result.
std::uint32_t retry_rename(const std::function<std::uint32_t()>& attempt,
                           const std::function<void(std::chrono::milliseconds)>& pause);

}  // namespace kovrel
