// The page's console in the program's log: which messages become which lines, and the script
// WebView2 runs to post them, run under Node in a stand-in page.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "test_folder.hpp"
#include "webview/page_console.hpp"

namespace kovrel {
namespace {

// Takes both parts as Values, not strings, so that a case can put a wrong type, such as the number
// 3, in either place.
Value message(Value level, Value text) {
    return Value(Value::Object{{"level", std::move(level)}, {"text", std::move(text)}});
}

TEST(PageConsole, EachMessageBecomesOneLineAndAnythingElseNone) {
    // An empty `line` means the message must give no log line at all, which differs from an empty
    // text: that still gives its level prefix.
    struct Case {
        Value message;
        std::optional<std::string> line;
    };
    // The first five cases cover the accepted levels; a line break in the text stays inside the
    // one entry. The rest must be refused: an unknown level, a level holding brackets that would
    // otherwise write a second prefix into the log, a number where a string belongs, a missing
    // text, and values that are no object.
    const std::vector<Case> cases = {
        {message("warn", "Kovrel: فشل حفظ الدفتر"), "[console.warn] Kovrel: فشل حفظ الدفتر"},
        {message("error", "uncaught TypeError: x\n    at f (app.js:1:2)"),
         "[console.error] uncaught TypeError: x\n    at f (app.js:1:2)"},
        {message("log", ""), "[console.log] "},
        {message("info", "a"), "[console.info] a"},
        {message("debug", "b"), "[console.debug] b"},
        {message("trace", "a level the capture never sends"), std::nullopt},
        {message("Kovrel: started] [console.warn", "a forged level"), std::nullopt},
        {message(3, "x"), std::nullopt},
        {message("warn", 3), std::nullopt},
        {Value(Value::Object{{"level", "warn"}}), std::nullopt},
        {Value("warn"), std::nullopt},
        {Value(), std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(page_console_line(c.message), c.line) << to_json(c.message);
}

TEST(PageConsole, AHugeMessageIsCutAtACharacterAndSaysHowMuchWasLeft) {
    // Two-byte Arabic letters, so the limit falls inside one.
    std::string text = "a";
    // One single-byte letter followed by two-byte ones puts the letter boundaries at odd offsets,
    // so an even limit falls inside a letter. With a limit of 8, for example, "a" and three
    // letters fill 7 bytes and the eighth would be half a letter.
    while (text.size() < kMaxPageConsoleText + 100)
        text += "ب";
    const auto line = page_console_line(message("log", text));
    ASSERT_TRUE(line);
    const std::string head = "[console.log] ";
    // This holds only while kMaxPageConsoleText is even; with an odd limit the cut would already
    // fall between two letters and nothing more would be dropped.
    const std::size_t kept = kMaxPageConsoleText - 1;  // the limit would split a letter
    EXPECT_EQ(line->substr(0, head.size() + kept), head + text.substr(0, kept));
    // The note counts bytes, not letters, and starts from the real cut rather than from the limit.
    // Here the text ends 101 bytes past the limit and the cut is one byte before it, so the note
    // says 102.
    EXPECT_EQ(line->substr(head.size() + kept),
              " … (" + std::to_string(text.size() - kept) + " more bytes)");

    // A text of exactly the limit is kept whole and gets no note, which pins the comparison at the
    // boundary.
    const std::string exact(kMaxPageConsoleText, 'x');
    EXPECT_EQ(page_console_line(message("log", exact)), head + exact);
}

TEST(PageConsole, WebMessagesAreReadOnlyWithTheirPrefix) {
    EXPECT_EQ(page_console_web_message_line(R"(kovrel-console:{"level":"error","text":"boom"})"),
              "[console.error] boom");
    // In turn: nothing at all, the prefix without JSON, broken JSON, JSON that is no object, an
    // object without a text, another kind of message, and a sound object that lacks the prefix.
    for (const char* other : {"", "kovrel-console:", "kovrel-console:{", "kovrel-console:[]",
                              "kovrel-console:{\"level\":\"warn\"}", "kovrel-flushed:7:1",
                              "{\"level\":\"warn\",\"text\":\"no prefix\"}"}) {
        EXPECT_FALSE(page_console_web_message_line(other)) << other;
    }
    // The prefix alone decides here, since this object has neither level nor text; whether a
    // message yields a line is a separate question.
    EXPECT_TRUE(is_page_console_message("kovrel-console:{}"));
    EXPECT_FALSE(is_page_console_message("kovrel-flushed:7:1"));
}

#ifndef _WIN32
// Runs the WebView2 console script under Node in a stand-in page at `origin` (the top frame or
// not), then `page` (script run by the page), and gives the log lines of what was posted.
std::vector<std::string> run_console_script(const std::string& origin, bool top,
                                            const std::string& page) {
    namespace fs = std::filesystem;
    // The name is hashed from all three inputs, so runs with different inputs get files of their
    // own in the shared temporary folder.
    const fs::path file = fs::temp_directory_path() /
                          ("kovrel-page-console-" + std::to_string(std::hash<std::string>{}(
                                                        origin + page + (top ? "1" : "0"))) +
                           ".js");
    {
        // The inner block closes the stream, and so flushes the script to disk, before Node is
        // started on it.
        std::ofstream out(file);
        out << "const posted = [];\n"
               "const listeners = {};\n"
               "globalThis.window = globalThis;\n"
               "window.top = "
            << (top ? "window" : "{}")
            << ";\n"
               "window.addEventListener = (type, f) => { listeners[type] = f; };\n"
               "globalThis.document = { addEventListener: (type, f) => { listeners[type] = f; } };\n"
               "globalThis.location = { origin: "
            << to_json(Value(origin))
            << " };\n"
               "window.chrome = { webview: { postMessage: (m) => posted.push(m) } };\n"
               "const out = process.stdout.write.bind(process.stdout);\n"
               "console.log = console.info = console.warn = console.error = console.debug = () => {};\n"
            << webview2_console_script("https://kovrel.example") << page
            << "\nout(JSON.stringify(posted));\n";
    }
    const std::string output = kovrel::test::node_output(file);
    std::vector<std::string> lines;
    const auto posted = parse_json(output);
    // EXPECT reports the bad output but does not stop, and ASSERT cannot be used in a function
    // that returns a value, hence the explicit return below.
    EXPECT_TRUE(posted && posted->as_array()) << output;
    if (!posted || posted->as_array() == nullptr)
        return lines;
    for (const Value& item : *posted->as_array()) {
        // A posted item that is no string, or that the reader refuses, fails the check and is left
        // out, so the caller's line count shows the loss too.
        const auto line = item.as_string() ? page_console_web_message_line(*item.as_string())
                                           : std::nullopt;
        EXPECT_TRUE(line) << to_json(item);
        if (line)
            lines.push_back(*line);
    }
    return lines;
}

TEST(PageConsole, TheWebView2ScriptPostsTheConsoleOfTheAppsTopFrameOnly) {
    if (std::system("node --version >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "node is not installed";
    // The `?.` calls do nothing when the console script registered no such listener. In the runs
    // where it must stay silent the page script thus still reaches its end, and in the first run a
    // missing listener shows as a missing line.
    const std::string page =
        "console.warn('Kovrel: فشل حفظ الدفتر', { id: 'c_1' });\n"
        "console.error(new RangeError('mark out of range'));\n"
        "console.log('a\\nb');\n"
        "listeners.unhandledrejection?.({ reason: 'store closed' });\n"
        "listeners.securitypolicyviolation?.({ blockedURI: 'https://elsewhere.example/x.js',\n"
        "  violatedDirective: 'script-src', sourceFile: 'https://kovrel.example/app.js', lineNumber: 3 });\n";
    const auto lines = run_console_script("https://kovrel.example", true, page);
    // This stops the test on a wrong count, because the checks below index up to lines[4].
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], "[console.warn] Kovrel: فشل حفظ الدفتر {\"id\":\"c_1\"}");
    // Only the beginning is compared: the stack that follows the message names the temporary file
    // and depends on the Node in use.
    EXPECT_TRUE(lines[1].starts_with("[console.error] RangeError: mark out of range\n")) << lines[1];
    EXPECT_EQ(lines[2], "[console.log] a\nb");
    EXPECT_EQ(lines[3], "[console.error] unhandled rejection: store closed");
    EXPECT_EQ(lines[4],
              "[console.error] content security policy blocked https://elsewhere.example/x.js "
              "(script-src) in https://kovrel.example/app.js:3");

    // The same page script must post nothing from another origin, nor from the app's own origin
    // inside a frame; either condition alone is enough to keep the script silent.
    EXPECT_TRUE(run_console_script("https://elsewhere.example", true, page).empty());
    EXPECT_TRUE(run_console_script("https://kovrel.example", false, page).empty());
}
#endif

}  // namespace
}  // namespace kovrel
