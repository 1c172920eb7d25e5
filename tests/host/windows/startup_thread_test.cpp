#include "platform/startup_thread.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

namespace kovrel {
namespace {

// Uses about `bytes` of stack, in frames the compiler cannot fold away.
int deep(std::size_t bytes) {
    volatile char frame[16 * 1024];
    frame[0] = static_cast<char>(bytes);
    if (bytes <= sizeof frame)
        return frame[0];
    return deep(bytes - sizeof frame) + frame[0];
}

TEST(StartupThread, RunsTheWorkOnAThreadWithTheLargeStackAndWaits) {
    // Far more stack than the main thread's (1 or 2 MiB on Windows) and close to the 8 MiB asked.
    std::thread::id worker;
    int result = 0;
    const Status status = run_on_thread_with_stack(kStartupThreadStackSize, [&] {
        worker = std::this_thread::get_id();
        result = deep(6 * 1024 * 1024) != 0 ? 1 : 2;
    });
    ASSERT_TRUE(status.ok()) << status.error();
    EXPECT_NE(result, 0) << "the work had ended when the call returned";
    EXPECT_NE(worker, std::this_thread::get_id());
}

TEST(StartupThread, AFailingWorkIsReported) {
    const Status status = run_on_thread_with_stack(
        kStartupThreadStackSize, [] { throw std::runtime_error("la configuration est cassée"); });
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error(), "la configuration est cassée");
}

}  // namespace
}  // namespace kovrel
