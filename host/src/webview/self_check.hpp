// `kovrel --self-check`: the probes a tester runs on a Windows machine in one go, and the plain
// report they end in. The first run checks the web view's runtime, then, in the real window, that
// the page's store takes a record at the application's origin, that a module worker starts and
// answers, that a bridge call comes back, that Save-As writes a file and that printing writes a
// PDF (both answered by the dialog responder, so nobody has to press a button), that the store is
// kept through storage pressure, that the keyboard is the page's again after a dialog, how the
// right-click menu is filtered and that the close's request for pending saves is answered. It then
// starts the program again, which reads the record back: the store survived a restart.
//
// The page reports each probe with a text message:
//   "kovrel-self-check:<probe>:ok:<detail>"  or  "kovrel-self-check:<probe>:fail:<detail>"
// and "kovrel-self-check:done" after the last one.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kovrel {

enum class ProbeState { passed, failed, not_run };

struct ProbeResult {
    std::string name;  // one of kSelfCheckProbes
    ProbeState state = ProbeState::not_run;
    std::string detail;
};

// The probes, in the order they run and are reported.
inline constexpr std::string_view kSelfCheckProbes[] = {
    "runtime", "store", "persisted", "worker",      "bridge", "save",
    "focus",   "print", "contextmenu", "flush", "restart",
};

// What the report says of one probe, for the reader ("WebView2 runtime", ...).
std::string_view probe_title(std::string_view probe);

class SelfCheckReport {
  public:
    SelfCheckReport();

    void set(std::string_view probe, ProbeState state, std::string detail);
    // Every probe still not run gets `why`.
    void skip_rest(std::string_view why);
    const std::vector<ProbeResult>& probes() const { return probes_; }
    const ProbeResult* find(std::string_view probe) const;
    bool all_passed() const;

    // The plain text: a heading with the program's version and where it ran, one line per probe,
    // and the verdict.
    std::string text(std::string_view version, std::string_view origin,
                     std::string_view data_dir) const;

    // Reads back the probes of a report written by text() (the restart completes the first run's
    // report). Lines it does not know are ignored.
    static SelfCheckReport parse(std::string_view text);

  private:
    std::vector<ProbeResult> probes_;
};

// One page message of the probes, or nothing when `message` is not one. "done" gives a result
// named "done".
std::optional<ProbeResult> parse_probe_message(std::string_view message);

// The file names of the report: beside the executable (where the tester started it) and the copy
// in the data folder.
inline constexpr std::string_view kSelfCheckReportName = "kovrel-self-check.txt";

// The page script of the first run; `marker` is the record the restart must find. The dialogs it
// opens are answered by the responder the first run sets up.
std::string self_check_page_script(std::string_view marker);
// The page script of the restart: reads the record `marker` back and removes the probe's database.
std::string self_check_restart_script(std::string_view marker);

}  // namespace kovrel
