// The values that cross the script bridge: what a page passes (converted from its script values)
// and what the host answers. Strings hold UTF-8 bytes exactly, embedded NUL characters included.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "result.hpp"

namespace kovrel {

class Value {
  public:
    using Array = std::vector<Value>;
    using Object = std::vector<std::pair<std::string, Value>>;  // members in the page's order

    Value() = default;
    Value(std::nullptr_t) {}
    Value(bool b) : data_(b) {}
    Value(double number) : data_(number) {}
    Value(int number) : data_(static_cast<double>(number)) {}
    Value(std::string text) : data_(std::move(text)) {}
    Value(std::string_view text) : data_(std::string(text)) {}
    Value(const char* text) : data_(std::string(text)) {}
    Value(Array items) : data_(std::move(items)) {}
    Value(Object members) : data_(std::move(members)) {}

    bool is_null() const { return std::holds_alternative<std::monostate>(data_); }
    const bool* as_bool() const { return std::get_if<bool>(&data_); }
    const double* as_number() const { return std::get_if<double>(&data_); }
    const std::string* as_string() const { return std::get_if<std::string>(&data_); }
    const Array* as_array() const { return std::get_if<Array>(&data_); }
    const Object* as_object() const { return std::get_if<Object>(&data_); }

    // The member `name` of an object (the last one of that name); nullptr when this is not an
    // object or has no such member.
    const Value* member(std::string_view name) const;

  private:
    std::variant<std::monostate, bool, double, std::string, Array, Object> data_;
};

// The JSON text of `value` (compact; strings escaped as JSON requires, non-ASCII kept as UTF-8;
// numbers in their shortest form that reads back as the same number, whatever the C locale).
std::string to_json(const Value& value);

// How deep `parse_json` lets arrays and objects nest.
inline constexpr int kMaxJsonDepth = 128;

// The value of a JSON text (RFC 8259, nothing before or after it but white space). `\u` escapes
// become UTF-8, a lone surrogate U+FFFD; members keep their order, duplicates included. Fails with
// the fault and its byte offset.
Result<Value> parse_json(std::string_view text);

// What a value is, for error texts: "a string", "a number", "null", "nothing" (for nullptr), ...
std::string describe(const Value* value);

}  // namespace kovrel
