// The rename of a file replacement is tried again while another program holds the file for a
// moment, and only then.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "files/rename_retry.hpp"

namespace kovrel {
namespace {

using std::chrono::milliseconds;

constexpr std::uint32_t kFileNotFound = 2;      // ERROR_FILE_NOT_FOUND
constexpr std::uint32_t kPathNotFound = 3;      // ERROR_PATH_NOT_FOUND
constexpr std::uint32_t kDiskFull = 112;        // ERROR_DISK_FULL
constexpr std::uint32_t kAlreadyExists = 183;   // ERROR_ALREADY_EXISTS

struct Case {
    std::string name;
    std::vector<std::uint32_t> answers;  // what each attempt answers, in order (then 0)
    std::uint32_t result;
    std::size_t attempts;
};

class RenameRetry : public testing::TestWithParam<Case> {};

TEST_P(RenameRetry, TriesAgainOnlyWhileTheFileIsHeld) {
    const Case& c = GetParam();
    std::size_t attempts = 0;
    std::vector<milliseconds> pauses;
    const std::uint32_t result = retry_rename(
        [&] { return attempts < c.answers.size() ? c.answers[attempts++] : (++attempts, 0u); },
        [&](milliseconds wait) { pauses.push_back(wait); });
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(attempts, c.attempts);
    EXPECT_EQ(pauses.size(), attempts - 1);
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, RenameRetry,
    testing::Values(
        Case{"FirstTry", {}, 0, 1},
        Case{"SharingViolationThenDone", {kWinErrorSharingViolation, kWinErrorSharingViolation}, 0,
             3},
        Case{"AccessDeniedThenDone", {kWinErrorAccessDenied}, 0, 2},
        Case{"LockViolationThenDone", {kWinErrorLockViolation}, 0, 2},
        Case{"PathNotFoundAtOnce", {kPathNotFound}, kPathNotFound, 1},
        Case{"FileNotFoundAtOnce", {kFileNotFound}, kFileNotFound, 1},
        Case{"DiskFullAtOnce", {kDiskFull}, kDiskFull, 1},
        Case{"HeldThenAnotherErrorStops", {kWinErrorAccessDenied, kAlreadyExists}, kAlreadyExists,
             2},
        // Held for good: every pause is used, then the last error is reported.
        Case{"HeldForGood", std::vector<std::uint32_t>(100, kWinErrorSharingViolation),
             kWinErrorSharingViolation, rename_retry_pauses().size() + 1}),
    [](const testing::TestParamInfo<Case>& param_info) { return param_info.param.name; });

TEST(RenameRetryPauses, GrowThenHoldForAboutTwoSecondsInAll) {
    milliseconds total{0};
    milliseconds previous{0};
    for (const milliseconds pause : rename_retry_pauses()) {
        EXPECT_GE(pause, previous);
        EXPECT_LE(pause, milliseconds(500));  // the file is looked at again at least twice a second
        previous = pause;
        total += pause;
    }
    EXPECT_LE(rename_retry_pauses().front(), milliseconds(20));
    EXPECT_GE(total, milliseconds(1800));
    EXPECT_LE(total, milliseconds(2200));
}

TEST(RenameRetryErrors, OnlyTheHoldsOfAnotherProgram) {
    EXPECT_TRUE(is_transient_rename_error(kWinErrorAccessDenied));
    EXPECT_TRUE(is_transient_rename_error(kWinErrorSharingViolation));
    EXPECT_TRUE(is_transient_rename_error(kWinErrorLockViolation));
    for (const std::uint32_t error : {0u, kFileNotFound, kPathNotFound, kDiskFull, kAlreadyExists})
        EXPECT_FALSE(is_transient_rename_error(error)) << error;
}

}  // namespace
}  // namespace kovrel
