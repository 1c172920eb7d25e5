// The Windows half of `kovrel --self-check` (see webview/self_check.hpp): where the report and the
// responder's files go, the record the restart looks for, and the restart itself.
#pragma once

#include <filesystem>
#include <string>

#include "webview/self_check.hpp"

namespace kovrel::platform::windows {

enum class SelfCheckMode { none, first_run, restart };

class SelfCheckRun {
  public:
    // `data_dir`: the program's data folder; the probes' files go to its "self-check" folder.
    SelfCheckRun(SelfCheckMode mode, std::string marker, const std::filesystem::path& data_dir);

    SelfCheckMode mode() const { return mode_; }
    const std::string& marker() const { return marker_; }
    SelfCheckReport& report() { return report_; }

    // The responder's script (Save-As and print answered without anyone) and its log.
    std::filesystem::path answers() const { return folder_ / "answers.txt"; }
    std::filesystem::path dialog_log() const { return folder_ / "dialogs.log"; }

    // The page has reported every probe: the files the dialogs wrote are checked.
    void check_written_files();

    // Writes the report beside the executable and into the data folder, and prints where.
    void write_report(const std::string& version, const std::string& origin);

    // Starts the program again for the restart probe (first run only). False when it cannot.
    bool start_restart() const;

  private:
    SelfCheckMode mode_;
    std::string marker_;
    std::filesystem::path data_dir_;
    std::filesystem::path folder_;
    SelfCheckReport report_;
};

}  // namespace kovrel::platform::windows
