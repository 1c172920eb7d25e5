/*
 * Sends HostApi the messages it serves, as Value objects, and checks both the reply and what
 * reached the platform behind it. Fakes stand in for the dialogs, the printer and the paths: a
 * test sets the answer first, sends the message, then reads what the fake recorded. Replies come
 * through a callback, which the fakes run before returning unless a print is held. The last test
 * works on a CommandTable alone, without HostApi.
 */
#include "host_api.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace kovrel {
namespace {

// Dialogs that record what they were asked to show and answer at once.
class FakeDialogs final : public platform::Dialogs {
  public:
    // Recording comes before answering, so the request is already in the list when the reply
    // callback runs. The answer is given before show_save returns, which HostApiTest::call depends
    // on.
    void show_save(const platform::SaveDialogOptions& options, platform::SaveDone done) override {
        saves.push_back(options);
        done(save_answer);
    }
    void show_message(const platform::MessageDialogOptions& options,
                      platform::MessageDone done) override {
        messages.push_back(options);
        done(message_answer);
    }

    std::vector<platform::SaveDialogOptions> saves;
    std::vector<platform::MessageDialogOptions> messages;
    // Empty stands for a cancelled dialog, which SaveAsAnswersThePathOrNull expects to reach the
    // caller as null.
    std::optional<std::string> save_answer;
    bool message_answer = false;
};

// A printer that records what it was asked to print. It answers at once with `answer`, or, while
// `hold` is set, keeps the answer for the test to give later through `pending`.
class FakePrinter final : public platform::Printer {
  public:
    void print_page(const platform::PrintOptions& options, platform::PrintDone done) override {
        prints.push_back(options);
        if (hold) {
            // The callback is moved out and not run, so print_page returns with the print still
            // under way. It ends only when the test calls `pending`.
            pending = std::move(done);
        } else {
            done(answer);
        }
    }

    std::vector<platform::PrintOptions> prints;
    // Three outcomes fit here: true for printed, false for cancelled, and an Error for a failed
    // print.
    Result<bool> answer = true;
    bool hold = false;
    platform::PrintDone pending;
};

// Fixed paths that touch no disk, so the expected replies are the same on each machine.
class FakePaths final : public platform::Paths {
  public:
    std::string app_data_dir() const override { return "/home/prof/.local/share/dz.kovrel.Kovrel"; }
    std::string webview_data_dir() const override { return "unused"; }
    std::string webview_cache_dir() const override { return "unused"; }
    std::string join(std::string_view dir, std::string_view name) const override {
        // The separator is deliberately not a slash: "/d" and "auto.kovrel" give "/d|auto.kovrel",
        // a result that can only come from this object and not from a join done elsewhere.
        return std::string(dir) + "|" + std::string(name);
    }
};

// Googletest builds a new fixture for each test, so recorded requests, preset answers and a print
// in progress do not carry over from one test to the next.
class HostApiTest : public testing::Test {
  protected:
    // Sends `message` and returns the reply, which must have come.
    Result<Value> call(const Value& message) {
        // The callback writes to this local by reference, so call() suits only requests answered
        // before handle returns. A held print has to go to api_.handle directly, with a reply
        // variable that lives long enough.
        std::optional<Result<Value>> reply;
        api_.handle(message, [&reply](Result<Value> result) { reply.emplace(std::move(result)); });
        EXPECT_TRUE(reply.has_value());
        // A missing reply has already been reported by the expectation above; returning an Error
        // avoids reading an empty optional and lets the test carry on to its own checks.
        return reply ? std::move(*reply) : Result<Value>(Error{"no reply"});
    }

    const CommandTable commands_{};
    FakeDialogs dialogs_;
    FakePrinter printer_;
    FakePaths paths_;
    // Declared last because members are built in order and destroyed in reverse: the table and the
    // fakes exist before HostApi receives them and outlast it.
    HostApi api_{commands_, dialogs_, printer_, paths_};
};

TEST_F(HostApiTest, MessageBoxesTakeTheirDefaultsAndAnswerTheButton) {
    // Set before the call, since the fake answers while the message is still being handled.
    dialogs_.message_answer = true;
    const Result<Value> answer = call(Value::Object{
        {"op", "dialog.message"}, {"options", Value::Object{{"message", "سطر 1\nسطر 2"}}}});
    ASSERT_TRUE(answer.ok()) << answer.error();
    // as_bool gives a pointer that is null when the value is not a boolean, so it is checked
    // before being read.
    ASSERT_NE(answer->as_bool(), nullptr);
    EXPECT_TRUE(*answer->as_bool());
    ASSERT_EQ(dialogs_.messages.size(), 1u);
    EXPECT_EQ(dialogs_.messages[0].message, "سطر 1\nسطر 2");
    EXPECT_EQ(dialogs_.messages[0].title, "Kovrel");
    EXPECT_EQ(dialogs_.messages[0].kind, platform::MessageKind::info);
    EXPECT_EQ(dialogs_.messages[0].buttons, platform::MessageButtons::ok);

    // Declining is an answer and not a failure: the reply is still ok and holds false. This
    // request also names each option, so none of the defaults checked above can hide an ignored
    // one.
    dialogs_.message_answer = false;
    const Result<Value> cancelled =
        call(Value::Object{{"op", "dialog.message"},
                           {"options", Value::Object{{"message", "Supprimer ?"},
                                                     {"title", "تأكيد"},
                                                     {"kind", "warning"},
                                                     {"buttons", "okcancel"}}}});
    ASSERT_TRUE(cancelled.ok());
    EXPECT_FALSE(*cancelled->as_bool());
    EXPECT_EQ(dialogs_.messages[1].title, "تأكيد");
    EXPECT_EQ(dialogs_.messages[1].kind, platform::MessageKind::warning);
    EXPECT_EQ(dialogs_.messages[1].buttons, platform::MessageButtons::ok_cancel);
}

TEST_F(HostApiTest, InvalidDialogOptionsAreRefusedBeforeAnythingIsShown) {
    // Each error names the option, the dialog, what was expected and the type that came. A wrong
    // word such as "question" is therefore reported as "a string", without repeating the word
    // itself.
    const std::pair<Value, const char*> cases[] = {
        {Value::Object{{"op", "dialog.message"}},
         "invalid option `options` for dialog `message`: expected an object, got nothing"},
        {Value::Object{{"op", "dialog.message"}, {"options", Value::Object{{"title", "t"}}}},
         "invalid option `message` for dialog `message`: expected a string, got nothing"},
        {Value::Object{{"op", "dialog.message"},
                       {"options", Value::Object{{"message", "m"}, {"kind", "question"}}}},
         "invalid option `kind` for dialog `message`: expected \"info\", \"warning\" or \"error\", "
         "got a string"},
        {Value::Object{{"op", "dialog.message"},
                       {"options", Value::Object{{"message", "m"}, {"buttons", "yesno"}}}},
         "invalid option `buttons` for dialog `message`: expected \"ok\" or \"okcancel\", got a "
         "string"},
        {Value::Object{{"op", "dialog.save"}, {"options", Value::Object{{"filters", "xlsx"}}}},
         "invalid option `filters` for dialog `save`: expected an array, got a string"},
        {Value::Object{{"op", "dialog.save"},
                       {"options",
                        Value::Object{{"filters",
                                       Value::Array{Value::Object{
                                           {"name", "Excel"}, {"extensions", Value::Array{7}}}}}}}},
         "invalid option `filters` for dialog `save`: expected extensions given as strings, got a "
         "number"},
    };
    for (const auto& [message, error] : cases) {
        const Result<Value> reply = call(message);
        ASSERT_FALSE(reply.ok()) << to_json(message);
        EXPECT_EQ(reply.error(), error);
    }
    // The fakes record a request as soon as they are called, so empty lists prove that each
    // refusal came before a dialog was reached.
    EXPECT_TRUE(dialogs_.messages.empty());
    EXPECT_TRUE(dialogs_.saves.empty());
}

TEST_F(HostApiTest, SaveAsAnswersThePathOrNull) {
    dialogs_.save_answer = "/home/prof/4M1 - notes.xlsx";
    const Value request = Value::Object{
        {"op", "dialog.save"},
        {"options", Value::Object{{"defaultPath", "4M1 - notes.xlsx"},
                                  {"filters", Value::Array{Value::Object{
                                                  {"name", "Classeur Excel"},
                                                  {"extensions", Value::Array{"xlsx"}}}}}}}};
    const Result<Value> chosen = call(request);
    ASSERT_TRUE(chosen.ok()) << chosen.error();
    ASSERT_NE(chosen->as_string(), nullptr);
    EXPECT_EQ(*chosen->as_string(), "/home/prof/4M1 - notes.xlsx");
    // Exactly one dialog must have been recorded before its fields are read by index.
    ASSERT_EQ(dialogs_.saves.size(), 1u);
    EXPECT_EQ(dialogs_.saves[0].default_path, "4M1 - notes.xlsx");
    EXPECT_EQ(dialogs_.saves[0].title, "Kovrel");
    ASSERT_EQ(dialogs_.saves[0].filters.size(), 1u);
    EXPECT_EQ(dialogs_.saves[0].filters[0].name, "Classeur Excel");
    EXPECT_EQ(dialogs_.saves[0].filters[0].extensions, std::vector<std::string>{"xlsx"});

    // The same request is sent again with no path chosen. Cancelling gives a successful null
    // reply, which a caller can tell apart from an error.
    dialogs_.save_answer.reset();
    const Result<Value> cancelled = call(request);
    ASSERT_TRUE(cancelled.ok());
    EXPECT_TRUE(cancelled->is_null());
}

TEST_F(HostApiTest, PrintProposesTheAskedOrientationAndAnswersPrintedCancelledOrTheFailure) {
    using platform::PageOrientation;
    // The table covers both orientations and the three outcomes. Missing options (a null Value)
    // and a null orientation both fall back to portrait.
    const Value landscape = Value::Object{{"orientation", "landscape"}};
    const struct {
        Value options;
        Result<bool> answer;
        PageOrientation orientation;
        const char* reply;  // the reply's JSON, or the error text
    } cases[] = {
        {landscape, true, PageOrientation::landscape, "true"},
        {Value::Object{{"orientation", "portrait"}}, false, PageOrientation::portrait, "false"},
        {Value(), true, PageOrientation::portrait, "true"},
        {Value::Object{{"orientation", nullptr}}, true, PageOrientation::portrait, "true"},
        {landscape, Error{"Error printing: the printer is out of paper"},
         PageOrientation::landscape, "Error printing: the printer is out of paper"},
    };
    for (const auto& c : cases) {
        printer_.answer = c.answer;
        const Result<Value> reply = call(Value::Object{{"op", "print"}, {"options", c.options}});
        // back() on an empty vector is undefined, so a print that never reached the fake stops the
        // test here.
        ASSERT_FALSE(printer_.prints.empty()) << to_json(c.options);
        EXPECT_EQ(printer_.prints.back().orientation, c.orientation) << to_json(c.options);
        // One column serves both outcomes: a success is compared as JSON, such as "true", and a
        // failure by its error text, which must arrive unchanged.
        EXPECT_EQ(reply.ok() ? to_json(*reply) : reply.error(), c.reply) << to_json(c.options);
    }
    EXPECT_EQ(printer_.prints.size(), std::size(cases));

    // Orientation names are matched exactly, so "Landscape" with a capital is refused. Unlike a
    // null, a value of the wrong type does not fall back to portrait.
    const std::pair<Value, const char*> refused[] = {
        {Value::Object{{"orientation", "Landscape"}},
         "invalid option `orientation` for dialog `print`: expected \"portrait\" or "
         "\"landscape\", got a string"},
        {Value::Object{{"orientation", 90}},
         "invalid option `orientation` for dialog `print`: expected a string, got a number"},
        {Value("landscape"),
         "invalid option `options` for dialog `print`: expected an object, got a string"},
    };
    for (const auto& [options, error] : refused) {
        const Result<Value> reply = call(Value::Object{{"op", "print"}, {"options", options}});
        ASSERT_FALSE(reply.ok()) << to_json(options);
        EXPECT_EQ(reply.error(), error);
    }
    // The count is still the five prints of the first table, so none of the refused requests
    // reached the printer.
    EXPECT_EQ(printer_.prints.size(), std::size(cases)) << "nothing more was printed";
}

TEST_F(HostApiTest, ASecondPrintWhileOneIsUnderWayIsRefused) {
    printer_.hold = true;
    std::optional<Result<Value>> first;
    // Sent without call(), which would report a failure because no reply comes while the print is
    // held.
    api_.handle(Value::Object{{"op", "print"}},
                [&first](Result<Value> result) { first.emplace(std::move(result)); });
    EXPECT_FALSE(first.has_value()) << "the print answers once it is done";

    // call() works here although `hold` is still set: the refusal comes from HostApi itself, and
    // the printer's count stays at 1.
    const Result<Value> second = call(Value::Object{{"op", "print"}});
    ASSERT_FALSE(second.ok());
    EXPECT_EQ(second.error(), "a print is already in progress");
    EXPECT_EQ(printer_.prints.size(), 1u);

    // Moved to a local first, so the callback does not run from inside the fake's own field.
    auto done = std::move(printer_.pending);
    done(false);
    ASSERT_TRUE(first.has_value());
    // The first star opens the optional and the second the Result.
    EXPECT_EQ(to_json(**first), "false");

    // With holding off, the third print is answered at once. It must be accepted, which shows that
    // finishing the first one, even as cancelled, lets a new print start.
    printer_.hold = false;
    const Result<Value> third = call(Value::Object{{"op", "print"}});
    ASSERT_TRUE(third.ok()) << third.error();
    EXPECT_EQ(printer_.prints.size(), 2u);
}

TEST_F(HostApiTest, PathsAndCommandsAreServedAndUnknownCallsRefused) {
    const Result<Value> dir = call(Value::Object{{"op", "path.appDataDir"}});
    ASSERT_TRUE(dir.ok());
    EXPECT_EQ(*dir->as_string(), "/home/prof/.local/share/dz.kovrel.Kovrel");

    const Result<Value> joined =
        call(Value::Object{{"op", "path.join"}, {"dir", "/d"}, {"name", "auto.kovrel"}});
    ASSERT_TRUE(joined.ok());
    EXPECT_EQ(*joined->as_string(), "/d|auto.kovrel");

    EXPECT_EQ(call(Value::Object{{"op", "path.join"}, {"dir", "/d"}}).error(),
              "invalid argument `name` for path.join: expected a string, got nothing");
    EXPECT_EQ(
        call(Value::Object{{"op", "invoke"}, {"command", "open_url"}, {"args", Value::Object{}}})
            .error(),
        "unknown command `open_url`");
    // Absent `args` are reported as "got null", whereas an absent `name` above is "got nothing";
    // the two texts are not interchangeable.
    EXPECT_EQ(call(Value::Object{{"op", "invoke"}, {"command", "write_text_file"}}).error(),
              "invalid arguments for command `write_text_file`: expected an object, got null");
    EXPECT_EQ(call(Value::Object{{"op", "shell.open"}}).error(),
              "unknown bridge operation `shell.open`");
    // A message that is not an object at all must still be answered with an error, since call()
    // also fails when no reply comes.
    EXPECT_FALSE(call(Value("invoke")).ok());
}

// The about section's facts, asked afresh at each call: a version the web view learns late shows
// once it is known, and an unknown one is null rather than an empty text.
TEST(AboutCommand, AnswersEachPartWithItsVersionAndWhereTheNoticesAre) {
    CommandTable commands;
    // Until set_about has supplied the facts, the command answers with an error rather than with
    // empty fields.
    EXPECT_EQ(commands.invoke("about", Value::Object{}).error(),
              "command `about`: not available in this host");

    AboutFacts facts{"0.1.0", {"Microsoft Edge WebView2", ""}, {}};
    // Captured by reference, so the changes made to `facts` below are seen by the next call
    // without setting the function again.
    commands.set_about([&facts] { return facts; });
    EXPECT_EQ(to_json(*commands.invoke("about", Value::Object{})),
              R"({"program":{"name":"Kovrel","version":"0.1.0"},)"
              R"("webView":{"name":"Microsoft Edge WebView2","version":null},"ocr":[],)"
              R"("notices":"/THIRD-PARTY-NOTICES.txt"})");

    // The same table is asked again after the change; a reply remembered from the first call would
    // still show a null version and an empty `ocr` list.
    facts.web_view.version = "131.0.2903.70";
    facts.ocr = {{"Tesseract", "5.3.0"}, {"Leptonica", "1.82.0"}};
    const Result<Value> later = commands.invoke("about", Value::Object{});
    ASSERT_TRUE(later.ok());
    EXPECT_EQ(to_json(*later->member("webView")),
              R"({"name":"Microsoft Edge WebView2","version":"131.0.2903.70"})");
    EXPECT_EQ(to_json(*later->member("ocr")),
              R"([{"name":"Tesseract","version":"5.3.0"},{"name":"Leptonica","version":"1.82.0"}])");

    // The arguments are checked even though this command needs none from the caller: an empty
    // object is accepted and null is not.
    EXPECT_EQ(commands.invoke("about", Value(nullptr)).error(),
              "invalid arguments for command `about`: expected an object, got null");
}

}  // namespace
}  // namespace kovrel
