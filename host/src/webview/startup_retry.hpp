// Creating the web view right after a previous run has closed: the browser processes of that run
// may still hold the web view's data folder for a moment, and the runtime then refuses the new
// environment or controller with HRESULT_FROM_WIN32(ERROR_BUSY). That answer is waited out, with a
// growing pause, for a bounded time; any other failure, or the time running out, ends in the
// program's start-up error.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace kovrel {

// HRESULT_FROM_WIN32(ERROR_BUSY), "the requested resource is in use".
inline constexpr std::uint32_t kResourceInUseResult = 0x800700AAu;

struct StartupRetryPolicy {
    std::chrono::milliseconds first_pause{100};
    std::chrono::milliseconds longest_pause{1000};
    std::chrono::milliseconds limit{8000};  // from the first failure
};

// How long to wait before trying again after attempt `failed_attempts` (1 for the first failure)
// failed with `result`, `elapsed` after the first failure; nothing when the failure is final.
std::optional<std::chrono::milliseconds> startup_retry_pause(
    std::uint32_t result, int failed_attempts, std::chrono::milliseconds elapsed,
    const StartupRetryPolicy& policy = {});

// How long a closing program waits for the web view's browser process to be gone, so that a quick
// restart finds the data folder free.
inline constexpr std::chrono::milliseconds kBrowserExitWait{3000};

}  // namespace kovrel
