#include "platform/linux/glib_main_thread.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace kovrel::platform {
namespace {

// The main loop's queue runs a task only where the loop runs, never on the thread that queues it,
// even while no loop runs (as at shutdown).
TEST(GlibMainThreadQueue, RunsTasksOnlyInTheLoopOfTheCreatingThread) {
    const GlibMainThread queue;
    const std::thread::id main = std::this_thread::get_id();
    std::atomic<int> ran{0};
    std::atomic<bool> elsewhere{false};
    std::thread([&] {
        for (int i = 0; i < 3; ++i) {
            queue.post([&] {
                if (std::this_thread::get_id() != main)
                    elsewhere = true;
                ++ran;
            });
        }
    }).join();
    EXPECT_EQ(ran, 0);
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    EXPECT_EQ(ran, 3);
    EXPECT_FALSE(elsewhere);
}

}  // namespace
}  // namespace kovrel::platform
