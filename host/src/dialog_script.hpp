// The scripted answers and the log of native dialogs that end-to-end tests use (see the dialog
// responder of the platform layer). Nothing here is reachable from the page.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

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

}  // namespace kovrel
