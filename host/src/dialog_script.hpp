// The scripted answers and the log of native dialogs that end-to-end tests use (see the dialog
// responder of the platform layer). Nothing here is reachable from the page.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "value.hpp"

namespace kovrel {

struct DialogAnswer {
    enum class Action { ok, cancel, save, print };
    Action action = Action::ok;
    std::string path;  // for `save`: the absolute path to accept; for `print`: the PDF to write
};

// One line of a dialog script: "ok", "cancel", "save /absolute/path" or "print /absolute/file.pdf"
// (on Windows the paths are absolute Windows paths: "save C:\dir\file.xlsx"). Anything else gives
// nothing.
std::optional<DialogAnswer> parse_dialog_answer(std::string_view line);

// A file of answers, one per line, consumed in order. The file is read anew on every call, so a
// test may append answers while the program runs; blank lines are skipped.
class DialogScript {
  public:
    explicit DialogScript(std::filesystem::path file) : file_(std::move(file)) {}

    // The first line not used yet, which now counts as used; nothing when the file has no such line
    // (yet) or cannot be read.
    std::optional<std::string> take_next_line();

    std::size_t lines_used() const { return used_; }

  private:
    std::filesystem::path file_;
    std::size_t used_ = 0;
};

// Appends `line` and a line break to `file` in one write.
void append_log_line(const std::filesystem::path& file, std::string_view line);

// How often a dialog looks at the script, and how long it waits for a line there.
inline constexpr std::chrono::milliseconds kDialogPollInterval{50};
inline constexpr std::chrono::seconds kDialogPatience{10};

// One dialog's wait for its scripted answer; the backend polls it from its own timer.
class DialogWait {
  public:
    using Clock = std::chrono::steady_clock;

    // `unanswered` tells, in the note written when the patience runs out, what becomes of the
    // dialog then ("the dialog is left to the user").
    DialogWait(DialogScript* script, std::string_view unanswered,
               Clock::time_point now = Clock::now());

    // One look at the script. The next line's answer once there is one; a line that is not an
    // answer cancels (with a note on stderr). Nothing while the script has no unused line, and
    // nothing from then on once the answer was given or the patience ran out (with a note).
    std::optional<DialogAnswer> poll(Clock::time_point now = Clock::now());

    // Whether poll() may still give an answer.
    bool waiting() const { return script_ != nullptr && !done_; }

  private:
    DialogScript* script_;
    std::string unanswered_;
    Clock::time_point deadline_;
    bool done_ = false;
};

// The scripted answers and the dialog log of one program, shared by its dialogs and its printer.
class DialogResponder {
  public:
    using Wait = DialogWait;

    // `unanswered`: what becomes of a dialog nobody answers in time (see DialogWait).
    DialogResponder(std::optional<std::filesystem::path> script,
                    std::optional<std::filesystem::path> log,
                    std::string unanswered = "the dialog is left to the user");

    bool scripted() const { return script_.has_value(); }

    // Starts waiting for the answer to a dialog shown now; a wait that never answers when there
    // is no script.
    DialogWait wait();

    // Appends `record` to the dialog log, if there is one.
    void log(const Value& record) const;

  private:
    std::optional<DialogScript> script_;
    std::optional<std::filesystem::path> log_;
    std::string unanswered_;
};

// The note for an answer that does not fit the dialog it came to (a "print" line for a Save-As
// dialog), which is cancelled instead. `dialog` names it: "Save-As dialog", "print dialog".
void note_unfit_answer(const DialogAnswer& answer, std::string_view dialog);

}  // namespace kovrel
