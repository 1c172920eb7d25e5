#include "files/app_data_files.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "base64.hpp"
#include "command_table.hpp"
#include "test_folder.hpp"

namespace kovrel {
namespace {

namespace fs = std::filesystem;

class AppDataFiles : public testing::Test {
  protected:
    void SetUp() override { dir_ = test::utf8(folder_ / "data" / "dz.kovrel.Kovrel"); }
    std::string read(std::string_view name) const {
        std::ifstream in(test::from_utf8(dir_) / test::from_utf8(name), std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    }
    Value args(std::initializer_list<std::pair<const char*, Value>> members) const {
        Value::Object object;
        for (const auto& [key, value] : members)
            object.emplace_back(key, value);
        return Value(std::move(object));
    }

    test::TestFolder folder_{"kovrel-data"};
    std::string dir_;
};

TEST_F(AppDataFiles, WritesIntoTheFolderAndKeepsThePreviousFileWhenAsked) {
    const CommandTable commands(dir_, {});
    ASSERT_TRUE(commands.invoke("write_app_data_file", args({{"name", "a.kovrel"}, {"contents", "one"}})));
    EXPECT_EQ(read("a.kovrel"), "one");
    ASSERT_TRUE(commands.invoke("write_app_data_file",
                                args({{"name", "a.kovrel"}, {"contents", "two"}, {"keepPreviousAs", "b.kovrel"}})));
    EXPECT_EQ(read("a.kovrel"), "two");
    EXPECT_EQ(read("b.kovrel"), "one");
    ASSERT_TRUE(commands.invoke("write_app_data_file", args({{"name", "a.kovrel"}, {"contents", "three"}})));
    EXPECT_EQ(read("a.kovrel"), "three");
    EXPECT_EQ(read("b.kovrel"), "one") << "without keepPreviousAs the kept file stays as it was";

    const auto head = commands.invoke("read_app_data_file_head", args({{"name", "b.kovrel"}, {"maxBytes", 2}}));
    ASSERT_TRUE(head) << head.error();
    EXPECT_EQ(*head->as_string(), "b24=");  // "on"
    ASSERT_TRUE(commands.invoke("write_app_data_file",
                                args({{"name", "a.kovrel"}, {"contents", "four"}, {"keepPreviousAs", "b.kovrel"}})));
    EXPECT_EQ(read("a.kovrel"), "four");
    EXPECT_EQ(read("b.kovrel"), "three") << "the kept file is replaced by the next one";
    const auto missing = commands.invoke("read_app_data_file_head", args({{"name", "none"}, {"maxBytes", 10}}));
    ASSERT_TRUE(missing) << missing.error();
    EXPECT_TRUE(missing->is_null());
}

TEST_F(AppDataFiles, ATextInPartsIsWrittenWholeAtItsLastPart) {
    const CommandTable commands(dir_, {});
    ASSERT_TRUE(commands.invoke("write_app_data_file", args({{"name", "a"}, {"contents", "old"}})));
    ASSERT_TRUE(commands.invoke("write_app_data_file", args({{"name", "a"}, {"contents", "on"}, {"part", "first"}})));
    ASSERT_TRUE(commands.invoke("write_app_data_file", args({{"name", "a"}, {"contents", "e-t"}, {"part", "more"}})));
    EXPECT_EQ(read("a"), "old") << "nothing is written before the last part";
    ASSERT_TRUE(commands.invoke("write_app_data_file",
                                args({{"name", "a"}, {"contents", "wo"}, {"part", "last"}, {"keepPreviousAs", "b"}})));
    EXPECT_EQ(read("a"), "one-two");
    EXPECT_EQ(read("b"), "old");
    EXPECT_FALSE(commands.invoke("write_app_data_file", args({{"name", "a"}, {"contents", "x"}, {"part", "last"}})))
        << "a last part without a first one";
    EXPECT_FALSE(commands.invoke("write_app_data_file", args({{"name", "a"}, {"contents", "x"}, {"part", "middle"}})));
    EXPECT_EQ(read("a"), "one-two");
}

TEST_F(AppDataFiles, RefusesAnythingButABareNameAndTouchesNothing) {
    const CommandTable commands(dir_, {});
    // Besides separators: a drive ("C:x" leaves the folder on Windows), a stream ("x:y"), and
    // Windows' device names, which name no file in any folder.
    for (const char* name : {"", ".", "..", "../x", "x/y", "a\\b", "/etc/passwd", "C:x", "x:y",
                             "nul", "CON", "com1.kovrel", "Lpt9", "aux.txt"}) {
        EXPECT_FALSE(commands.invoke("write_app_data_file", args({{"name", name}, {"contents", "x"}}))) << name;
        EXPECT_FALSE(commands.invoke("write_app_data_file",
                                     args({{"name", "ok"}, {"contents", "x"}, {"keepPreviousAs", name}})))
            << name;
        EXPECT_FALSE(commands.invoke("read_app_data_file_head", args({{"name", name}, {"maxBytes", 10}}))) << name;
    }
    EXPECT_FALSE(fs::exists(test::from_utf8(dir_) / "ok"));
    EXPECT_FALSE(commands.invoke("read_app_data_file_head", args({{"name", "a"}, {"maxBytes", 70000}})));
    EXPECT_FALSE(CommandTable().invoke("write_app_data_file", args({{"name", "a"}, {"contents", "x"}})));
}

TEST(AutoBackupTimers, TestSettingOrTheNormalDelays) {
    const struct {
        const char* setting;
        long long first;
        long long every;
    } cases[] = {
        {"", 60'000, 1'200'000},      {"3000,5000", 3000, 5000},  {"3000", 60'000, 1'200'000},
        {"50,5000", 60'000, 1'200'000}, {"3000,x", 60'000, 1'200'000}, {"3000,5000,1", 60'000, 1'200'000},
    };
    for (const auto& c : cases) {
        const AutoBackupTimers timers = parse_auto_backup_timers(c.setting);
        EXPECT_EQ(timers.first_ms, c.first) << c.setting;
        EXPECT_EQ(timers.every_ms, c.every) << c.setting;
    }
    const auto reply = CommandTable("", {1000, 2000}).invoke("auto_backup_timers", Value(Value::Object{}));
    ASSERT_TRUE(reply);
    EXPECT_EQ(*reply->member("firstMs")->as_number(), 1000);
    EXPECT_EQ(*reply->member("everyMs")->as_number(), 2000);
}

TEST(EncodeBase64, PaddingCases) {
    EXPECT_EQ(encode_base64(""), "");
    EXPECT_EQ(encode_base64("f"), "Zg==");
    EXPECT_EQ(encode_base64("fo"), "Zm8=");
    EXPECT_EQ(encode_base64("foo"), "Zm9v");
    EXPECT_EQ(encode_base64(std::string("\xff\x00\xfe", 3)), "/wD+");
}

}  // namespace
}  // namespace kovrel
