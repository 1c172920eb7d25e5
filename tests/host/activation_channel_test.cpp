#include "platform/linux/activation_channel.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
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

// A caller that connects and says nothing, as a process of the user may: one held open per idle
// connection, until the test ends.
class IdleCallers {
  public:
    void connect(const fs::path& socket_path, int count) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, socket_path.c_str(), sizeof(address.sun_path) - 1);
        for (int i = 0; i < count; ++i) {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            ASSERT_GE(fd, 0);
            fds_.push_back(fd);
            ASSERT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)),
                      0);
        }
    }
    // How many of them the other side has closed.
    int dropped() const {
        int closed = 0;
        for (const int fd : fds_) {
            pollfd ready{fd, POLLIN, 0};
            char byte = 0;
            if (::poll(&ready, 1, 0) == 1 && ::recv(fd, &byte, 1, MSG_DONTWAIT) == 0)
                ++closed;
        }
        return closed;
    }
    ~IdleCallers() {
        for (const int fd : fds_)
            ::close(fd);
    }

  private:
    std::vector<int> fds_;
};

// Runs the main loop for `duration`.
void run_main_loop_for(milliseconds duration) {
    const auto until = std::chrono::steady_clock::now() + duration;
    const guint tick = g_timeout_add(
        10, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
    while (std::chrono::steady_clock::now() < until)
        g_main_context_iteration(nullptr, TRUE);
    g_source_remove(tick);
}

// The CPU time this process has used.
milliseconds cpu_time() {
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return std::chrono::duration_cast<milliseconds>(std::chrono::seconds(now.tv_sec) +
                                                    std::chrono::nanoseconds(now.tv_nsec));
}

TEST_F(ActivationChannelTest, IdleCallersAreCappedAndDroppedWhileALaterStartIsStillAnswered) {
    int asked = 0;
    ActivationServer server([&](const std::string&) {
        ++asked;
        return true;
    });
    ASSERT_TRUE(server.listen(root_).ok());

    IdleCallers idle;
    idle.connect(root_ / kActivationSocketName, 12);
    run_main_loop_for(milliseconds(300));
    EXPECT_EQ(server.open_connections(), ActivationLimits{}.max_connections)
        << "only so many callers are served at once; the rest wait in the queue";
    EXPECT_EQ(idle.dropped(), 0);

    // Each idle caller is dropped after its second, so the queue moves on and a later start, queued
    // behind all of them, is answered within its patience.
    EXPECT_TRUE(ask("t_TIME3"));
    EXPECT_EQ(asked, 1);
    run_main_loop_for(milliseconds(1500));
    EXPECT_EQ(idle.dropped(), 12);
    EXPECT_EQ(server.open_connections(), 0U);
}

// With every descriptor of the process in use, a caller cannot be taken: the program waits and
// tries again a little later instead of spinning on the socket, and serves the caller once
// descriptors are free again.
TEST_F(ActivationChannelTest, RunningOutOfDescriptorsDoesNotSpin) {
    int asked = 0;
    ActivationServer server([&](const std::string&) {
        ++asked;
        return true;
    });
    ASSERT_TRUE(server.listen(root_).ok());

    IdleCallers caller;
    caller.connect(root_ / kActivationSocketName, 1);

    rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    const rlimit saved = limit;
    limit.rlim_cur = std::min<rlim_t>(limit.rlim_cur, 512);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limit), 0);
    std::vector<int> taken;
    for (int fd = ::open("/dev/null", O_RDONLY); fd >= 0; fd = ::open("/dev/null", O_RDONLY))
        taken.push_back(fd);
    ASSERT_EQ(errno, EMFILE);

    const milliseconds cpu_before = cpu_time();
    run_main_loop_for(milliseconds(1000));
    const milliseconds used = cpu_time() - cpu_before;
    EXPECT_LT(used, milliseconds(300)) << "the main loop spun on the socket";
    EXPECT_EQ(asked, 0);

    for (const int fd : taken)
        ::close(fd);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
    // Served once descriptors are free; the caller here is a plain socket that never wrote, so it
    // is taken and then dropped after its second.
    run_main_loop_for(milliseconds(500));
    EXPECT_EQ(server.open_connections(), 1U);
    EXPECT_TRUE(ask("t_TIME4"));
    EXPECT_EQ(asked, 1);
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
