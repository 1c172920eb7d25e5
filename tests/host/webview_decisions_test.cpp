// The WebView2 backend's decisions, which need no web view: what a request is answered with, how a
// failed start is classified and told, the close sequence's flush round trip, the Save-As plan, the
// dialog log's records, the self-check's report, the right-click menu, where the keyboard focus
// goes, when a busy start is tried again and what an exception at a system boundary becomes.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "app_origin.hpp"
#include "asset_table.hpp"
#include "config.hpp"
#include "dialog_log.hpp"
#include "platform/close_sequence.hpp"
#include "test_folder.hpp"
#include "webview/asset_response.hpp"
#include "webview/close_flush.hpp"
#include "webview/context_menu_policy.hpp"
#include "webview/dialog_plan.hpp"
#include "webview/guarded_call.hpp"
#include "webview/self_check.hpp"
#include "webview/startup_failure.hpp"
#include "webview/startup_retry.hpp"
#include "webview/window_focus.hpp"

namespace kovrel {
namespace {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------------------------
// Serving the UI document at the WebView2 origin

class AppRequests : public testing::Test {
  protected:
    // Runs before each test. A fatal failure here makes GoogleTest skip the test body, so no
    // request is ever answered from a config that was not built; the error text is printed
    // instead.
    void SetUp() override {
        auto built = build_host_config(AssetTable::embedded(), false);
        ASSERT_TRUE(built) << built.error();
        config_ = std::move(built).value();
    }
    // GoogleTest makes a new fixture object for each test, so a change to the config in one test
    // cannot reach another.
    HostConfig config_;
};

// The first answer, the page itself, is kept to the end because the unknown path is compared with
// it.
TEST_F(AppRequests, ServeTheFileWithItsTypeAndThePolicyHeader) {
    const AssetResponse page = serve_app_request(config_, "https://kovrel.example/", kWebView2Origin);
    EXPECT_EQ(page.status, 200);
    EXPECT_EQ(page.content_type, "text/html; charset=utf-8");
    EXPECT_NE(page.body.find("<html"), std::string::npos);
    // The whole header text is compared: the two headers are parted by CRLF and there is no line
    // end after the last one. The policy is taken from the config, so it may change without
    // touching this test.
    EXPECT_EQ(page.headers, "Content-Type: text/html; charset=utf-8\r\nContent-Security-Policy: " +
                                config_.content_security_policy);

    // The query and the fragment must be cut off before the look-up. A path of "style.css?v=2#x"
    // would be found nowhere and would get the page, also with status 200, so it is the content
    // type below that tells the two apart.
    const AssetResponse style =
        serve_app_request(config_, "https://kovrel.example/style.css?v=2#x", kWebView2Origin);
    EXPECT_EQ(style.status, 200);
    // Eight characters are the length of "text/css"; what follows, such as a charset, is left
    // open.
    EXPECT_EQ(style.content_type.substr(0, 8), "text/css");

    // A path in none of the look-ups gets the page, as on Linux.
    const AssetResponse missing =
        serve_app_request(config_, "https://kovrel.example/no/such/file.js", kWebView2Origin);
    EXPECT_EQ(missing.status, 200);
    EXPECT_EQ(missing.body, page.body);
}

TEST_F(AppRequests, RefuseEveryOtherOriginWithoutABody) {
    // Each address is wrong in its own way. The first begins with the full text of the right
    // origin, so a plain prefix comparison would let it through; the second differs only in its
    // scheme, the third in its host, and the last uses another scheme altogether.
    for (const char* uri : {"https://kovrel.example.net/index.html", "http://kovrel.example/",
                            "https://other.example/", "kovrel://app/index.html"}) {
        const AssetResponse response = serve_app_request(config_, uri, kWebView2Origin);
        EXPECT_EQ(response.status, 404) << uri;
        EXPECT_TRUE(response.body.empty()) << uri;
        // The reason travels in its own field, which lets the body stay empty while the caller
        // still has something to report.
        EXPECT_FALSE(response.error.empty()) << uri;
    }
}

// ---------------------------------------------------------------------------------------------
// A failed start

TEST(StartProblems, TheRuntimeProbeIsClassified) {
    // The first three fields are the arguments of classify_runtime_probe in order. When `loaded`
    // is false the other two carry no meaning: the first row has result 0, which reads as success,
    // and must still give loader_missing.
    struct Case {
        bool loaded;
        std::uint32_t result;
        bool version;
        WebViewStartProblem expected;
    };
    // Success alone does not prove a runtime: {true, 0, true} is the one row that gives none, and
    // the same result without a version is runtime_missing. An error other than
    // kRuntimeNotFoundResult falls through to failed, so the user is not told to install what may
    // already be there.
    const Case cases[] = {
        {false, 0, false, WebViewStartProblem::loader_missing},
        {true, kRuntimeNotFoundResult, false, WebViewStartProblem::runtime_missing},
        {true, 0, false, WebViewStartProblem::runtime_missing},  // older loaders: S_OK, no version
        {true, 0, true, WebViewStartProblem::none},
        {true, 0x80004005u, false, WebViewStartProblem::failed},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(classify_runtime_probe(c.loaded, c.result, c.version), c.expected)
            << c.loaded << " " << hresult_text(c.result) << " " << c.version;
    }
    // Pins both the text form of a result and the value of the constant the table above relies on.
    EXPECT_EQ(hresult_text(kRuntimeNotFoundResult), "0x80070002");
}

TEST(StartProblems, EveryProblemIsToldInArabicAndTheRuntimeNoticeSaysWhereToGetIt) {
    // These are the problems a user can be told of; none is checked apart below because it must
    // have no text at all.
    for (const auto problem :
         {WebViewStartProblem::loader_missing, WebViewStartProblem::runtime_missing,
          WebViewStartProblem::failed, WebViewStartProblem::web_process_failed}) {
        const std::string_view notice = start_problem_notice(problem);
        EXPECT_NE(notice.find("Kovrel"), std::string_view::npos);
        // 0xD8 is the lead byte of many Arabic letters in UTF-8, so finding it shows that the
        // notice holds Arabic without fixing its wording.
        EXPECT_NE(notice.find("\xd8"), std::string_view::npos) << "no Arabic in " << notice;
    }
    EXPECT_TRUE(start_problem_notice(WebViewStartProblem::none).empty());
    const std::string_view runtime = start_problem_notice(WebViewStartProblem::runtime_missing);
    EXPECT_NE(runtime.find(kRuntimeDownloadPage), std::string_view::npos);
    EXPECT_NE(runtime.find("WebView2"), std::string_view::npos);
}

// ---------------------------------------------------------------------------------------------
// The close sequence's round trip

TEST(CloseFlush, ReportsAreReadOnlyInTheirExactForm) {
    // The form is prefix, token, then 1 or 0 for whether everything was saved. The token comes
    // back as a number so that an answer can be matched to its request.
    const auto saved = parse_flush_report("kovrel-flushed:42:1");
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->token, 42u);
    EXPECT_TRUE(saved->all_saved);
    // The largest unsigned 64-bit value, 2^64 - 1. Reading the token through a signed or narrower
    // type would change it or refuse it.
    const auto failed = parse_flush_report("kovrel-flushed:18446744073709551615:0");
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->token, 18446744073709551615u);
    EXPECT_FALSE(failed->all_saved);
    // The reader has to check the whole text. "-1" matters because the C library's unsigned
    // conversions accept a minus sign and wrap it to 2^64 - 1, and "7:1 " because a reader that
    // stops after the flag would miss the trailing space. The last two are messages of other
    // kinds, which must not pass for a report.
    for (const char* other : {"", "kovrel-flushed:", "kovrel-flushed:7", "kovrel-flushed:7:", "kovrel-flushed:7:2",
                              "kovrel-flushed:x:1", "kovrel-flushed:-1:1", "kovrel-flushed:7:1 ",
                              "{\"id\":1}", "kovrel-self-check:done"}) {
        EXPECT_FALSE(parse_flush_report(other)) << other;
    }
}

#ifndef _WIN32
// Runs `script` under Node with a stand-in `window` whose pending-save function is `flush` (a JS
// expression, or "undefined"), and gives what the script posted back, one message a line.
std::string run_flush_script(const std::string& script, const std::string& flush) {
    const fs::path file = fs::temp_directory_path() /
                          ("kovrel-flush-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                           "-" + std::to_string(std::hash<std::string>{}(flush)) + ".js");
    {
        // The inner block ends the stream's life before Node is started; otherwise part of the
        // script could still be in the stream's buffer when the file is read.
        std::ofstream out(file);
        // Messages are collected first and printed after 50 ms, which gives the asynchronous flush
        // time to settle and shows a second answer if there is one. console.error does nothing
        // here, so whatever the script logs there stays out of the compared output.
        out << "const posted = [];\n"
               "globalThis.window = { chrome: { webview: { postMessage: (m) => posted.push(m) } },\n"
               "  Kovrel: { shell: { flushBeforeQuit: " << flush << " } } };\n"
               "console.error = () => {};\n"
            << script << "\nsetTimeout(() => console.log(posted.join('\\n')), 50);\n";
    }
    return kovrel::test::node_output(file);
}

TEST(CloseFlush, TheScriptAnswersOnceWithTheOutcomeOfThePendingSaves) {
    // Without Node the comparisons below would fail for a reason that has nothing to do with the
    // script, so the test is skipped.
    if (std::system("node --version >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "node is not installed";
    // The 7 must come back as the token in each answer below.
    const std::string script = flush_request_script(7);
    EXPECT_NE(script.find(platform::kFlushBeforeQuitScript), std::string::npos);
    // The full output is compared, not searched: a script that answered twice would print a second
    // line and fail. This holds for all four outcomes.
    EXPECT_EQ(run_flush_script(script, "async () => true"), "kovrel-flushed:7:1\n");
    EXPECT_EQ(run_flush_script(script, "async () => false"), "kovrel-flushed:7:0\n");
    // A page without the function has nothing pending; one whose saves throw has failed writes.
    EXPECT_EQ(run_flush_script(script, "undefined"), "kovrel-flushed:7:1\n");
    EXPECT_EQ(run_flush_script(script, "async () => { throw new Error('store'); }"),
              "kovrel-flushed:7:0\n");
}

// Runs the first run's page script under Node in a stand-in page whose store is never kept and whose
// keyboard comes back `focus_after` checks after the Save-As dialog; gives the probe messages.
std::string run_self_check_page(bool kept, int focus_after) {
    const fs::path file = fs::temp_directory_path() / "kovrel-self-check-page.js";
    // The probes' own time limits (tens of seconds) must not keep Node waiting once they are done.
    std::ofstream(file) << "let checks = 0;\n"
                        << "const later = setTimeout;\n"
                        << "globalThis.setTimeout = (task, ms) => {\n"
                        << "  const timer = later(task, ms); if (ms >= 10000) timer.unref(); return timer; };\n"
                        << "globalThis.window = globalThis;\n"
                        << "window.chrome = { webview: { postMessage: (m) => console.log(m) } };\n"
                        << "globalThis.location = { origin: 'https://kovrel.example' };\n"
                        << "Object.defineProperty(globalThis, 'navigator', { value: { storage: {\n"
                        << "  persisted: async () => " << (kept ? "true" : "false") << ",\n"
                        << "  persist: async () => false } } });\n"
                        << "globalThis.document = { hasFocus: () => ++checks > " << focus_after
                        << " };\n"
                        << "globalThis.indexedDB = { open: () => { throw new Error('no store'); } };\n"
                        << "globalThis.Worker = class { constructor() { throw new Error('no worker'); } };\n"
                        << "window.kovrelHost = { path: { appDataDir: async () => 'C:/d' },\n"
                        << "  dialog: { save: async () => 'C:/d/x.txt' }, invoke: async () => null,\n"
                        << "  print: async () => true };\n"
                        << self_check_page_script("m") << "\n";
    std::string output;
    // Standard error is joined to the output so that a script error shows up in the text a failed
    // expectation prints. If the pipe cannot be opened the output stays empty, and the searches in
    // the test then fail.
    if (FILE* pipe = popen(("node " + file.string() + " 2>&1").c_str(), "r")) {
        char buffer[512];
        // A line longer than the buffer arrives in pieces; appending them joins it again.
        while (fgets(buffer, sizeof buffer, pipe) != nullptr)
            output += buffer;
        // pclose waits for Node to end, so the file is no longer in use when it is removed.
        pclose(pipe);
    }
    fs::remove(file);
    return output;
}

TEST(SelfCheck, ThePageReportsAKeptStoreAndTheKeyboardBackAfterTheDialog) {
    if (std::system("node --version >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "node is not installed";
    // The keyboard comes back at the fourth check, so this run passes only if the probe asks
    // repeatedly rather than once.
    const std::string good = run_self_check_page(true, 3);
    EXPECT_NE(good.find("kovrel-self-check:persisted:ok:the store at https://kovrel.example is kept"),
              std::string::npos)
        << good;
    EXPECT_NE(good.find("kovrel-self-check:focus:ok:"), std::string::npos) << good;
    EXPECT_NE(good.find("kovrel-self-check:save:ok:C:/d/x.txt"), std::string::npos) << good;
    EXPECT_NE(good.find("kovrel-self-check:done"), std::string::npos) << good;

    // A thousand refused checks are more than the probe makes before it gives up, so this run
    // takes its failure branch.
    const std::string bad = run_self_check_page(false, 1000);
    EXPECT_NE(bad.find("kovrel-self-check:persisted:fail:the store at https://kovrel.example is not "
                       "kept through storage pressure"),
              std::string::npos)
        << bad;
    EXPECT_NE(bad.find("kovrel-self-check:focus:fail:the page did not get the keyboard back"),
              std::string::npos)
        << bad;
    // The print probe must still report although persisted and focus failed before this check: one
    // failure may not end the run.
    EXPECT_NE(bad.find("kovrel-self-check:print:ok:"), std::string::npos) << "the probes go on";
}

TEST(SelfCheck, ThePageScriptsAreValidScript) {
    if (std::system("node --version >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "node is not installed";
    // The argument is m"1\x, with a quote and a backslash. Pasted unescaped into a double-quoted
    // literal, the quote would end the string early, and \x without two hex digits is itself a
    // syntax error, so both scripts must escape it.
    for (const std::string& script :
         {self_check_page_script("m\"1\\x"), self_check_restart_script("m\"1\\x")}) {
        const fs::path file = fs::temp_directory_path() / "kovrel-self-check-script.js";
        std::ofstream(file) << script;
        EXPECT_EQ(std::system(("node --check " + file.string()).c_str()), 0) << script;
        fs::remove(file);
    }
}
#endif

// ---------------------------------------------------------------------------------------------
// Dialogs

TEST(SaveDialogPlan, FileTypesAndTheExtensionAddedToABareName) {
    // The filter without extensions stands between two that have some, which shows both its own
    // pattern and where the default extension comes from when it is chosen.
    const std::vector<platform::FileFilter> filters = {
        {"Classeur Excel", {"xlsx", "xls"}}, {"Tout", {}}, {"JSON", {"json"}}};
    const auto specs = file_type_specs(filters);
    ASSERT_EQ(specs.size(), 3u);
    EXPECT_EQ(specs[0].name, "Classeur Excel");
    // Several extensions share one pattern, joined by semicolons; a filter with none matches every
    // file, as the next check shows.
    EXPECT_EQ(specs[0].pattern, "*.xlsx;*.xls");
    EXPECT_EQ(specs[1].pattern, "*.*");
    EXPECT_EQ(specs[2].pattern, "*.json");

    // The index counts from 0 and the first extension of the chosen filter wins. With index 1
    // there is none to take, and the answer is xlsx from the filter before it, not json from the
    // one after. With no filters at all the result is empty, which with_default_extension takes as
    // "add nothing".
    EXPECT_EQ(default_extension(filters, 0), "xlsx");
    EXPECT_EQ(default_extension(filters, 2), "json");
    EXPECT_EQ(default_extension(filters, 1), "xlsx");  // a filter without extensions
    EXPECT_EQ(default_extension({}, 0), "");

    struct Case {
        const char* path;
        const char* extension;
        const char* expected;
    };
    // Only the last part of the path counts: the dot in "t.d" does not give "notes" an extension,
    // and the leading dot of ".hidden" does not count as one. An extension the user typed is kept
    // even if it is not the default, so "notes.xls" stays. Both separators work, bytes of a
    // non-ASCII name are untouched, and an empty extension leaves no trailing dot.
    for (const Case& c : {Case{"C:\\Users\\t\\notes", "xlsx", "C:\\Users\\t\\notes.xlsx"},
                          Case{"C:\\Users\\t\\notes.xls", "xlsx", "C:\\Users\\t\\notes.xls"},
                          Case{"C:\\Users\\t.d\\notes", "xlsx", "C:\\Users\\t.d\\notes.xlsx"},
                          Case{"C:\\Users\\t\\.hidden", "json", "C:\\Users\\t\\.hidden.json"},
                          Case{"/home/t/\xd9\x82\xd8\xb3\xd9\x85", "kovrel",
                               "/home/t/\xd9\x82\xd8\xb3\xd9\x85.kovrel"},
                          Case{"C:\\x\\notes", "", "C:\\x\\notes"}}) {
        EXPECT_EQ(with_default_extension(c.path, c.extension), c.expected) << c.path;
    }

    // The proposal is split at its last separator. A bare file name has no folder part, and the
    // folder is given without the separator after it.
    EXPECT_EQ(proposed_save("Kovrel-Sauvegarde-2025-01-01.kovrel").name,
              "Kovrel-Sauvegarde-2025-01-01.kovrel");
    EXPECT_EQ(proposed_save("Kovrel-Sauvegarde-2025-01-01.kovrel").folder, "");
    EXPECT_EQ(proposed_save("C:\\Users\\t\\a.xlsx").folder, "C:\\Users\\t");
    EXPECT_EQ(proposed_save("C:\\Users\\t\\a.xlsx").name, "a.xlsx");
}

TEST(MessageText, ArabicLinesReadFromTheRightAndOtherTextIsLeftAlone) {
    // U+200F is the invisible right-to-left mark. A line that begins with a Latin word such as
    // "Kovrel" would otherwise be laid out from the left wherever the first strong letter sets the
    // direction.
    const std::string rlm = "\u200F";
    // The text is judged as a whole but marked line by line: "Kovrel 2" holds no Arabic, yet gets
    // a mark because the line before it does. Text without Arabic comes back unchanged, and an
    // empty text gets no mark.
    const struct {
        std::string text;
        std::string shown;
    } cases[] = {
        {"Kovrel مفتوح\nسطر", rlm + "Kovrel مفتوح\n" + rlm + "سطر"},
        {"Kovrel مفتوح بالفعل.", rlm + "Kovrel مفتوح بالفعل."},
        {"حذف؟\nKovrel 2", rlm + "حذف؟\n" + rlm + "Kovrel 2"},
        {"Plain text\nline", "Plain text\nline"},
        {"Supprimer le cahier ?\nOui", "Supprimer le cahier ?\nOui"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(right_to_left_lines(c.text), c.shown) << c.text;
}

TEST(DialogLog, RecordsHaveTheSameShapeOnEveryPlatform) {
    platform::SaveDialogOptions save;
    save.title = "Kovrel";
    save.default_path = "a - notes.xlsx";
    save.filters = {{"Classeur Excel", {"xlsx"}}};
    // The record is compared as a whole, so the order of the fields is fixed too. Fields that do
    // not apply to a save dialog are written as null rather than left out, and each backslash of
    // the path is doubled by JSON.
    EXPECT_EQ(to_json(save_log_record(save, std::string("C:\\t\\a.xlsx"))),
              R"({"type":"save","title":"Kovrel","kind":null,"buttons":null,"message":null,)"
              R"("defaultPath":"a - notes.xlsx","filters":[{"name":"Classeur Excel","extensions":["xlsx"]}],)"
              R"("answer":"C:\\t\\a.xlsx"})");
    // A cancelled dialog is recorded as well. The 15 characters reach up to the comma after the
    // type.
    EXPECT_EQ(to_json(save_log_record(save, std::nullopt)).substr(0, 15), R"({"type":"save",)");

    platform::MessageDialogOptions message;
    message.message = "حذف؟";
    message.title = "Kovrel";
    message.kind = platform::MessageKind::warning;
    message.buttons = platform::MessageButtons::ok_cancel;
    EXPECT_EQ(to_json(message_log_record(message, false)),
              R"({"type":"message","title":"Kovrel","kind":"warning","buttons":"okcancel",)"
              R"("message":"حذف؟","defaultPath":null,"filters":null,"answer":false})");

    // Print records have a shorter shape of their own; null is the answer when there is no path.
    EXPECT_EQ(to_json(print_log_record(platform::PageOrientation::landscape, std::string("C:\\p.pdf"))),
              R"({"type":"print","orientation":"landscape","answer":"C:\\p.pdf"})");
    EXPECT_EQ(to_json(print_log_record(platform::PageOrientation::portrait, std::nullopt)),
              R"({"type":"print","orientation":"portrait","answer":null})");
}

// ---------------------------------------------------------------------------------------------
// The self-check's report

TEST(SelfCheck, PageMessagesAreReadAndEverythingElseIgnored) {
    // The detail is everything after the third colon. It may hold colons itself, as in "https:"
    // here and "no: answer" below, so splitting at every colon would cut it short.
    const auto ok = parse_probe_message("kovrel-self-check:store:ok:written at https://kovrel.example");
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->name, "store");
    EXPECT_EQ(ok->state, ProbeState::passed);
    EXPECT_EQ(ok->detail, "written at https://kovrel.example");
    const auto failed = parse_probe_message("kovrel-self-check:print:fail:no: answer");
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->state, ProbeState::failed);
    EXPECT_EQ(failed->detail, "no: answer");
    // The closing message is the one form accepted without a state or a detail.
    EXPECT_EQ(parse_probe_message("kovrel-self-check:done")->name, "done");
    // Refused in turn: an unknown probe name, an unknown state, a known probe without a state, a
    // flush report and an empty text.
    for (const char* other : {"kovrel-self-check:nothing:ok:x", "kovrel-self-check:store:maybe:x",
                              "kovrel-self-check:store", "kovrel-flushed:1:1", ""}) {
        EXPECT_FALSE(parse_probe_message(other)) << other;
    }
}

TEST(SelfCheck, TheReportSaysEachProbeAndReadsBackForTheRestart) {
    // Two of the eleven probes are set and skip_rest fills in the others without touching those
    // two, hence "1 failed, 9 not run, of 11" below.
    SelfCheckReport report;
    report.set("runtime", ProbeState::passed, "131.0.2903.40");
    // The line break in the detail must become a space in the text, so that each probe keeps to
    // one line.
    report.set("store", ProbeState::failed, "quota\nexceeded");
    report.skip_rest("the web view did not start");
    EXPECT_FALSE(report.all_passed());
    const std::string text = report.text("0.1.0", "https://kovrel.example", "C:\\Users\\t\\AppData");
    EXPECT_NE(text.find("Kovrel 0.1.0 self-check"), std::string::npos);
    EXPECT_NE(text.find("[ok] runtime (WebView2 runtime): 131.0.2903.40\n"), std::string::npos);
    EXPECT_NE(text.find("[FAILED] store (page store at the application's origin): quota exceeded\n"),
              std::string::npos);
    EXPECT_NE(text.find("[not run] restart (store read back after a restart): the web view did not start\n"),
              std::string::npos);
    EXPECT_NE(text.find("result: 1 failed, 9 not run, of 11"), std::string::npos);

    // Writing, reading and writing again must give the same text, so states and details survive
    // the restart between the two halves of the check.
    SelfCheckReport again = SelfCheckReport::parse(text);
    EXPECT_EQ(again.text("0.1.0", "https://kovrel.example", "C:\\Users\\t\\AppData"), text);
    // A later result replaces an earlier one, here both the failed probe and those not run.
    // all_passed needs every probe in kSelfCheckProbes to have passed.
    for (const std::string_view probe : kSelfCheckProbes)
        again.set(probe, ProbeState::passed, "fine");
    EXPECT_TRUE(again.all_passed());
    EXPECT_NE(again.text("0.1.0", "o", "d").find("result: every check passed"), std::string::npos);
}

// ---------------------------------------------------------------------------------------------
// The right-click menu

TEST(ContextMenu, OnlyTheEditingEntriesStay) {
    struct Case {
        std::wstring_view webview2_name;
        ContextMenuEntry entry;
        bool kept;
    };
    // Several WebView2 names may lead to one entry: two for plain-text paste and two for spelling.
    // Any name not listed becomes other, which is dropped, so a command that is unknown here does
    // not appear in the menu. "copyImage" shows that a name beginning with a kept one is not
    // enough.
    const Case cases[] = {
        {L"copy", ContextMenuEntry::copy, true},
        {L"cut", ContextMenuEntry::cut, true},
        {L"paste", ContextMenuEntry::paste, true},
        {L"pasteAndMatchStyle", ContextMenuEntry::paste_as_plain_text, true},
        {L"pasteAsPlainText", ContextMenuEntry::paste_as_plain_text, true},
        {L"selectAll", ContextMenuEntry::select_all, true},
        {L"emoji", ContextMenuEntry::emoji, true},
        {L"spellCheck", ContextMenuEntry::spelling, true},
        {L"addToDictionary", ContextMenuEntry::spelling, true},
        // What a right-click must never offer: each would lose edits or go round the program.
        {L"back", ContextMenuEntry::other, false},
        {L"forward", ContextMenuEntry::other, false},
        {L"reload", ContextMenuEntry::other, false},
        {L"saveAs", ContextMenuEntry::other, false},
        {L"print", ContextMenuEntry::other, false},
        {L"inspectElement", ContextMenuEntry::other, false},
        {L"createQrCode", ContextMenuEntry::other, false},
        {L"openLinkInNewWindow", ContextMenuEntry::other, false},
        {L"copyImage", ContextMenuEntry::other, false},
        {L"saveImageAs", ContextMenuEntry::other, false},
        {L"extension", ContextMenuEntry::other, false},
        {L"other", ContextMenuEntry::other, false},
        {L"Copy", ContextMenuEntry::other, false},  // names are exact, never labels
        {L"", ContextMenuEntry::other, false},
    };
    for (const Case& c : cases) {
        // Copying character by character is enough because these names are plain ASCII.
        SCOPED_TRACE(std::string(c.webview2_name.begin(), c.webview2_name.end()));
        EXPECT_EQ(webview2_context_menu_entry(c.webview2_name), c.entry);
        EXPECT_EQ(keeps_context_menu_entry(webview2_context_menu_entry(c.webview2_name)), c.kept);
    }
    // The kept list is exactly the seven editing entries, each named for the report.
    std::vector<std::string_view> names;
    for (const ContextMenuEntry entry : kept_context_menu_entries()) {
        EXPECT_TRUE(keeps_context_menu_entry(entry));
        names.push_back(context_menu_entry_name(entry));
    }
    // The order is compared as well as the names, so moving an entry in the kept list changes the
    // expected result here.
    EXPECT_EQ(names, (std::vector<std::string_view>{"copy", "cut", "paste", "paste as plain text",
                                                    "select all", "emoji", "spelling"}));
    EXPECT_FALSE(keeps_context_menu_entry(ContextMenuEntry::other));
}

// ---------------------------------------------------------------------------------------------
// The keyboard focus

TEST(WindowFocus, TheWebViewTakesTheFocusWhenTheWindowGetsIt) {
    // The Windows values are written out as numbers, so this test builds without windows.h.
    constexpr unsigned kSize = 0x0005;       // WM_SIZE
    constexpr unsigned kKillFocus = 0x0008;  // WM_KILLFOCUS
    constexpr std::uintptr_t kActive = 1, kClickActive = 2, kInactive = 0;
    // WM_ACTIVATE carries the state in the low word of wparam and a nonzero high word when the
    // window is minimised. Active and minimised is 0x10001, inactive and minimised 0x10000:
    // testing wparam for nonzero would wrongly accept both.
    constexpr std::uintptr_t kMinimised = std::uintptr_t{1} << 16;
    struct Case {
        const char* name;
        unsigned message;
        std::uintptr_t wparam;
        bool focus;
    };
    // With kSetFocusMessage, wparam is the window that lost the focus and may be null, so it must
    // not affect the answer. The last row has the wparam of an activation with another message, so
    // wparam alone must not decide either.
    const Case cases[] = {
        {"the window gets the focus (a dialog closed)", kSetFocusMessage, 0, true},
        {"the window gets the focus from another window", kSetFocusMessage, 0x1234, true},
        {"activated by Alt+Tab", kActivateMessage, kActive, true},
        {"activated by a click", kActivateMessage, kClickActive, true},
        {"deactivated", kActivateMessage, kInactive, false},
        {"activated while minimised", kActivateMessage, kActive | kMinimised, false},
        {"deactivated while minimised", kActivateMessage, kInactive | kMinimised, false},
        {"the focus leaves", kKillFocus, 0, false},
        {"other messages", kSize, kActive, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(focus_web_view_on(c.message, c.wparam), c.focus) << c.name;
}

// ---------------------------------------------------------------------------------------------
// Starting again while the previous run's browser still holds the data folder

TEST(StartupRetry, OnlyABusyDataFolderIsWaitedOutWithAGrowingPauseForABoundedTime) {
    using std::chrono::milliseconds;
    const StartupRetryPolicy policy;
    // The pauses after each busy answer: doubling from the first, capped at the longest.
    std::vector<long long> pauses;
    // Time is only added up from the pauses returned; nothing sleeps, so the test is quick and
    // exact.
    milliseconds elapsed{0};
    for (int attempt = 1;; ++attempt) {
        const auto pause = startup_retry_pause(kResourceInUseResult, attempt, elapsed, policy);
        if (!pause)
            break;
        pauses.push_back(pause->count());
        elapsed += *pause;
        // Ends the loop with a failure if the policy never gives up, instead of letting the test
        // hang.
        ASSERT_LT(attempt, 100) << "the retries end";
    }
    ASSERT_GE(pauses.size(), 5u);
    // After 800 the doubling would give 1600; the cap makes it 1000.
    EXPECT_EQ(std::vector<long long>(pauses.begin(), pauses.begin() + 5),
              (std::vector<long long>{100, 200, 400, 800, 1000}));
    EXPECT_LE(elapsed, policy.limit);
    // Less than one longest pause may be left over, so the retries do not stop early.
    EXPECT_GT(elapsed + policy.longest_pause, policy.limit) << "the whole time is used";

    // Anything but the busy answer is final at once.
    for (const std::uint32_t other : {0x80070002u, 0x80004005u, 0x8007139Fu, 0x80070005u, 0u})
        EXPECT_FALSE(startup_retry_pause(other, 1, milliseconds{0}, policy)) << std::hex << other;
    // A pause that would go past the limit is not taken.
    EXPECT_FALSE(startup_retry_pause(kResourceInUseResult, 9, milliseconds{7500}, policy));
    // 7000 + 1000 still fits while 7500 + 1000 does not, so the limit is at least 8000 ms and
    // below 8500. The loop above therefore ends at 7500: 1500 from the first four pauses and six
    // of 1000.
    EXPECT_EQ(startup_retry_pause(kResourceInUseResult, 9, milliseconds{7000}, policy),
              milliseconds{1000});
    // Nothing failed yet: nothing to wait for.
    EXPECT_FALSE(startup_retry_pause(kResourceInUseResult, 0, milliseconds{0}, policy));
}

// ---------------------------------------------------------------------------------------------
// Exceptions at a system boundary

TEST(GuardedCall, AThrowBecomesTheFailureAnswerAndALogLine) {
    // Everything written to standard error from here until GetCapturedStderr is held back for the
    // checks at the end.
    testing::internal::CaptureStderr();
    // Without a throw the callable's own answer is returned and the failure answer is not used.
    EXPECT_EQ(guarded_call("the web message handler", -1, [] { return 7; }), 7);
    EXPECT_EQ(guarded_call("the web message handler", -1,
                           []() -> int { throw std::runtime_error("bad reply"); }),
              -1);
    // A thrown int is not a std::exception and has no text, so the log must say "unknown error".
    // The exception still may not leave the call.
    EXPECT_EQ(guarded_call("a window message", 0L, []() -> long { throw 42; }), 0L);
    bool ran = false;
    // This form has no failure answer, for work that returns nothing. `ran` is set before the
    // throw, which shows that the task was really started.
    guarded_call("a main-thread task", [&] {
        ran = true;
        throw std::out_of_range("index 3");
    });
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(ran);
    EXPECT_NE(log.find("Kovrel: the web message handler failed: bad reply; the program goes on\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("Kovrel: a window message failed: unknown error"), std::string::npos) << log;
    EXPECT_NE(log.find("Kovrel: a main-thread task failed: index 3"), std::string::npos) << log;
}

}  // namespace
}  // namespace kovrel
