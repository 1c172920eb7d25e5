/*
 * Builds the script that asks the page to save before closing, and reads the text the page posts
 * back. Both halves share one prefix and must agree on the order of token and final digit.
 */
#include "webview/close_flush.hpp"

#include <charconv>

#include "platform/close_sequence.hpp"

namespace kovrel {
namespace {

constexpr std::string_view kPrefix = "kovrel-flushed:";

}  // namespace

std::string flush_request_script(std::uint64_t token) {
    const std::string id = std::to_string(token);
    std::string script = "(async () => {\n  let saved = true;\n  try {\n    const result = await (async () => { ";
    script += platform::kFlushBeforeQuitScript;
    // Only a result of exactly false, or a throw, counts as a failed save; a function that returns
    // nothing counts as saved.
    script +=
        " })();\n"
        "    saved = result !== false;\n"
        "  } catch (error) {\n"
        "    console.error('Kovrel: the pending saves failed before closing', error);\n"
        "    saved = false;\n"
        "  }\n"
        "  window.chrome.webview.postMessage('";
    script += kPrefix;
    script += id;
    script += ":' + (saved ? '1' : '0'));\n})();";
    return script;
}

std::optional<FlushReport> parse_flush_report(std::string_view message) {
    if (!message.starts_with(kPrefix))
        return std::nullopt;
    message.remove_prefix(kPrefix.size());
    FlushReport report;
    const auto [end, error] =
        std::from_chars(message.data(), message.data() + message.size(), report.token);
    // Refuses a missing number, a minus sign and a number over 64 bits.
    if (error != std::errc{} || end == message.data())
        return std::nullopt;
    // The whole rest must match: "kovrel-flushed:7:1" is token 7 with all saved,
    // "kovrel-flushed:7:12" is no report.
    const std::string_view rest(end, static_cast<std::size_t>(message.data() + message.size() - end));
    if (rest == ":1") {
        report.all_saved = true;
    } else if (rest == ":0") {
        report.all_saved = false;
    } else {
        return std::nullopt;
    }
    return report;
}

}  // namespace kovrel
