/*
 * Tests the two commands that write files for the page, write_text_file and write_base64_file,
 * first called directly and then by name through CommandTable. The direct tests work in a
 * temporary folder and compare exact bytes, error texts and folder listings, so a stray file shows
 * up as well as a wrong one. The commands differ in one rule: the text command creates missing
 * folders and the Base64 command does not. The table tests at the end check that bad names and
 * arguments are refused before anything is written.
 */
#include "files/file_commands.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "command_table.hpp"
#include "platform/files.hpp"
#include "test_folder.hpp"

namespace kovrel {
namespace {

namespace fs = std::filesystem;
using test::utf8;

// The system's error texts the commands pass on, as each system words them.
#ifdef _WIN32
const std::string kNoSuchFolder = os_error_text(3);   // ERROR_PATH_NOT_FOUND
const std::string kFileInTheWay = os_error_text(267);  // ERROR_DIRECTORY: no folder made there
const std::string kFileInThePath = os_error_text(3);  // ERROR_PATH_NOT_FOUND: no file made there
const std::string kFolderInTheWay = os_error_text(5);  // ERROR_ACCESS_DENIED, as for opening one
#else
const std::string kNoSuchFolder = "No such file or directory (os error 2)";
const std::string kFileInTheWay = "Not a directory (os error 20)";
// Copies the constant above, so it must stay below it: strings like these are initialized in the
// order they stand in the file.
const std::string kFileInThePath = kFileInTheWay;
const std::string kFolderInTheWay = "Is a directory (os error 21)";
#endif

// Gives each test its own folder, with helpers that go around the commands under test, so a fault
// in a command can't hide itself.
class FileCommands : public testing::Test {
  protected:

    // Binary mode, so that line endings and NUL bytes are compared as they are on disk. A file
    // that can't be opened reads as empty; tests that expect an empty file check its size instead.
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
            names.push_back(utf8(entry.path().filename()));
        }
        // A directory iterator gives no fixed order, so the names are sorted before they are
        // compared.
        std::sort(names.begin(), names.end());
        return names;
    }

    // Must be declared before root_, which refers to the path inside it; members are initialized
    // in the order of their declaration.
    test::TestFolder folder_;
    const fs::path& root_ = folder_.path();
};

TEST_F(FileCommands, TextCreatesMissingFoldersAndWritesExactUtf8) {
    // Arabic folder and file names, Arabic text, CR LF and a NUL kept as they are, no byte-order
    // mark.
    const fs::path file = root_ / u8"نسخ" / u8"احتياطية" / u8"دفتر.kovrel";
    std::string contents = "{\"القسم\": \"4م1\"}\r\nligne\n";
    // Appended by itself, because a NUL inside the literal would cut the string short there. The
    // text after it shows that the writer goes by length and doesn't stop at the NUL.
    contents += '\0';
    contents += "fin";
    ASSERT_TRUE(write_text_file(utf8(file), contents).ok());
    EXPECT_EQ(read(file), contents);
    EXPECT_EQ(listing(root_ / u8"نسخ" / u8"احتياطية"), std::vector<std::string>{"دفتر.kovrel"});
}

TEST_F(FileCommands, BothCommandsReplaceALongerFileWithExactlyTheNewBytes) {
    const fs::path text_file = root_ / "a.txt";
    const fs::path binary_file = root_ / "b.bin";
    // Much longer than the new contents of 5 and 3 bytes, so a write that failed to shorten the
    // file would leave x's behind.
    write(text_file, std::string(5000, 'x'));
    write(binary_file, std::string(5000, 'x'));

    ASSERT_TRUE(write_text_file(utf8(text_file), "court").ok());
    ASSERT_TRUE(write_base64_file(utf8(binary_file), "AP8A").ok());

    EXPECT_EQ(read(text_file), "court");
    EXPECT_EQ(read(binary_file), std::string("\x00\xff\x00", 3));
    // The listing also shows that no temporary file is left next to the two targets.
    EXPECT_EQ(listing(root_), (std::vector<std::string>{"a.txt", "b.bin"}));
}

// Empty input is valid for both commands and is not treated as missing: the old file is cut to
// nothing and the new one is created.
TEST_F(FileCommands, EmptyContentsGiveEmptyFiles) {
    write(root_ / "old.txt", "something");
    ASSERT_TRUE(write_text_file(utf8(root_ / "old.txt"), "").ok());
    ASSERT_TRUE(write_base64_file(utf8(root_ / "new.bin"), "").ok());
    EXPECT_EQ(fs::file_size(root_ / "old.txt"), 0u);
    ASSERT_TRUE(fs::exists(root_ / "new.bin"));
    EXPECT_EQ(fs::file_size(root_ / "new.bin"), 0u);
}

TEST_F(FileCommands, Base64DoesNotCreateMissingFolders) {
    const Status status = write_base64_file(utf8(root_ / "missing" / "x.xlsx"), "QUJD");
    ASSERT_FALSE(status.ok());
    // Passed on as the system words it. The empty listing then shows that the folder "missing" was
    // not made on the way.
    EXPECT_EQ(status.error(), kNoSuchFolder);
    EXPECT_TRUE(listing(root_).empty());
}

TEST_F(FileCommands, InvalidBase64TouchesNothing) {
    write(root_ / "keep.bin", "old bytes");
    // One input for each kind of fault: missing padding, a line break, the URL alphabet, and
    // unused bits that are not zero. Decoding has to finish before the target is opened, or the
    // old file would be lost to bad input.
    for (const char* bad : {"QQ", "QUJD\n", "-_8=", "QR=="}) {
        EXPECT_FALSE(write_base64_file(utf8(root_ / "keep.bin"), bad).ok()) << bad;
        EXPECT_FALSE(write_base64_file(utf8(root_ / "new.bin"), bad).ok()) << bad;
    }
    EXPECT_EQ(read(root_ / "keep.bin"), "old bytes");
    EXPECT_EQ(listing(root_), std::vector<std::string>{"keep.bin"});
    // The decoder's own error text reaches the caller unchanged.
    EXPECT_EQ(write_base64_file(utf8(root_ / "new.bin"), "QQ").error(), "Invalid padding");
}

// The two commands fail at different points: the text command while making the folder "sub" below
// a file, the Base64 command while creating the file itself. Windows words these differently,
// hence the two constants; elsewhere they are the same text.
TEST_F(FileCommands, APathThroughARegularFileFailsWithNotADirectory) {
    write(root_ / "plain", "I am a file");
    const std::string path = utf8(root_ / "plain" / "sub" / "x.txt");
    const Status text = write_text_file(path, "x");
    const Status binary = write_base64_file(utf8(root_ / "plain" / "x.bin"), "QUJD");
    ASSERT_FALSE(text.ok());
    ASSERT_FALSE(binary.ok());
    EXPECT_EQ(text.error(), kFileInTheWay);
    EXPECT_EQ(binary.error(), kFileInThePath);
    EXPECT_EQ(read(root_ / "plain"), "I am a file");
}

TEST_F(FileCommands, AFolderAtTheTargetStaysAndNoTemporaryFileRemains) {
    fs::create_directory(root_ / "folder");
    write(root_ / "folder" / "inside.txt", "kept");
    // Both commands run before the loop body starts, because the list is built first. The listing
    // after the loop therefore covers what either of them might have left.
    for (const Status& status : {write_text_file(utf8(root_ / "folder"), "x"),
                                 write_base64_file(utf8(root_ / "folder"), "QUJD")}) {
        ASSERT_FALSE(status.ok());
        EXPECT_EQ(status.error(), kFolderInTheWay);
    }
    EXPECT_EQ(listing(root_), std::vector<std::string>{"folder"});
    EXPECT_EQ(read(root_ / "folder" / "inside.txt"), "kept");
}

// The bridge's command table: exactly two commands, each argument checked before anything runs.
TEST_F(FileCommands, TheCommandTableRunsBothCommandsAndRepliesNull) {
    const CommandTable commands;
    // The folder "sub" does not exist yet, so the text command has to create it here too.
    const std::string text_path = utf8(root_ / "sub" / "t.txt");
    const std::string binary_path = utf8(root_ / "b.bin");

    const Result<Value> text = commands.invoke(
        "write_text_file", Value::Object{{"path", text_path}, {"contents", "مرحبا"}});
    const Result<Value> binary = commands.invoke(
        "write_base64_file", Value::Object{{"path", binary_path}, {"dataBase64", "QUJD"}});

    ASSERT_TRUE(text.ok()) << text.error();
    ASSERT_TRUE(binary.ok()) << binary.error();
    // A successful write has nothing to report, so the caller gets null and not, say, true or the
    // path.
    EXPECT_TRUE(text->is_null());
    EXPECT_TRUE(binary->is_null());
    EXPECT_EQ(read(text_path), "مرحبا");
    EXPECT_EQ(read(binary_path), "ABC");
}

// One call that must be refused, with the exact error text. In args the string "@target" marks
// where the test puts a real path, since these rows are built before the test's folder exists.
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

// Checks the refusal and its lack of side effects together. Because the path points into an
// existing folder, a command that ran despite the bad arguments could really create the file, and
// the last check would see it.
TEST_P(RefusedCommand, NamesTheFaultAndRunsNothing) {
    const test::TestFolder folder("kovrel-refused");
    const fs::path target = folder / "target";

    // Point every path argument at `target` so that running the command would create it.
    Value::Object members;
    // as_object() gives null for arguments that are not an object; those rows skip the
    // replacement.
    if (const Value::Object* given = GetParam().args.as_object()) {
        for (const auto& [key, value] : *given) {
            // Null when the value isn't a string, such as the number 5 or an array; those are
            // copied as they are, since their wrong type is what the row tests.
            const std::string* text = value.as_string();
            members.emplace_back(
                key, text != nullptr && *text == "@target" ? Value(utf8(target)) : value);
        }
    }
    // Arguments that are not an object go through untouched. Passing the empty members instead
    // would turn the expected "expected an object" error into one about a missing argument.
    const Value args = GetParam().args.as_object() != nullptr ? Value(members) : GetParam().args;

    const Result<Value> result = CommandTable().invoke(GetParam().command, args);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), GetParam().error);
    EXPECT_FALSE(fs::exists(target));
}

// The rows go from the outside in: the command's name, then the arguments as a whole, then each
// argument's presence and type. Names must match exactly, so "data_base64" counts as a missing
// `dataBase64`. A null value is present but of the wrong type: `contents` set to null gives
// "expected a string, got null", not "missing argument".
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
