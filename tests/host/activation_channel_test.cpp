#include "platform/linux/activation_channel.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <string>
#include <vector>

namespace kovrel::platform {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

class ActivationChannelTest : public testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "kovrel-channel-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    // Asks from another thread (as a second program would) while this thread runs the main loop
    // that the running program's server answers from.
    bool ask(const std::string& token) {
        std::atomic<bool> done = false;
        auto answer = std::async(std::launch::async, [&] {
            const bool shown = ask_running_program_forward(root_, token, milliseconds(2000));
            done = true;
            g_main_context_wakeup(nullptr);
            return shown;
        });
        while (!done)
            g_main_context_iteration(nullptr, TRUE);
        return answer.get();
    }

    fs::path root_;
};

TEST_F(ActivationChannelTest, ALaterStartReachesTheRunningProgramWithItsToken) {
    std::vector<std::string> tokens;
    bool has_window = true;
    std::optional<ActivationServer> server;
    server.emplace([&](const std::string& token) {
        tokens.push_back(token);
        return has_window;
    });
    // A socket file left by an earlier run that ended without tidying up is replaced.
    { std::ofstream(root_ / kActivationSocketName) << "stale"; }
    const Status listening = server->listen(root_);
    ASSERT_TRUE(listening.ok()) << listening.error();

    const struct {
        const char* name;
        std::string token;
        bool window;
        bool answered_shown;
        std::string token_received;
    } cases[] = {
        {"a desktop token is handed on", "kovrel-launch_TIME1234", true, true,
         "kovrel-launch_TIME1234"},
        {"a start without a token still asks", "", true, true, ""},
        {"a token that is not plain visible text is dropped", "a b\x01", true, true, ""},
        {"a program without a window yet says so", "t_TIME1", false, false, "t_TIME1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        has_window = c.window;
        tokens.clear();
        EXPECT_EQ(ask(c.token), c.answered_shown);
        EXPECT_EQ(tokens, std::vector<std::string>{c.token_received});
    }

    // Once the running program ends, its socket goes and a later start hears nothing.
    server.reset();
    EXPECT_FALSE(fs::exists(root_ / kActivationSocketName));
    EXPECT_FALSE(ask("t_TIME2"));
}

TEST_F(ActivationChannelTest, TokensAreShortVisibleAsciiOnly) {
    EXPECT_TRUE(is_usable_activation_token("gnome-shell/Kovrel/1234-0-host_TIME5678"));
    EXPECT_FALSE(is_usable_activation_token(""));
    EXPECT_FALSE(is_usable_activation_token("with space"));
    EXPECT_FALSE(is_usable_activation_token("line\nbreak"));
    EXPECT_FALSE(is_usable_activation_token("é"));
    EXPECT_FALSE(is_usable_activation_token(std::string(513, 'a')));
    EXPECT_TRUE(is_usable_activation_token(std::string(512, 'a')));
}

}  // namespace
}  // namespace kovrel::platform
