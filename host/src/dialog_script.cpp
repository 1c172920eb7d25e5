#include "dialog_script.hpp"

#include <fstream>
#include <utility>

#include "platform/files.hpp"
#include "utf8_path.hpp"

namespace kovrel {
namespace {

std::string_view trim(std::string_view text) {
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
        if (!line.starts_with(word))
            continue;
        const std::string_view path = trim(line.substr(word.size()));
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

}  // namespace kovrel
