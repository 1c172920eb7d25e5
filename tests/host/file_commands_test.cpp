#include "files/file_commands.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "command_table.hpp"

namespace kovrel {
namespace {

namespace fs = std::filesystem;

class FileCommands : public testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "kovrel-test-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
    }
    void TearDown() override {
        std::error_code ignored;
        fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(root_, ignored);
    }

    static std::string read(const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    }
    static void write(const fs::path& file, const std::string& bytes) {
        std::ofstream(file, std::ios::binary) << bytes;
    }
    // Everything in `folder` (names only), to show that nothing was created or left behind.
    static std::vector<std::string> listing(const fs::path& folder) {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path root_;
};

TEST_F(FileCommands, TextCreatesMissingFoldersAndWritesExactUtf8) {
    // Arabic folder and file names, Arabic text, CR LF and a NUL kept as they are, no byte-order
    // mark.
    const fs::path file = root_ / "نسخ" / "احتياطية" / "دفتر.kovrel";
    std::string contents = "{\"القسم\": \"4م1\"}\r\nligne\n";
    contents += '\0';
    contents += "fin";
    ASSERT_TRUE(write_text_file(file.string(), contents).ok());
    EXPECT_EQ(read(file), contents);
}

TEST_F(FileCommands, BothCommandsReplaceALongerFileWithExactlyTheNewBytes) {
    const fs::path text_file = root_ / "a.txt";
    const fs::path binary_file = root_ / "b.bin";
    write(text_file, std::string(5000, 'x'));
    write(binary_file, std::string(5000, 'x'));

    ASSERT_TRUE(write_text_file(text_file.string(), "court").ok());
    ASSERT_TRUE(write_base64_file(binary_file.string(), "AP8A").ok());

    EXPECT_EQ(read(text_file), "court");
    EXPECT_EQ(read(binary_file), std::string("\x00\xff\x00", 3));
    EXPECT_EQ(listing(root_), (std::vector<std::string>{"a.txt", "b.bin"}));
}

TEST_F(FileCommands, EmptyContentsGiveEmptyFiles) {
    write(root_ / "old.txt", "something");
    ASSERT_TRUE(write_text_file((root_ / "old.txt").string(), "").ok());
    ASSERT_TRUE(write_base64_file((root_ / "new.bin").string(), "").ok());
    EXPECT_EQ(fs::file_size(root_ / "old.txt"), 0u);
    ASSERT_TRUE(fs::exists(root_ / "new.bin"));
    EXPECT_EQ(fs::file_size(root_ / "new.bin"), 0u);
}

TEST_F(FileCommands, Base64DoesNotCreateMissingFolders) {
    const Status status = write_base64_file((root_ / "missing" / "x.xlsx").string(), "QUJD");
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error(), "No such file or directory (os error 2)");
    EXPECT_TRUE(listing(root_).empty());
}

TEST_F(FileCommands, InvalidBase64TouchesNothing) {
    write(root_ / "keep.bin", "old bytes");
    for (const char* bad : {"QQ", "QUJD\n", "-_8=", "QR=="}) {
        EXPECT_FALSE(write_base64_file((root_ / "keep.bin").string(), bad).ok()) << bad;
        EXPECT_FALSE(write_base64_file((root_ / "new.bin").string(), bad).ok()) << bad;
    }
    EXPECT_EQ(read(root_ / "keep.bin"), "old bytes");
    EXPECT_EQ(listing(root_), std::vector<std::string>{"keep.bin"});
    EXPECT_EQ(write_base64_file((root_ / "new.bin").string(), "QQ").error(), "Invalid padding");
}

TEST_F(FileCommands, APathThroughARegularFileFailsWithNotADirectory) {
    write(root_ / "plain", "I am a file");
    const std::string path = (root_ / "plain" / "sub" / "x.txt").string();
    const Status text = write_text_file(path, "x");
    const Status binary = write_base64_file((root_ / "plain" / "x.bin").string(), "QUJD");
    ASSERT_FALSE(text.ok());
    ASSERT_FALSE(binary.ok());
    EXPECT_EQ(text.error(), "Not a directory (os error 20)");
    EXPECT_EQ(binary.error(), "Not a directory (os error 20)");
    EXPECT_EQ(read(root_ / "plain"), "I am a file");
}

TEST_F(FileCommands, AFolderAtTheTargetStaysAndNoTemporaryFileRemains) {
    fs::create_directory(root_ / "folder");
    write(root_ / "folder" / "inside.txt", "kept");
    for (const Status& status : {write_text_file((root_ / "folder").string(), "x"),
                                 write_base64_file((root_ / "folder").string(), "QUJD")}) {
        ASSERT_FALSE(status.ok());
        EXPECT_EQ(status.error(), "Is a directory (os error 21)");
    }
    EXPECT_EQ(listing(root_), std::vector<std::string>{"folder"});
    EXPECT_EQ(read(root_ / "folder" / "inside.txt"), "kept");
}

// A write that fails half-way (the file-size limit binds root too) leaves the old file intact.
TEST_F(FileCommands, AWriteFailingHalfWayKeepsTheOldFile) {
    const fs::path file = root_ / "backup.kovrel";
    write(file, "the previous backup");

    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto previous_handler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limited = saved;
    limited.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    const Status text = write_text_file(file.string(), std::string(10000, 'n'));
    const Status binary = write_base64_file(file.string(), std::string(8000, 'A'));
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous_handler);

    ASSERT_FALSE(text.ok());
    ASSERT_FALSE(binary.ok());
    EXPECT_EQ(text.error(), "File too large (os error 27)");
    EXPECT_EQ(binary.error(), "File too large (os error 27)");
    EXPECT_EQ(read(file), "the previous backup");
    EXPECT_EQ(listing(root_), std::vector<std::string>{"backup.kovrel"});
}

TEST_F(FileCommands, AReplacedFileKeepsItsPermissionsAndLinksAreFollowed) {
    const fs::path file = root_ / "notes.xlsx";
    write(file, "old");
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    fs::create_symlink("notes.xlsx", root_ / "link.xlsx");

    ASSERT_TRUE(write_base64_file((root_ / "link.xlsx").string(), "bmV3").ok());

    EXPECT_TRUE(fs::is_symlink(root_ / "link.xlsx"));
    EXPECT_EQ(read(file), "new");
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST_F(FileCommands, ANewFileGetsTheUsualPermissions) {
    const mode_t mask = ::umask(022);
    ASSERT_TRUE(write_text_file((root_ / "new.txt").string(), "x").ok());
    ::umask(mask);
    struct stat info {};
    ASSERT_EQ(::stat((root_ / "new.txt").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644u);
}

// The bridge's command table: exactly two commands, each argument checked before anything runs.
TEST_F(FileCommands, TheCommandTableRunsBothCommandsAndRepliesNull) {
    const CommandTable commands;
    const std::string text_path = (root_ / "sub" / "t.txt").string();
    const std::string binary_path = (root_ / "b.bin").string();

    const Result<Value> text = commands.invoke(
        "write_text_file", Value::Object{{"path", text_path}, {"contents", "مرحبا"}});
    const Result<Value> binary = commands.invoke(
        "write_base64_file", Value::Object{{"path", binary_path}, {"dataBase64", "QUJD"}});

    ASSERT_TRUE(text.ok()) << text.error();
    ASSERT_TRUE(binary.ok()) << binary.error();
    EXPECT_TRUE(text->is_null());
    EXPECT_TRUE(binary->is_null());
    EXPECT_EQ(read(text_path), "مرحبا");
    EXPECT_EQ(read(binary_path), "ABC");
}

struct RefusedCall {
    const char* name;
    const char* command;
    Value args;
    const char* error;
};

std::ostream& operator<<(std::ostream& out, const RefusedCall& c) {
    return out << c.name;
}

class RefusedCommand : public testing::TestWithParam<RefusedCall> {};

TEST_P(RefusedCommand, NamesTheFaultAndRunsNothing) {
    std::string pattern = (fs::temp_directory_path() / "kovrel-refused-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const fs::path folder = pattern;
    const fs::path target = folder / "target";

    // Point every path argument at `target` so that running the command would create it.
    Value::Object members;
    if (const Value::Object* given = GetParam().args.as_object()) {
        for (const auto& [key, value] : *given) {
            const std::string* text = value.as_string();
            members.emplace_back(
                key, text != nullptr && *text == "@target" ? Value(target.string()) : value);
        }
    }
    const Value args = GetParam().args.as_object() != nullptr ? Value(members) : GetParam().args;

    const Result<Value> result = CommandTable().invoke(GetParam().command, args);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), GetParam().error);
    EXPECT_FALSE(fs::exists(target));
    fs::remove_all(folder);
}

INSTANTIATE_TEST_SUITE_P(
    Calls, RefusedCommand,
    testing::Values(
        RefusedCall{"unknown_command", "delete_file", Value::Object{{"path", "@target"}},
                    "unknown command `delete_file`"},
        RefusedCall{"command_names_are_exact", "Write_Text_File",
                    Value::Object{{"path", "@target"}, {"contents", "x"}},
                    "unknown command `Write_Text_File`"},
        RefusedCall{"missing_contents", "write_text_file", Value::Object{{"path", "@target"}},
                    "missing argument `contents` for command `write_text_file`"},
        RefusedCall{"missing_path", "write_base64_file", Value::Object{{"dataBase64", "QUJD"}},
                    "missing argument `path` for command `write_base64_file`"},
        RefusedCall{"number_path", "write_text_file", Value::Object{{"path", 5}, {"contents", "x"}},
                    "invalid argument `path` for command `write_text_file`: expected a string, "
                    "got a number"},
        RefusedCall{"null_contents", "write_text_file",
                    Value::Object{{"path", "@target"}, {"contents", nullptr}},
                    "invalid argument `contents` for command `write_text_file`: expected a "
                    "string, got null"},
        RefusedCall{"array_data", "write_base64_file",
                    Value::Object{{"path", "@target"}, {"dataBase64", Value::Array{"QUJD"}}},
                    "invalid argument `dataBase64` for command `write_base64_file`: expected a "
                    "string, got an array"},
        RefusedCall{"camel_case_name_only", "write_base64_file",
                    Value::Object{{"path", "@target"}, {"data_base64", "QUJD"}},
                    "missing argument `dataBase64` for command `write_base64_file`"},
        RefusedCall{"arguments_not_an_object", "write_text_file", Value("path"),
                    "invalid arguments for command `write_text_file`: expected an object, got a "
                    "string"},
        RefusedCall{"no_arguments", "write_base64_file", Value(),
                    "invalid arguments for command `write_base64_file`: expected an object, got "
                    "null"}),
    [](const testing::TestParamInfo<RefusedCall>& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace kovrel
