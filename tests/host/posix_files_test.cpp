// The file commands' promises that only POSIX systems can show: the file-size limit failing a write
// half-way, permissions and symbolic links. (The Windows twins: windows/win_files_test.cpp.)
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "files/file_commands.hpp"
#include "test_folder.hpp"

namespace kovrel {
namespace {

namespace fs = std::filesystem;

// Gives each test a folder of its own, with helpers that read and write whole files in binary and
// list names in sorted order, because a directory iterator promises no order.
class PosixFiles : public testing::Test {
  protected:
    static std::string read(const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    }
    static void write(const fs::path& file, const std::string& bytes) {
        std::ofstream(file, std::ios::binary) << bytes;
    }
    static std::vector<std::string> listing(const fs::path& folder) {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    test::TestFolder folder_;
    // Must stay below folder_: members are initialised in the order of declaration, and this
    // reference binds to the folder's path.
    const fs::path& root_ = folder_.path();
};

// A write that fails half-way (the file-size limit binds root too) leaves the old file intact.
TEST_F(PosixFiles, AWriteFailingHalfWayKeepsTheOldFile) {
    const fs::path file = root_ / "backup.kovrel";
    write(file, "the previous backup");

    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default SIGXFSZ ends the process when a write passes the limit. Ignored, it lets the
    // write fail with an error that the code under test can report.
    const auto previous_handler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limited = saved;
    // Only the soft limit is lowered; the hard one stays, so the old value can be set again
    // without privileges.
    limited.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    const Status text = write_text_file(file.string(), std::string(10000, 'n'));
    // 8000 base64 characters decode to 6000 bytes, so this write passes the 4096-byte limit just
    // as the 10000 bytes of text do.
    const Status binary = write_base64_file(file.string(), std::string(8000, 'A'));
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous_handler);

    // The checks wait until the limit and the signal handler are restored, so a failing ASSERT
    // cannot leave them in force for later tests.
    ASSERT_FALSE(text.ok());
    ASSERT_FALSE(binary.ok());
    EXPECT_EQ(text.error(), "File too large (os error 27)");
    EXPECT_EQ(binary.error(), "File too large (os error 27)");
    EXPECT_EQ(read(file), "the previous backup");
    // The folder must hold nothing else, so a partly written helper file left behind would fail
    // here.
    EXPECT_EQ(listing(root_), std::vector<std::string>{"backup.kovrel"});
}

TEST_F(PosixFiles, AReplacedFileKeepsItsPermissionsAndLinksAreFollowed) {
    const fs::path file = root_ / "notes.xlsx";
    write(file, "old");
    // These are 0640, unlike the 0644 a new file gets under the common umask, so a replacement
    // that lost the old permissions would show.
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    // The target is relative and resolves against the link's own folder.
    fs::create_symlink("notes.xlsx", root_ / "link.xlsx");

    // "bmV3" is base64 for "new". The write goes through the link, which must remain a link while
    // the file behind it changes.
    ASSERT_TRUE(write_base64_file((root_ / "link.xlsx").string(), "bmV3").ok());

    EXPECT_TRUE(fs::is_symlink(root_ / "link.xlsx"));
    EXPECT_EQ(read(file), "new");
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST_F(PosixFiles, ANewFileGetsTheUsualPermissions) {
    // A fixed mask makes the result independent of the environment: 0666 without the bits of 022
    // is 0644.
    const mode_t mask = ::umask(022);
    ASSERT_TRUE(write_text_file((root_ / "new.txt").string(), "x").ok());
    ::umask(mask);
    struct stat info {};
    ASSERT_EQ(::stat((root_ / "new.txt").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644u);
}

}  // namespace
}  // namespace kovrel
