/*
 * Feeds native dialogs with answers from a text file and logs the dialogs shown. The responder
 * owns the script and hands out one wait per dialog; polling a wait takes the next unused line,
 * parses it and ends the wait. All waits share the script's count of used lines, so answers go out
 * in the order in which polls find them. A wait holds a plain pointer into the responder, which
 * must therefore stay in place while the wait is in use.
 */
#include "dialog_script.hpp"

#include <fstream>
#include <iostream>
#include <utility>

#include "platform/files.hpp"
#include "utf8_path.hpp"

namespace kovrel {
namespace {

std::string_view trim(std::string_view text) {
    // The carriage return is included because getline removes only the line feed from a line with
    // Windows endings.
    constexpr std::string_view kSpace = " \t\r\n";
    const auto first = text.find_first_not_of(kSpace);
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(kSpace);
    return text.substr(first, last - first + 1);
}

}  // namespace

std::optional<DialogAnswer> parse_dialog_answer(std::string_view line) {
    line = trim(line);
    if (line == "ok")
        return DialogAnswer{DialogAnswer::Action::ok, {}};
    if (line == "cancel")
        return DialogAnswer{DialogAnswer::Action::cancel, {}};
    // The two answers that name a file take an absolute path after one space: "/…" on Linux,
    // "C:\…" or "C:/…" on Windows.
    constexpr std::pair<std::string_view, DialogAnswer::Action> kWithPath[] = {
        {"save ", DialogAnswer::Action::save},
        {"print ", DialogAnswer::Action::print},
    };
    for (const auto& [word, action] : kWithPath) {
        // The space is part of the word, so "saved /x" does not match, nor does a bare "save",
        // whose trailing space was trimmed above.
        if (!line.starts_with(word))
            continue;
        const std::string_view path = trim(line.substr(word.size()));
        // A path that is not valid UTF-8 or not absolute falls through to the final "no answer".
        if (const Result<std::filesystem::path> named = path_from_utf8(path);
            named && named->is_absolute())
            return DialogAnswer{action, std::string(path)};
    }
    return std::nullopt;
}

std::optional<std::string> DialogScript::take_next_line() {
    std::ifstream in(file_, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::string line;
    std::size_t seen = 0;
    while (std::getline(in, line)) {
        if (trim(line).empty())
            continue;
        // With `used_` at 2, two non-blank lines are passed over and the third is returned,
        // leaving `used_` at 3. Lines are only counted, so used ones must remain in the file:
        // removing one would shift the count past an answer not yet given.
        if (seen++ == used_) {
            ++used_;
            return std::string(trim(line));
        }
    }
    return std::nullopt;
}

void append_log_line(const std::filesystem::path& file, std::string_view line) {
    std::string text(line);
    text.push_back('\n');
    // A log that cannot be written loses its line; the dialog itself is unaffected.
    (void)append_to_file(file, text);
}

DialogWait::DialogWait(DialogScript* script, std::string_view unanswered, Clock::time_point now)
    : script_(script), unanswered_(unanswered), deadline_(now + kDialogPatience) {}

std::optional<DialogAnswer> DialogWait::poll(Clock::time_point now) {
    // This also covers a wait without a script, so the pointer is not null below.
    if (!waiting())
        return std::nullopt;
    // The script is read before the deadline is checked, so a line already there still counts on a
    // late poll.
    if (const auto line = script_->take_next_line()) {
        // Set before parsing, because a line that is no answer has been consumed too and ends the
        // wait.
        done_ = true;
        if (const auto answer = parse_dialog_answer(*line))
            return answer;
        std::cerr << "Kovrel: dialog script line " << script_->lines_used()
                  << " is not an answer (\"" << *line << "\"); cancelling the dialog" << std::endl;
        return DialogAnswer{DialogAnswer::Action::cancel, {}};
    }
    if (now >= deadline_) {
        done_ = true;
        std::cerr << "Kovrel: no dialog script answer after " << kDialogPatience.count() << " s; "
                  << unanswered_ << std::endl;
    }
    // Nothing is returned both while waiting and after the patience ran out; waiting() tells the
    // two apart.
    return std::nullopt;
}

DialogResponder::DialogResponder(std::optional<std::filesystem::path> script,
                                 std::optional<std::filesystem::path> log, std::string unanswered)
    : log_(std::move(log)), unanswered_(std::move(unanswered)) {
    if (script)
        script_.emplace(std::move(*script));
}

DialogWait DialogResponder::wait() {
    return DialogWait(script_ ? &*script_ : nullptr, unanswered_);
}

void DialogResponder::log(const Value& record) const {
    if (log_)
        append_log_line(*log_, to_json(record));
}

void note_unfit_answer(const DialogAnswer& answer, std::string_view dialog) {
    const char* word = answer.action == DialogAnswer::Action::save    ? "save"
                       : answer.action == DialogAnswer::Action::print ? "print"
                       : answer.action == DialogAnswer::Action::ok    ? "ok"
                                                                      : "cancel";
    std::cerr << "Kovrel: a \"" << word << "\" answer does not fit the " << dialog
              << "; cancelling it" << std::endl;
}

}  // namespace kovrel
