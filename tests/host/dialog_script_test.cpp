#include "dialog_script.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "value.hpp"

namespace kovrel {
namespace {

namespace fs = std::filesystem;

TEST(DialogAnswerLine, ReadsTheFourAnswersAndNothingElse) {
    const auto ok = parse_dialog_answer("ok");
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->action, DialogAnswer::Action::ok);
    const auto cancel = parse_dialog_answer("  cancel\r");
    ASSERT_TRUE(cancel);
    EXPECT_EQ(cancel->action, DialogAnswer::Action::cancel);
    const auto save = parse_dialog_answer("save /tmp/out dir/نقاط 4م1.xlsx");
    ASSERT_TRUE(save);
    EXPECT_EQ(save->action, DialogAnswer::Action::save);
    EXPECT_EQ(save->path, "/tmp/out dir/نقاط 4م1.xlsx");
    const auto print = parse_dialog_answer("print  /tmp/طباعة 4م1.pdf \n");
    ASSERT_TRUE(print);
    EXPECT_EQ(print->action, DialogAnswer::Action::print);
    EXPECT_EQ(print->path, "/tmp/طباعة 4م1.pdf");

    for (const char* bad : {"", "OK", "yes", "save", "save relative.xlsx", "saved /x", "ok please",
                            "print", "print out.pdf", "printer /tmp/x.pdf", "PRINT /tmp/x.pdf"}) {
        EXPECT_FALSE(parse_dialog_answer(bad)) << bad;
    }
}

TEST(DialogScriptFile, TakesEachLineOnceAndSeesLinesAppendedLater) {
    const fs::path file =
        fs::temp_directory_path() / ("kovrel-dialog-script-" + std::to_string(::getpid()));
    fs::remove(file);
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
    fs::remove(file);
}

TEST(DialogLog, AppendsOneJsonLinePerRecord) {
    const fs::path file =
        fs::temp_directory_path() / ("kovrel-dialog-log-" + std::to_string(::getpid()));
    fs::remove(file);
    append_log_line(file, to_json(Value::Object{
                              {"type", "message"}, {"message", "سطر\n\"2\""}, {"answer", true}}));
    append_log_line(file, to_json(Value::Object{{"type", "save"}, {"answer", nullptr}}));
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(),
              "{\"type\":\"message\",\"message\":\"سطر\\n\\\"2\\\"\",\"answer\":true}\n"
              "{\"type\":\"save\",\"answer\":null}\n");
    fs::remove(file);
}

}  // namespace
}  // namespace kovrel
