// The page's console in the program's log. The console capture (console_capture_script.hpp) hands
// each message over as {"level", "text"}; every host writes it as one log line,
// "[console.<level>] <text>", on its standard error (which, on Windows without a console, is the
// log file).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "value.hpp"

namespace kovrel {

// A message longer than this is cut (at a character's edge) so that one huge value logged by the
// page cannot push the earlier lines out of a log file of bounded size.
inline constexpr std::size_t kMaxPageConsoleText = 16 * 1024;

// The log line for one console message; nothing for a value that is not one (a level other than
// log, info, warn, error or debug, or a text that is not a string).
std::optional<std::string> page_console_line(const Value& message);

// On WebView2 the page posts its console as plain-text web messages: this prefix, then the
// message as JSON.
inline constexpr std::string_view kPageConsoleMessagePrefix = "kovrel-console:";

bool is_page_console_message(std::string_view web_message);

// The log line for such a web message; nothing when it is not one or does not read.
std::optional<std::string> page_console_web_message_line(std::string_view web_message);

// The script WebView2 runs at the start of every document: in the top frame of a page at
// `origin`, the console capture, each message posted as above through chrome.webview.
std::string webview2_console_script(std::string_view origin);

}  // namespace kovrel
