// The test host's dialogs: there is no window to show them in, so every Save-As, message box and
// print is answered from the dialog script (KOVREL_DIALOG_SCRIPT) and recorded in the dialog log
// (KOVREL_DIALOG_LOG), with the same lines and log records as the program's own responder:
//
//   "save /abs/path"  Save-As gives that path (completed with the first filter's extension when it
//                     has none); "ok" gives the proposed name in the data folder; "cancel" nothing.
//   "ok" / "cancel"   a message box answers OK / Cancel (any other line counts as OK).
//   "print /abs.pdf"  the page is printed to that PDF by the test's browser driver (see
//                     print_jobs.hpp); "ok" prints without keeping the file; "cancel" cancels.
//
// While the script has no unused line it is polled every 50 ms for up to 10 s; then (or with no
// script at all) Save-As and print are cancelled and a message box gets Cancel, or OK when OK is
// its only button.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "dialog_script.hpp"
#include "platform/dialogs.hpp"
#include "platform/paths.hpp"
#include "platform/printer.hpp"
#include "print_jobs.hpp"
#include "unique_function.hpp"
#include "value.hpp"

namespace kovrel::testhost {

class DialogResponder : public kovrel::DialogResponder {
  public:
    using Answered = UniqueFunction<void(std::optional<DialogAnswer>)>;

    DialogResponder(std::optional<std::filesystem::path> script,
                    std::optional<std::filesystem::path> log);

    // Hands the next scripted answer to `answered` from the main loop, or nothing when there is
    // none within the patience.
    void next_answer(Answered answered);
};

class ScriptedDialogs final : public platform::Dialogs {
  public:
    ScriptedDialogs(DialogResponder& responder, std::filesystem::path data_dir)
        : responder_(responder), data_dir_(std::move(data_dir)) {}

    void show_save(const platform::SaveDialogOptions& options, platform::SaveDone done) override;
    void show_message(const platform::MessageDialogOptions& options,
                      platform::MessageDone done) override;

  private:
    DialogResponder& responder_;
    std::filesystem::path data_dir_;
};

// Prints through the test's browser driver: a print answered "print /abs.pdf" or "ok" becomes a
// print job; the page's call completes when the driver has handed in the PDF.
class DriverPrinter final : public platform::Printer {
  public:
    DriverPrinter(DialogResponder& responder, PrintJobs& jobs)
        : responder_(responder), jobs_(jobs) {}

    void print_page(const platform::PrintOptions& options, platform::PrintDone done) override;

  private:
    DialogResponder& responder_;
    PrintJobs& jobs_;
};

// The data folder given on the command line; paths joined with "/".
class DataFolderPaths final : public platform::Paths {
  public:
    explicit DataFolderPaths(std::string data_dir) : data_dir_(std::move(data_dir)) {}

    std::string app_data_dir() const override { return data_dir_; }
    std::string webview_data_dir() const override { return data_dir_; }
    std::string webview_cache_dir() const override { return data_dir_; }
    std::string join(std::string_view dir, std::string_view name) const override;

  private:
    std::string data_dir_;
};

}  // namespace kovrel::testhost
