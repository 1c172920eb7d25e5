// The close sequence's question to the page, for web views whose script calls cannot wait for a
// promise (WebView2's ExecuteScript answers at once). The shell runs a script that asks the page
// for its pending saves and, once they have settled, posts a short text message back:
//
//   "kovrel-flushed:<token>:<1 when every write succeeded, 0 when one failed>"
//
// The token tells this close's answer from a late answer to an earlier one. The message is a plain
// text, never an object, so the bridge's requests (objects with an id) can never be taken for it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kovrel {

struct FlushReport {
    std::uint64_t token = 0;
    bool all_saved = true;
};

// The script the shell runs in the page for the close with `token`. It posts its answer through
// `window.chrome.webview.postMessage`, also when the page has no pending-save function (all
// saved) or that function throws (counted as a failed write).
std::string flush_request_script(std::uint64_t token);

// The report in `message`, or nothing when it is not one.
std::optional<FlushReport> parse_flush_report(std::string_view message);

}  // namespace kovrel
