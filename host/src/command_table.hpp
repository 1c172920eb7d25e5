// The command table of the script bridge: the only host commands a page may call, by name, with one
// object of named arguments.
#pragma once

#include <functional>
#include <map>
#include <span>
#include <string>
#include <utility>
#include <string_view>

#include "files/app_data_files.hpp"
#include "result.hpp"
#include "value.hpp"

namespace kovrel {

class CommandTable {
  public:
    CommandTable() = default;
    // `app_data_dir`: the per-user data folder the data-folder commands write into (empty: those
    // commands fail); `timers`: the automatic backup's delays the page asks for.
    CommandTable(std::string app_data_dir, AutoBackupTimers timers)
        : app_data_dir_(std::move(app_data_dir)), timers_(timers) {}

    // Runs command `name` with `args`. A name outside the table, or an argument that is missing or
    // of the wrong type, is refused with an error text naming it, and nothing runs. On success the
    // reply is the command's result (null for both file commands).
    //
    // The data-folder commands: `read_app_data_file_head` {name, maxBytes} gives the first bytes of
    // the file in base64, or null when there is none; `write_app_data_file` {name, contents,
    // keepPreviousAs?} replaces it atomically, keeping the file it replaces under the second name
    // when one is given; `auto_backup_timers` {} gives {firstMs, everyMs}. A large text may come in parts
    // (`part` "first", "more", then "last", each with its share of `contents`): the host gathers
    // them and writes the whole file at the last part, so a page never sends megabytes at once.
    Result<Value> invoke(std::string_view name, const Value& args) const;

    // The names of the commands, in the table's order.
    static std::span<const std::string_view> names();

  private:
    Result<Value> invoke_app_data(std::string_view name, const Value& args) const;

    std::string app_data_dir_;
    AutoBackupTimers timers_;
    // Text of a data-folder file handed over in parts, by file name, until its last part.
    mutable std::map<std::string, std::string, std::less<>> parts_;
};

}  // namespace kovrel
