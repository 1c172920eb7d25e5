/*
 * Builds the page scripts that run the self-check's probes, decodes the messages they post, and
 * keeps the results in a report that can be written as text and read back. A script is a shared
 * head and a body with the marker filled in; each step posts one message, which
 * parse_probe_message turns into a name, state and detail of the kind SelfCheckReport::set takes.
 * A new report lists the known probes as not run, so one that never answers still shows. text()
 * and parse() depend on the same state words and line layout, so they must change together.
 */
#include "webview/self_check.hpp"

#include <algorithm>

namespace kovrel {
namespace {

// The page scripts spell this prefix out again inside their raw strings; a change here must be
// made there too.
constexpr std::string_view kMessagePrefix = "kovrel-self-check:";

struct StateWord {
    ProbeState state;
    std::string_view word;
};
// Read in both directions: text() writes the word for a state and parse() finds the state for a
// word. The words must therefore stay distinct and must not contain "] ", which ends the word in a
// report line.
constexpr StateWord kStateWords[] = {
    {ProbeState::passed, "ok"},
    {ProbeState::failed, "FAILED"},
    {ProbeState::not_run, "not run"},
};

std::string_view state_word(ProbeState state) {
    for (const StateWord& entry : kStateWords) {
        if (entry.state == state)
            return entry.word;
    }
    // Reached only by a state that has no entry in the table.
    return "not run";
}

// Report entries end at a newline and parse() takes a leading '[' as a probe line, so a line break
// inside a detail would cut it short or start a false entry. Each break character becomes one
// space, so "\r\n" gives two.
std::string one_line(std::string text) {
    std::replace(text.begin(), text.end(), '\n', ' ');
    std::replace(text.begin(), text.end(), '\r', ' ');
    return text;
}

// Replaces every "@MARKER@" in `script` with `marker` as a JSON string.
std::string with_marker(std::string script, std::string_view marker) {
    // Quotes and backslashes are escaped, and bytes below 0x20 are dropped because a script string
    // cannot hold raw line breaks. The marker a"b becomes "a\"b". Both scripts get their marker
    // through here, so the value written and the value compared are altered alike.
    std::string quoted = "\"";
    for (const char c : marker) {
        if (c == '"' || c == '\\')
            quoted += '\\';
        if (static_cast<unsigned char>(c) >= 0x20)
            quoted += c;
    }
    quoted += '"';
    constexpr std::string_view kSlot = "@MARKER@";
    for (auto at = script.find(kSlot); at != std::string::npos; at = script.find(kSlot, at)) {
        script.replace(at, kSlot.size(), quoted);
        // The search resumes behind the inserted text; a marker that itself contained the slot
        // would otherwise be replaced again without end.
        at += quoted.size();
    }
    return script;
}

// What both page scripts share: the report line, a time limit per probe, the probe's database.
constexpr std::string_view kScriptHead = R"JS(
  const send = (probe, ok, detail) => window.chrome.webview.postMessage(
      `kovrel-self-check:${probe}:${ok ? 'ok' : 'fail'}:${String(detail ?? '').replace(/[\r\n]+/g, ' ')}`);
  const within = (ms, promise) => Promise.race([promise, new Promise((_, reject) =>
      setTimeout(() => reject(new Error(`no answer within ${ms / 1000} s`)), ms))]);
  const step = async (probe, work, ms = 30000) => {
    try { send(probe, true, await within(ms, work())); }
    catch (error) { send(probe, false, error?.message ?? error); }
  };
  const openProbeStore = () => new Promise((resolve, reject) => {
    const request = indexedDB.open('kovrel-self-check', 1);
    request.onupgradeneeded = () => request.result.createObjectStore('probe');
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error);
  });
  const finished = (transaction) => new Promise((resolve, reject) => {
    transaction.oncomplete = () => resolve();
    transaction.onerror = () => reject(transaction.error);
    transaction.onabort = () => reject(transaction.error ?? new Error('aborted'));
  });
)JS";

// Waits up to 10 s (200 times 50 ms) for kovrelHost, then runs the steps one after another; a step
// that throws or runs out of time is reported as failed and the next still runs. Order matters:
// 'focus' tests the keyboard right after the dialog opened by 'save', and the record put by
// 'store' stays behind for the restart script. Without a host, the four probes that need it are
// reported as failed at once. The runtime, contextmenu, flush and restart probes are not posted
// from here, so their results must be set by other means.
constexpr std::string_view kFirstRunScript = R"JS(
  let host = window.kovrelHost;
  for (let i = 0; !host && i < 200; i += 1) {
    await new Promise((resolve) => setTimeout(resolve, 50));
    host = window.kovrelHost;
  }
  await step('store', async () => {
    const db = await openProbeStore();
    const transaction = db.transaction('probe', 'readwrite');
    transaction.objectStore('probe').put({ marker: @MARKER@, at: Date.now() }, 'marker');
    await finished(transaction);
    db.close();
    return `written at ${location.origin}`;
  });
  await step('persisted', async () => {
    if (typeof navigator.storage?.persisted !== 'function') throw new Error('this web view cannot say whether its store is kept');
    // The page asks for it at start; its answer may still be on its way.
    let persisted = await navigator.storage.persisted();
    for (let i = 0; i < 20 && !persisted; i += 1) {
      await new Promise((resolve) => setTimeout(resolve, 100));
      persisted = await navigator.storage.persisted();
    }
    if (!persisted) throw new Error(`the store at ${location.origin} is not kept through storage pressure`);
    return `the store at ${location.origin} is kept through storage pressure`;
  });
  await step('worker', () => new Promise((resolve, reject) => {
    const worker = new Worker('/js/backup-worker.js', { type: 'module' });
    worker.onmessage = (event) => {
      const message = event.data ?? {};
      if (message.done) {
        worker.terminate();
        resolve(`a module worker read the store (${message.cahiers} cahiers)`);
      } else if (message.error) {
        worker.terminate();
        reject(new Error(message.error));
      }
    };
    worker.onerror = (event) => {
      event.preventDefault();
      worker.terminate();
      reject(new Error(event.message || 'the module worker did not start'));
    };
    worker.postMessage({ op: 'auto-backup', partLength: 1 << 20 });
  }), 120000);
  if (!host) {
    for (const probe of ['bridge', 'save', 'focus', 'print']) send(probe, false, 'the page has no kovrelHost');
  } else {
    await step('bridge', async () => `the data folder is ${await host.path.appDataDir()}`);
    await step('save', async () => {
      const path = await host.dialog.save({
        title: 'Kovrel', defaultPath: 'kovrel-self-check.txt',
        filters: [{ name: 'Text', extensions: ['txt'] }],
      });
      if (!path) throw new Error('the Save-As dialog was cancelled');
      await host.invoke('write_text_file', { path, contents: 'Kovrel ✓ عربي\n' });
      return path;
    });
    await step('focus', async () => {
      // The Save-As dialog has just closed: the keyboard must be the page's again.
      for (let i = 0; i < 40 && !document.hasFocus(); i += 1) await new Promise((resolve) => setTimeout(resolve, 50));
      if (!document.hasFocus()) throw new Error('the page did not get the keyboard back after the Save-As dialog');
      return 'the page has the keyboard back after the Save-As dialog';
    });
    await step('print', async () => {
      const printed = await host.print({ orientation: 'portrait' });
      if (printed !== true) throw new Error('the print dialog was cancelled');
      return 'printed';
    }, 60000);
  }
  window.chrome.webview.postMessage('kovrel-self-check:done');
)JS";

// If the database is gone, opening it creates an empty one, the marker reads as undefined and the
// probe fails with 'gone'. The result is read only after the transaction has finished, since
// reading a pending request throws. The database is deleted once the marker matches, and a
// deletion that errors or is blocked does not fail the probe.
constexpr std::string_view kRestartScript = R"JS(
  await step('restart', async () => {
    const db = await openProbeStore();
    const transaction = db.transaction('probe', 'readonly');
    const request = transaction.objectStore('probe').get('marker');
    await finished(transaction);
    db.close();
    const found = request.result?.marker;
    if (found !== @MARKER@) throw new Error(`the record written before the restart is ${found === undefined ? 'gone' : 'different'}`);
    await new Promise((resolve) => {
      const removal = indexedDB.deleteDatabase('kovrel-self-check');
      removal.onsuccess = removal.onerror = removal.onblocked = () => resolve();
    });
    return 'the record written before the restart was read back';
  });
  window.chrome.webview.postMessage('kovrel-self-check:done');
)JS";

// The bodies use await, so they need the async function around them, which also keeps the head's
// constants out of the page's global scope. The marker goes in last, over the assembled text.
std::string page_script(std::string_view body, std::string_view marker) {
    std::string script = "(async () => {";
    script += kScriptHead;
    script += body;
    script += "})();";
    return with_marker(std::move(script), marker);
}

}  // namespace

// A probe without a title is returned as its own name. That view points into the argument's
// storage, so it must not outlive it.
std::string_view probe_title(std::string_view probe) {
    struct Title {
        std::string_view probe, title;
    };
    static constexpr Title kTitles[] = {
        {"runtime", "WebView2 runtime"},
        {"store", "page store at the application's origin"},
        {"worker", "module worker"},
        {"bridge", "bridge round trip"},
        {"save", "Save-As and write_text_file"},
        {"print", "print to PDF"},
        {"persisted", "store kept through storage pressure"},
        {"focus", "keyboard back in the page after a dialog"},
        {"contextmenu", "right-click menu with the editing entries only"},
        {"flush", "the close's request for pending saves answered by the page"},
        {"restart", "store read back after a restart"},
    };
    for (const Title& entry : kTitles) {
        if (entry.probe == probe)
            return entry.title;
    }
    return probe;
}

// Fixes the entries and their order for the report's life; set() changes entries but adds none.
SelfCheckReport::SelfCheckReport() {
    for (const std::string_view probe : kSelfCheckProbes)
        probes_.push_back(ProbeResult{std::string(probe), ProbeState::not_run, {}});
}

// A name that is not in the report is ignored, and a later result for the same probe replaces the
// earlier one.
void SelfCheckReport::set(std::string_view probe, ProbeState state, std::string detail) {
    for (ProbeResult& result : probes_) {
        if (result.name == probe) {
            result.state = state;
            result.detail = one_line(std::move(detail));
        }
    }
}

void SelfCheckReport::skip_rest(std::string_view why) {
    for (ProbeResult& result : probes_) {
        // A probe that is not run but already carries a detail keeps it, so a more specific reason
        // survives.
        if (result.state == ProbeState::not_run && result.detail.empty())
            result.detail = std::string(why);
    }
}

// The pointer refers to the report's own entry: a later set() shows through it, and it is valid
// only while the report lives and is not assigned over.
const ProbeResult* SelfCheckReport::find(std::string_view probe) const {
    for (const ProbeResult& result : probes_) {
        if (result.name == probe)
            return &result;
    }
    return nullptr;
}

// A probe that was not run counts against the result just as a failed one does.
bool SelfCheckReport::all_passed() const {
    return std::all_of(probes_.begin(), probes_.end(),
                       [](const ProbeResult& r) { return r.state == ProbeState::passed; });
}

std::string SelfCheckReport::text(std::string_view version, std::string_view origin,
                                  std::string_view data_dir) const {
    std::string text = "Kovrel ";
    text += version;
    text += " self-check\norigin: ";
    text += origin;
    text += "\ndata folder: ";
    text += data_dir;
    text += "\n\n";
    std::size_t failed = 0;
    std::size_t not_run = 0;
    // Each entry has the form "[ok] store (title): detail", and the colon is left out when there
    // is no detail. parse() relies on these separators; the heading and verdict lines begin with
    // other characters than '[' and are skipped there.
    for (const ProbeResult& result : probes_) {
        text += "[";
        text += state_word(result.state);
        text += "] ";
        text += result.name;
        text += " (";
        text += probe_title(result.name);
        text += ")";
        if (!result.detail.empty()) {
            text += ": ";
            text += result.detail;
        }
        text += "\n";
        failed += result.state == ProbeState::failed ? 1 : 0;
        not_run += result.state == ProbeState::not_run ? 1 : 0;
    }
    text += "\n";
    if (failed == 0 && not_run == 0) {
        text += "result: every check passed\n";
    } else {
        // With one failure and two probes not run, the line reads "result: 1 failed, 2 not run, of
        // 11".
        text += "result: " + std::to_string(failed) + " failed, " + std::to_string(not_run) +
                " not run, of " + std::to_string(probes_.size()) + "\n";
    }
    return text;
}

// Starts from a fresh report, so a probe whose line is absent or unreadable comes back as not run.
// Titles are not read; they are looked up again when the report is next written.
SelfCheckReport SelfCheckReport::parse(std::string_view text) {
    SelfCheckReport report;
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // A last line without a newline gives npos: the line is then all that remains, and
        // clearing the text ends the loop.
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        if (!line.starts_with('['))
            continue;
        const auto close = line.find("] ");
        if (close == std::string_view::npos)
            continue;
        // For "[ok] store (", close is 3: the word is the 2 characters from index 1, and the rest
        // starts at index 5, past the bracket and space.
        const std::string_view word = line.substr(1, close - 1);
        std::string_view rest = line.substr(close + 2);
        const auto name_end = rest.find(" (");
        const std::string_view name = rest.substr(0, name_end);
        std::string detail;
        // The first "): " ends the title, so a detail may contain the same characters, but a title
        // must not.
        if (const auto colon = rest.find("): "); colon != std::string_view::npos)
            detail = std::string(rest.substr(colon + 3));
        for (const StateWord& entry : kStateWords) {
            if (entry.word == word)
                report.set(name, entry.state, detail);
        }
    }
    return report;
}

// Splits at the first two colons only, so the detail may contain more: after the prefix,
// "store:ok:a:b" gives the detail "a:b". An unknown probe or outcome word gives nothing.
std::optional<ProbeResult> parse_probe_message(std::string_view message) {
    if (!message.starts_with(kMessagePrefix))
        return std::nullopt;
    message.remove_prefix(kMessagePrefix.size());
    // "done" has no colon and is not a known probe, so it must be caught before the checks below,
    // which would reject it.
    if (message == "done")
        return ProbeResult{"done", ProbeState::passed, {}};
    const auto first = message.find(':');
    if (first == std::string_view::npos)
        return std::nullopt;
    const std::string_view name = message.substr(0, first);
    const bool known = std::find(std::begin(kSelfCheckProbes), std::end(kSelfCheckProbes), name) !=
                       std::end(kSelfCheckProbes);
    if (!known)
        return std::nullopt;
    std::string_view rest = message.substr(first + 1);
    const auto second = rest.find(':');
    const std::string_view word = rest.substr(0, second);
    // Without a second colon the word is the whole rest and the detail is empty, so "store:ok" is
    // still accepted.
    const std::string detail(second == std::string_view::npos ? std::string_view{}
                                                              : rest.substr(second + 1));
    if (word == "ok")
        return ProbeResult{std::string(name), ProbeState::passed, one_line(detail)};
    // The page says "fail" where the written report says "FAILED"; the two sets of words are
    // separate.
    if (word == "fail")
        return ProbeResult{std::string(name), ProbeState::failed, one_line(detail)};
    return std::nullopt;
}

std::string self_check_page_script(std::string_view marker) {
    return page_script(kFirstRunScript, marker);
}

// Needs the same marker as the first run's script; with another one the probe fails and calls the
// record different.
std::string self_check_restart_script(std::string_view marker) {
    return page_script(kRestartScript, marker);
}

}  // namespace kovrel
