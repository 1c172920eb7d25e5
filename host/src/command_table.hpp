// The command table of the script bridge: the only host commands a page may call, by name, with one
// object of named arguments.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <utility>
#include <string_view>

#include "about.hpp"
#include "files/app_data_files.hpp"
#include "result.hpp"
#include "value.hpp"

namespace kovrel {

// What a data-folder file handed over in parts may hold on to (see CommandTable::invoke).
struct DataFolderPartLimits {
    // A text that gets no further part for this long is dropped, and with it the memory it holds:
    // the page that was writing it has failed or gone.
    std::chrono::seconds idle{120};
    // The largest text a file may be gathered to: a backup larger than this could not be restored
    // anyway.
    std::size_t max_bytes = 256U * 1024U * 1024U;
    // The time (the steady clock when not given).
    std::function<std::chrono::steady_clock::time_point()> clock;
};

class CommandTable {
  public:
    using PartLimits = DataFolderPartLimits;

    CommandTable() = default;
    // `app_data_dir`: the per-user data folder the data-folder commands write into (empty: those
    // commands fail); `timers`: the automatic backup's delays the page asks for.
    CommandTable(std::string app_data_dir, AutoBackupTimers timers, PartLimits part_limits = {})
        : app_data_dir_(std::move(app_data_dir)), timers_(timers), part_limits_(std::move(part_limits)) {}

    // Runs command `name` with `args`. A name outside the table, or an argument that is missing or
    // of the wrong type, is refused with an error text naming it, and nothing runs. On success the
    // reply is the command's result (null for both file commands).
    //
    // The data-folder commands: `read_app_data_file_head` {name, maxBytes} gives the first bytes of
    // the file in base64, or null when there is none; `write_app_data_file` {name, contents,
    // keepPreviousAs?} replaces it atomically, keeping the file it replaces under the second name
    // when one is given; `auto_backup_timers` {} gives {firstMs, everyMs}. A large text may come in parts
    // (`part` "first", "more", then "last", each with its share of `contents`): the host gathers
    // them and writes the whole file at the last part, so a page never sends megabytes at once. A
    // text whose parts stop coming is dropped once it has waited longer than the limits allow
    // (looked at on every call), one that grows past their size at once, with an error.
    //
    // `about` {} gives what the program is made of, with versions (see about.hpp), from the source
    // set with set_about; without one it fails.
    Result<Value> invoke(std::string_view name, const Value& args) const;

    // Where the `about` command takes its facts from, asked at each call.
    void set_about(AboutSource source) { about_ = std::move(source); }

    // The bytes held for data-folder files whose last part has not come yet.
    std::size_t unfinished_bytes() const;

    // The names of the commands, in the table's order.
    static std::span<const std::string_view> names();

  private:
    struct Unfinished {
        std::string text;
        std::chrono::steady_clock::time_point last_part;
    };

    Result<Value> invoke_app_data(std::string_view name, const Value& args) const;
    std::chrono::steady_clock::time_point now() const;
    void drop_abandoned_writes() const;

    std::string app_data_dir_;
    AutoBackupTimers timers_;
    PartLimits part_limits_;
    AboutSource about_;
    // Text of a data-folder file handed over in parts, by file name, until its last part.
    mutable std::map<std::string, Unfinished, std::less<>> parts_;
};

}  // namespace kovrel
