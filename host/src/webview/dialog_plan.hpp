// The platform-free half of the native dialogs, shared by every backend: the Save-As dialog's file
// types and default extension, and the texts of a right-to-left message box (the dialog log's
// records are in dialog_log.hpp).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/dialogs.hpp"

namespace kovrel {

// One entry of the Save-As dialog's file-type list: "Classeur Excel" with "*.xlsx;*.xls".
struct FileTypeSpec {
    std::string name;
    std::string pattern;
};

// The file types of `filters`, in order; a filter without extensions lists every file ("*.*").
std::vector<FileTypeSpec> file_type_specs(const std::vector<platform::FileFilter>& filters);

// The extension added to a name typed without one: the first extension of the chosen filter
// (`chosen` counts from 0), else of the first filter that has one; empty when none has.
std::string default_extension(const std::vector<platform::FileFilter>& filters,
                              std::size_t chosen);

// `path` with ".<extension>" appended when its file name has no extension of its own (a leading
// dot starts a hidden name, not an extension).
std::string with_default_extension(const std::string& path, const std::string& extension);

// The bare file name a Save-As dialog proposes for `default_path`, and the folder it opens in
// when the default path names an existing one (empty otherwise). Both sides accept "/" and "\".
struct ProposedSave {
    std::string folder;
    std::string name;
};
ProposedSave proposed_save(std::string_view default_path);

// Text shown in a right-to-left box: a right-to-left mark opens every line of a text that holds
// Arabic, so that a line beginning with a Latin word (the program's name) still reads from the
// right. Text without Arabic is left as it is.
std::string right_to_left_lines(std::string_view text);

}  // namespace kovrel
