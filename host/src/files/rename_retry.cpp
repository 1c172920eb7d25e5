#include "files/rename_retry.hpp"

#include <array>

namespace kovrel {

using std::chrono::milliseconds;

bool is_transient_rename_error(std::uint32_t error) {
    return error == kWinErrorAccessDenied || error == kWinErrorSharingViolation ||
           error == kWinErrorLockViolation;
}

std::span<const milliseconds> rename_retry_pauses() {
    // 10 + 20 + 40 + 80 + 160 + 320 + 4 × 350 = 2030 ms: most holds end within the first few
    // hundred milliseconds, and a save never waits much more than two seconds for one.
    static constexpr std::array<milliseconds, 10> kPauses{
        milliseconds(10),  milliseconds(20),  milliseconds(40),  milliseconds(80),
        milliseconds(160), milliseconds(320), milliseconds(350), milliseconds(350),
        milliseconds(350), milliseconds(350)};
    return kPauses;
}

std::uint32_t retry_rename(const std::function<std::uint32_t()>& attempt,
                           const std::function<void(milliseconds)>& pause) {
    std::uint32_t error = attempt();
    for (const milliseconds wait : rename_retry_pauses()) {
        if (error == 0 || !is_transient_rename_error(error))
            return error;
        pause(wait);
        error = attempt();
    }
    return error;
}

}  // namespace kovrel
