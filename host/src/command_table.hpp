// The command table of the script bridge: the only host commands a page may call, by name, with one
// object of named arguments.
#pragma once

#include <span>
#include <string_view>

#include "result.hpp"
#include "value.hpp"

namespace kovrel {

class CommandTable {
  public:
    // Runs command `name` with `args`. A name outside the table, or an argument that is missing or
    // of the wrong type, is refused with an error text naming it, and nothing runs. On success the
    // reply is the command's result (null for both file commands).
    Result<Value> invoke(std::string_view name, const Value& args) const;

    // The names of the commands, in the table's order.
    static std::span<const std::string_view> names();
};

}  // namespace kovrel
