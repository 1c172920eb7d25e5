/*
 * Feeds scripted answers to dialogs and logs their records. wait() fixes a deadline for one
 * dialog, whose repeated poll() calls then take at most one line from the shared script.
 */
#include "platform/windows/dialog_responder.hpp"

#include <iostream>

namespace kovrel::platform::windows {
namespace {

constexpr std::chrono::seconds kPatience{10};

}  // namespace

DialogResponder::DialogResponder(std::optional<std::filesystem::path> script,
                                 std::optional<std::filesystem::path> log)
    : log_(std::move(log)) {
    if (script)
        script_.emplace(std::move(*script));
}

DialogResponder::Wait::Wait(DialogScript* script)
    : script_(script), deadline_(std::chrono::steady_clock::now() + kPatience) {}

DialogResponder::Wait DialogResponder::wait() {
    // The Wait points into this responder's script, so it must not outlive the responder. Without
    // a script it gets null and poll() never answers.
    return Wait(script_ ? &*script_ : nullptr);
}

std::optional<DialogAnswer> DialogResponder::Wait::poll() {
    if (done_ || script_ == nullptr)
        return std::nullopt;
    if (const auto line = script_->take_next_line()) {
        // The line is used up even when it does not parse, so the next dialog starts on the
        // following line.
        done_ = true;
        if (const auto answer = parse_dialog_answer(*line))
            return answer;
        std::cerr << "Kovrel: dialog script line " << script_->lines_used()
                  << " is not an answer (\"" << *line << "\"); cancelling the dialog" << std::endl;
        return DialogAnswer{DialogAnswer::Action::cancel, {}};
    }
    // Checked after the script, so a line found on the first poll past the deadline still counts.
    if (std::chrono::steady_clock::now() >= deadline_) {
        done_ = true;
        std::cerr << "Kovrel: no dialog script answer after 10 s; the dialog is left to the user"
                  << std::endl;
    }
    return std::nullopt;
}

void DialogResponder::log(const Value& record) const {
    if (log_)
        append_log_line(*log_, to_json(record));
}

}  // namespace kovrel::platform::windows
