#include "dialog_script.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "test_folder.hpp"
#include "value.hpp"

namespace kovrel {
namespace {

namespace fs = std::filesystem;

// Absolute paths as each system writes them; the other system's form is not absolute here.
#ifdef _WIN32
constexpr const char* kSaveLine = "save C:\\out dir\\نقاط 4م1.xlsx";
constexpr const char* kSavePath = "C:\\out dir\\نقاط 4م1.xlsx";
constexpr const char* kPrintLine = "print  D:/طباعة/4م1.pdf \n";
constexpr const char* kPrintPath = "D:/طباعة/4م1.pdf";
constexpr const char* kOtherSystemsPath = "save /tmp/x.xlsx";
#else
constexpr const char* kSaveLine = "save /tmp/out dir/نقاط 4م1.xlsx";
constexpr const char* kSavePath = "/tmp/out dir/نقاط 4م1.xlsx";
constexpr const char* kPrintLine = "print  /tmp/طباعة 4م1.pdf \n";
constexpr const char* kPrintPath = "/tmp/طباعة 4م1.pdf";
constexpr const char* kOtherSystemsPath = "save C:\\x.xlsx";
#endif

TEST(DialogAnswerLine, ReadsTheFourAnswersAndNothingElse) {
    const auto ok = parse_dialog_answer("ok");
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->action, DialogAnswer::Action::ok);
    const auto cancel = parse_dialog_answer("  cancel\r");
    ASSERT_TRUE(cancel);
    EXPECT_EQ(cancel->action, DialogAnswer::Action::cancel);
    const auto save = parse_dialog_answer(kSaveLine);
    ASSERT_TRUE(save);
    EXPECT_EQ(save->action, DialogAnswer::Action::save);
    EXPECT_EQ(save->path, kSavePath);
    const auto print = parse_dialog_answer(kPrintLine);
    ASSERT_TRUE(print);
    EXPECT_EQ(print->action, DialogAnswer::Action::print);
    EXPECT_EQ(print->path, kPrintPath);

    for (const char* bad : {"", "OK", "yes", "save", "save relative.xlsx", "saved /x", "ok please",
                            "print", "print out.pdf", "printer /tmp/x.pdf", "PRINT /tmp/x.pdf",
                            "save C:relative.xlsx", kOtherSystemsPath}) {
        EXPECT_FALSE(parse_dialog_answer(bad)) << bad;
    }
}

TEST(DialogScriptFile, TakesEachLineOnceAndSeesLinesAppendedLater) {
    const test::TestFolder folder;
    const fs::path file = folder / u8"حوار.txt";
    DialogScript script(file);
    EXPECT_FALSE(script.take_next_line()) << "no file yet";

    std::ofstream(file) << "ok\n\ncancel\n";
    EXPECT_EQ(script.take_next_line(), "ok");
    EXPECT_EQ(script.take_next_line(), "cancel");
    EXPECT_FALSE(script.take_next_line());

    std::ofstream(file, std::ios::app) << "save /tmp/a.xlsx";  // no final line break yet
    EXPECT_EQ(script.take_next_line(), "save /tmp/a.xlsx");
    EXPECT_FALSE(script.take_next_line());
    EXPECT_EQ(script.lines_used(), 3u);
}

TEST(DialogLog, AppendsOneJsonLinePerRecord) {
    const test::TestFolder folder;
    const fs::path file = folder / u8"سجل.jsonl";
    append_log_line(file, to_json(Value::Object{
                              {"type", "message"}, {"message", "سطر\n\"2\""}, {"answer", true}}));
    append_log_line(file, to_json(Value::Object{{"type", "save"}, {"answer", nullptr}}));
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(),
              "{\"type\":\"message\",\"message\":\"سطر\\n\\\"2\\\"\",\"answer\":true}\n"
              "{\"type\":\"save\",\"answer\":null}\n");
}

}  // namespace
}  // namespace kovrel
