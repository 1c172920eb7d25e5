/*
 * Turns the console messages a web page posts into log lines, and builds the script that posts
 * them. A web message is recognised by its prefix, what follows is parsed as JSON, and the parsed
 * value then passes the same level and text checks as one given to page_console_line directly.
 * Input that fails a check yields no line. The script and the reader take the prefix from one
 * constant, so the two ends cannot drift apart.
 */
#include "webview/page_console.hpp"

#include <array>

#include "console_capture_script.hpp"

namespace kovrel {
namespace {

constexpr std::array<std::string_view, 5> kLevels = {"log", "info", "warn", "error", "debug"};

// `text` cut to at most `limit` bytes without splitting a UTF-8 sequence.
std::string_view cut_at_character(std::string_view text, std::size_t limit) {
    if (text.size() <= limit)
        return text;
    std::size_t end = limit;
    // text[end] is the first byte dropped. While it is a continuation byte (10xxxxxx), the cut
    // would fall inside a character, so it moves back to the lead byte: "é" (C3 A9) with a limit
    // of 1 goes from 1 to 0 and keeps nothing.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return text.substr(0, end);
}

}  // namespace

std::optional<std::string> page_console_line(const Value& message) {
    const Value* level = message.member("level");
    const Value* text = message.member("text");
    if (level == nullptr || level->as_string() == nullptr || text == nullptr ||
        text->as_string() == nullptr) {
        return std::nullopt;
    }
    const std::string& name = *level->as_string();
    bool known = false;
    for (const std::string_view candidate : kLevels)
        known = known || candidate == name;
    if (!known)
        return std::nullopt;

    const std::string& whole = *text->as_string();
    const std::string_view kept = cut_at_character(whole, kMaxPageConsoleText);
    std::string line = "[console." + name + "] ";
    line += kept;
    // Both sizes are in bytes: 16390 ASCII bytes keep 16384 and report 6 more.
    if (kept.size() < whole.size())
        line += " … (" + std::to_string(whole.size() - kept.size()) + " more bytes)";
    return line;
}

bool is_page_console_message(std::string_view web_message) {
    return web_message.starts_with(kPageConsoleMessagePrefix);
}

std::optional<std::string> page_console_web_message_line(std::string_view web_message) {
    if (!is_page_console_message(web_message))
        return std::nullopt;
    const auto message = parse_json(web_message.substr(kPageConsoleMessagePrefix.size()));
    if (!message)
        return std::nullopt;
    return page_console_line(*message);
}

std::string webview2_console_script(std::string_view origin) {
    // The origin goes through to_json to become a quoted script literal. The capture script is
    // pasted in after `send`, inside the same function, so `send` is in its scope.
    return "(() => {\n"
           "  'use strict';\n"
           "  if (window.top !== window || location.origin !== " +
           to_json(Value(origin)) +
           ") return;\n"
           "  const webview = window.chrome && window.chrome.webview;\n"
           "  if (!webview) return;\n"
           "  const post = webview.postMessage.bind(webview);\n"
           "  const send = (level, text) => {\n"
           "    try { post(" +
           to_json(Value(kPageConsoleMessagePrefix)) +
           " + JSON.stringify({ level, text })); } catch (_) { /* the console must never throw */ }\n"
           "  };\n" +
           std::string(kConsoleCaptureScript) + "})();\n";
}

}  // namespace kovrel
