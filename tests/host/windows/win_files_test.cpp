// The file service on Windows: the atomic replacement's promise (readers see the old file or the
// whole new one; a failure keeps the old file and leaves no temporary file), with Arabic names.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "files/file_commands.hpp"
#include "platform/files.hpp"
#include "test_folder.hpp"

namespace kovrel {
namespace {

namespace fs = std::filesystem;
using test::utf8;

// Gives each test its own folder, with plain stream helpers to prepare files and inspect them
// without going through the functions under test.
class WinFiles : public testing::Test {
  protected:
    // Binary mode keeps line endings as they are on disk. A file that cannot be opened reads as
    // empty, so a lost file shows up as a content mismatch.
    static std::string read(const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    }
    // The stream is a temporary, closed at the end of the statement, so no handle of the test's
    // own is left to get in the way of the replacement.
    static void write(const fs::path& file, const std::string& bytes) {
        std::ofstream(file, std::ios::binary) << bytes;
    }
    // Directory order is unspecified, so the names are sorted by their UTF-8 bytes to allow an
    // exact comparison. Comparing the whole listing is how the tests notice a leftover temporary
    // file.
    static std::vector<std::string> listing(const fs::path& folder) {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder))
            names.push_back(utf8(entry.path().filename()));
        std::sort(names.begin(), names.end());
        return names;
    }

    test::TestFolder folder_;
    // Refers into folder_, which therefore has to be declared first.
    const fs::path& root_ = folder_.path();
};

TEST_F(WinFiles, ReplacesAndCreatesFilesWithArabicNamesGivenInEitherSeparator) {
    const fs::path folder = root_ / u8"الفصل الأول";
    fs::create_directory(folder);
    // Much longer than the new content, so a write over the old bytes without truncation would
    // leave a visible tail.
    write(folder / u8"نقاط 4م1.xlsx", std::string(3000, 'o'));

    // The page's paths: UTF-8, with "\" or "/".
    ASSERT_TRUE(write_base64_file(utf8(folder / u8"نقاط 4م1.xlsx"), "2KzYr9mK2K8=").ok());
    // The notes folder does not exist yet: write_text_file has to create it.
    ASSERT_TRUE(write_text_file(utf8(root_) + "/الفصل الأول/ملاحظات/يوم.txt", "نص").ok());

    EXPECT_EQ(read(folder / u8"نقاط 4م1.xlsx"), "جديد");
    EXPECT_EQ(read(folder / u8"ملاحظات" / u8"يوم.txt"), "نص");
    EXPECT_EQ(listing(folder), (std::vector<std::string>{"ملاحظات", "نقاط 4م1.xlsx"}));
}

TEST_F(WinFiles, AReadOnlyTargetIsRefusedAndKept) {
    const fs::path file = root_ / u8"محمي.kovrel";
    write(file, "protected");
    // The attribute is cleared again at the end of the test, since Windows refuses to delete a
    // read-only file.
    ASSERT_TRUE(::SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_READONLY));

    const Status status = replace_file_contents(file, "new");

    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error(), os_error_text(ERROR_ACCESS_DENIED));
    EXPECT_EQ(read(file), "protected");
    EXPECT_EQ(listing(root_), std::vector<std::string>{"محمي.kovrel"});
    ::SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST_F(WinFiles, AReplacedFileKeepsItsAttributes) {
    const fs::path file = root_ / u8"مخفي.kovrel";
    write(file, "old");
    // Replacing by renaming would normally bring in the new file's attributes, so the old ones
    // have to be carried over deliberately.
    ASSERT_TRUE(::SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_HIDDEN));

    ASSERT_TRUE(replace_file_contents(file, "new").ok());

    EXPECT_EQ(read(file), "new");
    EXPECT_NE(::GetFileAttributesW(file.c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u);
    // With no earlier file to copy from, the result must be visible: the hidden attribute of the
    // temporary file may not stay on it.
    ASSERT_TRUE(replace_file_contents(root_ / "plain.txt", "x").ok());
    EXPECT_EQ(::GetFileAttributesW((root_ / "plain.txt").c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u);
}

// A workbook open in a spreadsheet program: the replacement fails after the new bytes were written.
TEST_F(WinFiles, ATargetHeldOpenByAnotherProgramKeepsTheOldFileAndNoTemporary) {
    const fs::path file = root_ / u8"مفتوح.xlsx";
    write(file, "in use");
    // Sharing only reads lets others read the file but not write, delete or rename over it for as
    // long as the handle is open.
    const HANDLE held = ::CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);

    const Status status = replace_file_contents(file, "replacement");
    ::CloseHandle(held);

    ASSERT_FALSE(status.ok());
    // Only the form of the message is checked, so the test does not depend on which error number
    // the system picks for the refusal.
    EXPECT_NE(status.error().find("(os error "), std::string::npos) << status.error();
    EXPECT_EQ(read(file), "in use");
    EXPECT_EQ(listing(root_), std::vector<std::string>{"مفتوح.xlsx"});
}

// The antivirus or the search indexer holding the file just written for a moment: the rename is
// tried again until they let go. Meanwhile the waiting temporary file is hidden; the result is not.
TEST_F(WinFiles, ATargetHeldForAMomentIsReplacedOnceReleased) {
    const fs::path file = root_ / u8"نسخة تلقائية.kovrel";
    write(file, "old");
    // Share mode 0 keeps everyone else from opening the file until the handle is closed.
    const HANDLE held = ::CreateFileW(file.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);

    // Filled by the holder thread and read only after join(), so it needs no lock.
    std::vector<DWORD> waiting_attributes;
    std::thread holder([&] {
        ::Sleep(400);
        // Looks while the handle is still open: the replacement cannot have finished, so its
        // temporary file should still be in the folder.
        for (const auto& entry : fs::directory_iterator(root_)) {
            if (utf8(entry.path().filename()).starts_with(".kovrel-write-"))
                waiting_attributes.push_back(::GetFileAttributesW(entry.path().c_str()));
        }
        ::CloseHandle(held);
    });
    const auto started = std::chrono::steady_clock::now();
    const Status status = replace_file_contents(file, "new");
    const auto took = std::chrono::steady_clock::now() - started;
    // Joined before the first ASSERT, because returning from the test with a joinable thread would
    // terminate the program.
    holder.join();

    ASSERT_TRUE(status.ok()) << status.error();
    EXPECT_EQ(read(file), "new");
    EXPECT_EQ(::GetFileAttributesW(file.c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u);
    EXPECT_EQ(listing(root_), std::vector<std::string>{"نسخة تلقائية.kovrel"});
    // Exactly one entry shows that the retries leave no more than one temporary file waiting.
    ASSERT_EQ(waiting_attributes.size(), 1u);
    EXPECT_NE(waiting_attributes[0] & FILE_ATTRIBUTE_HIDDEN, 0u);
    EXPECT_GE(took, std::chrono::milliseconds(400));
}

// The bytes to write end in memory that cannot be read: the write fails half-way through.
TEST_F(WinFiles, AWriteFailingHalfWayKeepsTheOldFileAndNoTemporary) {
    const fs::path file = root_ / u8"نسخة.kovrel";
    write(file, "the previous backup");

    SYSTEM_INFO system{};
    ::GetSystemInfo(&system);
    // Protection works on whole pages. With 4096-byte pages, 8192 bytes are passed to the write
    // and only the first 4096 can be read.
    const std::size_t page = system.dwPageSize;
    auto* memory = static_cast<char*>(
        ::VirtualAlloc(nullptr, 2 * page, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    ASSERT_NE(memory, nullptr);
    // Both pages are filled before the second is closed off; afterwards touching it here would
    // crash the test.
    std::fill(memory, memory + 2 * page, 'n');
    DWORD previous = 0;
    ASSERT_TRUE(::VirtualProtect(memory + page, page, PAGE_NOACCESS, &previous));

    // The view only borrows the memory, so the pages are released after the call has returned.
    const Status status = replace_file_contents(file, std::string_view(memory, 2 * page));
    ::VirtualFree(memory, 0, MEM_RELEASE);

    // Windows says ERROR_NOACCESS, wine ERROR_INVALID_USER_BUFFER.
    ASSERT_FALSE(status.ok());
    EXPECT_TRUE(status.error() == os_error_text(ERROR_NOACCESS) ||
                status.error() == os_error_text(ERROR_INVALID_USER_BUFFER))
        << status.error();
    // The old content is intact because the failing write went to another file than the target.
    EXPECT_EQ(read(file), "the previous backup");
    EXPECT_EQ(listing(root_), std::vector<std::string>{"نسخة.kovrel"});
}

TEST_F(WinFiles, AppendingAddsToTheEndAndCreatesTheFile) {
    const fs::path log = root_ / u8"سجل.jsonl";
    ASSERT_TRUE(append_to_file(log, "أ\n").ok());
    ASSERT_TRUE(append_to_file(log, "ب\n").ok());
    EXPECT_EQ(read(log), "أ\nب\n");
    // Appending creates a missing file but not a missing folder, unlike write_text_file above.
    const Status missing_folder = append_to_file(root_ / "missing" / "x.log", "x");
    ASSERT_FALSE(missing_folder.ok());
    EXPECT_EQ(missing_folder.error(), os_error_text(ERROR_PATH_NOT_FOUND));
}

TEST(WinErrorText, TheSystemsDescriptionOnOneLineThenTheNumber) {
    for (const int code : {ERROR_ACCESS_DENIED, ERROR_PATH_NOT_FOUND, ERROR_SHARING_VIOLATION}) {
        const std::string text = os_error_text(code);
        const std::string number = " (os error " + std::to_string(code) + ")";
        // For code 5 the suffix " (os error 5)" has 13 characters, so the text needs at least 15:
        // a bare number with no description in front fails.
        ASSERT_GT(text.size(), number.size() + 1) << text;
        EXPECT_TRUE(text.ends_with(number)) << text;
        // Windows usually ends its message texts with a line break, which has to be gone before
        // the number is added.
        EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << text;
    }
}

}  // namespace
}  // namespace kovrel
