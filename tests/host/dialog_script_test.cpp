/*
 * Tests how dialogs can be answered from a text file instead of by a user. parse_dialog_answer()
 * reads one line, DialogScript hands out the file's lines one after another, and DialogWait polls
 * for the line that answers one open dialog until its patience runs out. A responder's waits share
 * one position in the file, so the order in which dialogs open decides which line each gets. The
 * log side appends one JSON object per line.
 */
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
// The space and the Arabic letters show that the path is the rest of the line, not just its next
// word.
constexpr const char* kSaveLine = "save /tmp/out dir/نقاط 4م1.xlsx";
constexpr const char* kSavePath = "/tmp/out dir/نقاط 4م1.xlsx";
// Two spaces before the path and a space and line break after it must all be trimmed, while the
// space inside the path stays.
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

    // The words are exact and in lower case, "ok" takes nothing after it, and "save" and "print"
    // need an absolute path. "C:relative.xlsx" names a drive but no root, so it is relative on
    // Windows as well.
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

    // The temporary stream closes at the end of this statement, so the text is in the file before
    // the next line reads it. The blank line is skipped.
    std::ofstream(file) << "ok\n\ncancel\n";
    EXPECT_EQ(script.take_next_line(), "ok");
    EXPECT_EQ(script.take_next_line(), "cancel");
    EXPECT_FALSE(script.take_next_line());

    std::ofstream(file, std::ios::app) << "save /tmp/a.xlsx";  // no final line break yet
    EXPECT_EQ(script.take_next_line(), "save /tmp/a.xlsx");
    EXPECT_FALSE(script.take_next_line());
    // Three, not four: the blank line and the calls that found nothing don't count.
    EXPECT_EQ(script.lines_used(), 3u);
}

TEST(DialogLog, AppendsOneJsonLinePerRecord) {
    const test::TestFolder folder;
    const fs::path file = folder / u8"سجل.jsonl";
    append_log_line(file, to_json(Value::Object{
                              {"type", "message"}, {"message", "سطر\n\"2\""}, {"answer", true}}));
    append_log_line(file, to_json(Value::Object{{"type", "save"}, {"answer", nullptr}}));
    // Binary mode keeps Windows from turning CR LF into LF, which would hide a wrong line ending.
    // The break inside the message must come out escaped, or the record would span two lines.
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(),
              "{\"type\":\"message\",\"message\":\"سطر\\n\\\"2\\\"\",\"answer\":true}\n"
              "{\"type\":\"save\",\"answer\":null}\n");
}

TEST(DialogWait, AnswersOnceCancelsOnAStrayLineAndGivesUpAfterThePatience) {
    const test::TestFolder folder;
    const fs::path file = folder / "answers.txt";
    DialogResponder responder(file, std::nullopt);
    ASSERT_TRUE(responder.scripted());
    // The time is handed to poll(), so the test can step past the patience without sleeping.
    const auto start = DialogWait::Clock::now();

    // A line that comes while the dialog waits answers it, and only it.
    DialogWait first = responder.wait();
    EXPECT_FALSE(first.poll(start)) << "no file yet";
    std::ofstream(file) << "ok\nmaybe\n";
    const auto ok = first.poll(start);
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->action, DialogAnswer::Action::ok);
    EXPECT_FALSE(first.waiting());
    EXPECT_FALSE(first.poll(start)) << "the next line belongs to the next dialog";

    // A line that is not an answer cancels the dialog rather than leaving it open.
    DialogWait second = responder.wait();
    // Gets "maybe", the line the first wait left in the file.
    const auto stray = second.poll(start);
    ASSERT_TRUE(stray);
    EXPECT_EQ(stray->action, DialogAnswer::Action::cancel);

    // Without a line within the patience the wait ends for good, even if a line comes later.
    DialogWait third(nullptr, "left", start);
    EXPECT_FALSE(third.waiting()) << "no script, no answer";
    // A new script starts at the top of the file, so "ok" and "maybe" have to be taken out before
    // the late wait can find nothing.
    DialogScript script(file);
    DialogWait late(&script, "left to the user", start);
    (void)script.take_next_line();
    (void)script.take_next_line();
    // One millisecond short of the patience the wait goes on; at exactly the patience it is over.
    EXPECT_FALSE(late.poll(start + kDialogPatience - std::chrono::milliseconds(1)));
    EXPECT_TRUE(late.waiting());
    EXPECT_FALSE(late.poll(start + kDialogPatience));
    EXPECT_FALSE(late.waiting());
    // The line comes too late: the next poll must give nothing even though an answer is now in the
    // file.
    std::ofstream(file, std::ios::app) << "cancel\n";
    EXPECT_FALSE(late.poll(start + kDialogPatience));
}

}  // namespace
}  // namespace kovrel
