/*
 * Turns one failed attempt into the next pause, or into nothing when the failure is final.
 */
#include "webview/startup_retry.hpp"

#include <algorithm>

namespace kovrel {

std::optional<std::chrono::milliseconds> startup_retry_pause(std::uint32_t result,
                                                             int failed_attempts,
                                                             std::chrono::milliseconds elapsed,
                                                             const StartupRetryPolicy& policy) {
    if (result != kResourceInUseResult || failed_attempts < 1)
        return std::nullopt;
    std::chrono::milliseconds pause = policy.first_pause;
    // With the defaults this gives 100, 200, 400, 800, then 1600 cut to 1000; stopping at the cap
    // keeps high counts from overflowing.
    for (int i = 1; i < failed_attempts && pause < policy.longest_pause; ++i)
        pause *= 2;
    pause = std::min(pause, policy.longest_pause);
    if (elapsed + pause > policy.limit)
        return std::nullopt;
    return pause;
}

}  // namespace kovrel
