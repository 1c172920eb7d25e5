#include "platform/linux/instance_lock.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>

namespace kovrel::platform {
namespace {

namespace fs = std::filesystem;

class InstanceLockTest : public testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "kovrel-lock-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    // Whether a lock on `dir` is free for another process: a child tries to take it.
    static bool free_for_another_process(const fs::path& dir) {
        const pid_t child = ::fork();
        if (child == 0) {
            auto lock = InstanceLock::acquire(dir);
            ::_exit(!lock ? 2 : lock->has_value() ? 0 : 1);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status));
        EXPECT_NE(WEXITSTATUS(status), 2) << "the child could not try the lock";
        return WEXITSTATUS(status) == 0;
    }

    fs::path root_;
};

TEST_F(InstanceLockTest, OneHolderPerDataFolderWhileOtherFoldersStaySeparate) {
    const fs::path data = root_ / "data" / "dz.kovrel.Kovrel";  // missing: created by the lock
    auto first = InstanceLock::acquire(data);
    ASSERT_TRUE(first.ok()) << first.error();
    ASSERT_TRUE(first->has_value());
    EXPECT_TRUE(fs::exists(data / kInstanceLockFileName));

    // A second claim on the same folder, in this process or another, finds it held.
    auto second = InstanceLock::acquire(data);
    ASSERT_TRUE(second.ok()) << second.error();
    EXPECT_FALSE(second->has_value());
    EXPECT_FALSE(free_for_another_process(data));

    // Another data folder is claimed independently.
    auto other = InstanceLock::acquire(root_ / "other" / "dz.kovrel.Kovrel");
    ASSERT_TRUE(other.ok()) << other.error();
    EXPECT_TRUE(other->has_value());

    // Released when its holder goes; a moved lock is still held until its last owner goes.
    std::optional<InstanceLock> moved = std::move(**first);
    first->reset();
    EXPECT_FALSE(free_for_another_process(data));
    moved.reset();
    EXPECT_TRUE(free_for_another_process(data));
}

TEST_F(InstanceLockTest, AProcessThatEndsWithoutTidyingUpLeavesNoStaleLock) {
    const fs::path data = root_ / "dz.kovrel.Kovrel";
    const pid_t child = ::fork();
    if (child == 0) {
        auto lock = InstanceLock::acquire(data);
        // Killed while holding the lock: no destructor runs.
        if (lock && lock->has_value())
            ::kill(::getpid(), SIGKILL);
        ::_exit(1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child did not take the lock";
    EXPECT_TRUE(fs::exists(data / kInstanceLockFileName));  // the file stays, unlocked
    auto lock = InstanceLock::acquire(data);
    ASSERT_TRUE(lock.ok()) << lock.error();
    EXPECT_TRUE(lock->has_value());
}

// The lock file of earlier versions is only a file in the folder: whatever becomes of it while the
// program runs, the folder stays claimed, and once the program ends nothing that stands at the
// file's name keeps the next start out.
TEST_F(InstanceLockTest, HoldsWhateverBecomesOfTheLockFile) {
    const struct {
        const char* name;
        void (*change)(const fs::path& file);
    } cases[] = {
        {"removed", [](const fs::path& file) { fs::remove(file); }},
        {"replaced",
         [](const fs::path& file) {
             const fs::path other = file.parent_path() / "other";
             { std::ofstream(other) << "x"; }
             fs::rename(other, file);
         }},
        {"a folder put in its place",
         [](const fs::path& file) {
             fs::remove(file);
             fs::create_directory(file);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path data = root_ / c.name;
        std::optional<InstanceLock> held;
        {
            auto lock = InstanceLock::acquire(data);
            ASSERT_TRUE(lock.ok()) << lock.error();
            ASSERT_TRUE(lock->has_value());
            held = std::move(**lock);
        }
        c.change(data / kInstanceLockFileName);

        EXPECT_FALSE(free_for_another_process(data));
        auto second = InstanceLock::acquire(data);
        ASSERT_TRUE(second.ok()) << second.error();
        EXPECT_FALSE(second->has_value());

        held.reset();
        EXPECT_TRUE(free_for_another_process(data));
    }
}

// A program of an earlier version claims the folder by its lock file alone.
TEST_F(InstanceLockTest, AnEarlierVersionHoldingTheLockFileKeepsTheFolder) {
    const fs::path data = root_ / "dz.kovrel.Kovrel";
    fs::create_directories(data);
    int ready[2];
    int finish[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(finish), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        const int fd = ::open((data / kInstanceLockFileName).c_str(), O_RDWR | O_CREAT, 0600);
        const bool locked = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        char byte = locked ? 'y' : 'n';
        (void)!::write(ready[1], &byte, 1);
        (void)!::read(finish[0], &byte, 1);
        ::_exit(0);
    }
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ASSERT_EQ(byte, 'y');

    auto lock = InstanceLock::acquire(data);
    ASSERT_TRUE(lock.ok()) << lock.error();
    EXPECT_FALSE(lock->has_value());

    (void)!::write(finish[1], &byte, 1);
    int status = 0;
    ::waitpid(child, &status, 0);
    for (const int fd : {ready[0], ready[1], finish[0], finish[1]})
        ::close(fd);
    EXPECT_TRUE(free_for_another_process(data));
}

TEST_F(InstanceLockTest, AFolderThatCannotBeMadeIsAnError) {
    const fs::path file = root_ / "a file";
    { std::ofstream(file) << "x"; }
    auto lock = InstanceLock::acquire(file / "dz.kovrel.Kovrel");
    ASSERT_FALSE(lock.ok());
    EXPECT_NE(lock.error().find("(os error"), std::string::npos) << lock.error();
}

}  // namespace
}  // namespace kovrel::platform
