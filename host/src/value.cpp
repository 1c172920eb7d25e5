/*
 * Turns values into JSON text and JSON text back into values. Writing is one recursive walk that
 * appends to a single string passed down by reference. Reading is a recursive descent in which a
 * cursor moves forward as each rule consumes its bytes, and the first fault ends the whole parse
 * with a message and the cursor's offset. Both directions keep object members in stored order,
 * duplicates included, and look-up by name settles duplicates by taking the last.
 */
#include "value.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <system_error>

namespace kovrel {

// The result points into this value's own storage, so it holds only while this value lives and its
// members are not changed.
const Value* Value::member(std::string_view name) const {
    const Object* members = as_object();
    if (members == nullptr)
        return nullptr;
    // The loop does not stop at a match, so a later duplicate replaces an earlier one: for
    // {"a":1,"a":2} the member "a" is 2.
    const Value* found = nullptr;
    for (const auto& [key, value] : *members) {
        if (key == name)
            found = &value;
    }
    return found;
}

namespace {

void append_string(std::string& out, std::string_view text) {
    out.push_back('"');
    for (const char c : text) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                // Without the cast, a signed char type would make the bytes from 0x80 up negative,
                // hence below 0x20, and UTF-8 text would be escaped byte by byte.
                if (static_cast<unsigned char>(c) < 0x20) {
                    char escaped[8];
                    std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
                    out += escaped;
                } else {
                    out.push_back(c);
                }
        }
    }
    out.push_back('"');
}

void append_json(std::string& out, const Value& value) {
    if (value.is_null()) {
        out += "null";
    } else if (const bool* b = value.as_bool()) {
        out += *b ? "true" : "false";
    } else if (const double* number = value.as_number()) {
        // JSON has no spelling for NaN or the infinities, so they become null and read back as
        // null, not as a number.
        if (!std::isfinite(*number)) {
            out += "null";
        } else {
            // to_chars ignores the C locale (a GTK program runs under the user's, whose decimal
            // separator may be a comma) and gives the shortest text that reads back exactly.
            char text[32];
            // The shortest form of a double needs at most 24 characters, so 32 suffice and the
            // error code needs no test. to_chars writes no closing NUL, hence the append by end
            // pointer.
            const auto written = std::to_chars(text, text + sizeof text, *number);
            out.append(text, written.ptr);
        }
    } else if (const std::string* text = value.as_string()) {
        append_string(out, *text);
    } else if (const Value::Array* items = value.as_array()) {
        out.push_back('[');
        for (std::size_t i = 0; i < items->size(); ++i) {
            if (i > 0)
                out.push_back(',');
            append_json(out, (*items)[i]);
        }
        out.push_back(']');
    } else if (const Value::Object* members = value.as_object()) {
        out.push_back('{');
        bool first = true;
        for (const auto& [key, member] : *members) {
            if (!first)
                out.push_back(',');
            first = false;
            append_string(out, key);
            out.push_back(':');
            append_json(out, member);
        }
        out.push_back('}');
    }
}

}  // namespace

std::string to_json(const Value& value) {
    std::string out;
    append_json(out, value);
    return out;
}

namespace {

// Each parsing method returns true with the cursor just past what it read, or false with error_
// set and the cursor where the fault is to be reported. A false must go straight up, since fail()
// combines these two fields at the end. One object serves one text: nothing resets the cursor.
class JsonParser {
  public:
    explicit JsonParser(std::string_view text) : text_(text) {}

    Result<Value> parse() {
        Value value;
        skip_space();
        if (!parse_value(value, 0))
            return fail();
        skip_space();
        // Only white space may follow the value: "1 2" fails at byte 2.
        if (pos_ != text_.size()) {
            error_ = "unexpected text after the value";
            return fail();
        }
        return value;
    }

  private:
    Error fail() const {
        return Error{"invalid JSON at byte " + std::to_string(pos_) + ": " + error_};
    }

    bool at_end() const { return pos_ >= text_.size(); }
    char peek() const { return text_[pos_]; }

    void skip_space() {
        while (!at_end() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r'))
            ++pos_;
    }

    // Near the end substr gives a shorter piece, so "tru" simply fails to match. The cursor then
    // stays on the first letter, which is the offset reported.
    bool expect_word(std::string_view word) {
        if (text_.substr(pos_, word.size()) != word) {
            error_ = "unexpected character";
            return false;
        }
        pos_ += word.size();
        return true;
    }

    // Expects the cursor on the value's first byte, white space already skipped by the caller.
    // depth is the number of arrays and objects around this value; out counts only when the result
    // is true.
    bool parse_value(Value& out, int depth) {
        if (at_end()) {
            error_ = "unexpected end of text";
            return false;
        }
        switch (peek()) {
            case '{':
                // The container being opened counts itself, so the outermost one has depth 1 and
                // the 129th nested one is refused.
                return parse_object(out, depth + 1);
            case '[':
                return parse_array(out, depth + 1);
            case '"': {
                std::string text;
                if (!parse_string(text))
                    return false;
                out = Value(std::move(text));
                return true;
            }
            case 't':
                out = Value(true);
                return expect_word("true");
            case 'f':
                out = Value(false);
                return expect_word("false");
            case 'n':
                out = Value(nullptr);
                return expect_word("null");
            default:
                // Whatever starts no other kind of value ends here too, and parse_number refuses
                // it as an unexpected character.
                return parse_number(out);
        }
    }

    bool parse_object(Value& out, int depth) {
        // Each level uses stack through parse_value and back, so the limit bounds the recursion
        // whatever the text holds. The test comes before the bracket is consumed, so the offset
        // names that bracket.
        if (depth > kMaxJsonDepth) {
            error_ = "nested too deeply";
            return false;
        }
        ++pos_;  // '{'
        Value::Object members;
        skip_space();
        // The empty object is settled before the loop, so that inside it a name is required after
        // every comma: {"a":1,} fails with "expected a member name".
        if (!at_end() && peek() == '}') {
            ++pos_;
            out = Value(std::move(members));
            return true;
        }
        while (true) {
            skip_space();
            if (at_end() || peek() != '"') {
                error_ = "expected a member name";
                return false;
            }
            std::string name;
            if (!parse_string(name))
                return false;
            skip_space();
            if (at_end() || peek() != ':') {
                error_ = "expected ':'";
                return false;
            }
            ++pos_;
            skip_space();
            Value member;
            // depth goes on unchanged because parse_value adds the one for a nested container.
            if (!parse_value(member, depth))
                return false;
            members.emplace_back(std::move(name), std::move(member));
            skip_space();
            if (!at_end() && peek() == ',') {
                ++pos_;
                continue;
            }
            if (!at_end() && peek() == '}') {
                ++pos_;
                out = Value(std::move(members));
                return true;
            }
            error_ = "expected ',' or '}'";
            return false;
        }
    }

    // Follows the same steps as parse_object. A trailing comma, as in [1,], is refused when
    // parse_value meets the closing bracket where a value should start.
    bool parse_array(Value& out, int depth) {
        if (depth > kMaxJsonDepth) {
            error_ = "nested too deeply";
            return false;
        }
        ++pos_;  // '['
        Value::Array items;
        skip_space();
        if (!at_end() && peek() == ']') {
            ++pos_;
            out = Value(std::move(items));
            return true;
        }
        while (true) {
            skip_space();
            Value item;
            if (!parse_value(item, depth))
                return false;
            items.push_back(std::move(item));
            skip_space();
            if (!at_end() && peek() == ',') {
                ++pos_;
                continue;
            }
            if (!at_end() && peek() == ']') {
                ++pos_;
                out = Value(std::move(items));
                return true;
            }
            error_ = "expected ',' or ']'";
            return false;
        }
    }

    // The first byte tells the length and each further byte carries six bits. U+0634 takes two:
    // 0xC0 | 0x18 is 0xD8 and 0x80 | 0x34 is 0xB4. Surrogates are not checked here; parse_escape
    // replaces them beforehand.
    static void append_utf8(std::string& out, std::uint32_t code) {
        if (code < 0x80) {
            out.push_back(static_cast<char>(code));
        } else if (code < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (code >> 6)));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else if (code < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (code >> 12)));
            out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (code >> 18)));
            out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        }
    }

    // Four hex digits after "\u".
    bool parse_hex4(std::uint32_t& code) {
        if (text_.size() - pos_ < 4) {
            error_ = "unfinished \\u escape";
            return false;
        }
        code = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = text_[pos_ + static_cast<std::size_t>(i)];
            // Each digit moves the earlier ones up by four bits: "0041" gives 0x41, the letter A.
            code <<= 4;
            if (c >= '0' && c <= '9') {
                code |= static_cast<std::uint32_t>(c - '0');
            } else if (c >= 'a' && c <= 'f') {
                code |= static_cast<std::uint32_t>(c - 'a' + 10);
            } else if (c >= 'A' && c <= 'F') {
                code |= static_cast<std::uint32_t>(c - 'A' + 10);
            } else {
                error_ = "invalid \\u escape";
                return false;
            }
        }
        // The cursor moves only once all four digits are accepted, so a bad digit is reported at
        // the first of the four.
        pos_ += 4;
        return true;
    }

    bool parse_escape(std::string& out) {
        if (at_end()) {
            error_ = "unfinished escape";
            return false;
        }
        const char c = text_[pos_++];
        switch (c) {
            case '"':
            case '\\':
            case '/':
                out.push_back(c);
                return true;
            case 'b':
                out.push_back('\b');
                return true;
            case 'f':
                out.push_back('\f');
                return true;
            case 'n':
                out.push_back('\n');
                return true;
            case 'r':
                out.push_back('\r');
                return true;
            case 't':
                out.push_back('\t');
                return true;
            case 'u':
                break;
            default:
                // Steps back so that the offset names the letter that was refused.
                --pos_;
                error_ = "invalid escape";
                return false;
        }
        std::uint32_t code = 0;
        if (!parse_hex4(code))
            return false;
        constexpr std::uint32_t kReplacement = 0xFFFD;
        if (code >= 0xD800 && code <= 0xDBFF) {
            // A high surrogate makes one character with the low surrogate escaped right after it.
            if (text_.substr(pos_, 2) == "\\u") {
                const std::size_t mark = pos_;
                pos_ += 2;
                std::uint32_t low = 0;
                if (!parse_hex4(low))
                    return false;
                if (low >= 0xDC00 && low <= 0xDFFF) {
                    append_utf8(out, 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00));
                    return true;
                }
                pos_ = mark;  // not a pair: the next escape stands on its own
            }
            code = kReplacement;
        } else if (code >= 0xDC00 && code <= 0xDFFF) {
            code = kReplacement;
        }
        append_utf8(out, code);
        return true;
    }

    // Appends the decoded bytes to out, so callers pass an empty string. The cursor is on the
    // opening quote at entry and past the closing one on success.
    bool parse_string(std::string& out) {
        ++pos_;  // '"'
        while (true) {
            if (at_end()) {
                error_ = "unfinished string";
                return false;
            }
            const char c = text_[pos_];
            if (c == '"') {
                ++pos_;
                return true;
            }
            if (static_cast<unsigned char>(c) < 0x20) {
                error_ = "control character in a string";
                return false;
            }
            ++pos_;
            if (c == '\\') {
                if (!parse_escape(out))
                    return false;
            } else {
                out.push_back(c);
            }
        }
    }

    bool parse_number(Value& out) {
        // The JSON grammar first: from_chars alone would also take "inf", "1." or "01".
        const std::size_t start = pos_;
        auto digits = [this] {
            const std::size_t from = pos_;
            while (!at_end() && peek() >= '0' && peek() <= '9')
                ++pos_;
            return pos_ - from;
        };
        if (!at_end() && peek() == '-')
            ++pos_;
        // After a leading zero no further digit is taken, so the text "01" stops after the 0 and
        // fails at byte 1 as text after the value.
        if (!at_end() && peek() == '0') {
            ++pos_;
        } else if (digits() == 0) {
            pos_ = start;
            error_ = "unexpected character";
            return false;
        }
        if (!at_end() && peek() == '.') {
            ++pos_;
            // The cursor stays where the digit is missing: "1.x" fails at byte 2.
            if (digits() == 0) {
                error_ = "expected a digit after '.'";
                return false;
            }
        }
        if (!at_end() && (peek() == 'e' || peek() == 'E')) {
            ++pos_;
            if (!at_end() && (peek() == '+' || peek() == '-'))
                ++pos_;
            if (digits() == 0) {
                error_ = "expected a digit in the exponent";
                return false;
            }
        }
        double number = 0;
        const char* first = text_.data() + start;
        const auto [end, error] = std::from_chars(first, text_.data() + pos_, number);
        // "1e999" fits the grammar but no double, so it is an error instead of infinity.
        if (error == std::errc::result_out_of_range) {
            pos_ = start;
            error_ = "number out of range";
            return false;
        }
        if (error != std::errc() || end != text_.data() + pos_) {
            pos_ = start;
            error_ = "invalid number";
            return false;
        }
        out = Value(number);
        return true;
    }

    // The bytes belong to the caller and must outlive the parser.
    std::string_view text_;
    // Never exceeds text_.size(), which substr and the subtraction in parse_hex4 rely on.
    std::size_t pos_ = 0;
    std::string error_;
};

}  // namespace

Result<Value> parse_json(std::string_view text) {
    return JsonParser(text).parse();
}

// The null pointer is tested first because the later tests read through it. An object is what
// remains at the end, so a new kind of value would be called an object until it has its own test.
std::string describe(const Value* value) {
    if (value == nullptr)
        return "nothing";
    if (value->is_null())
        return "null";
    if (value->as_bool() != nullptr)
        return "a boolean";
    if (value->as_number() != nullptr)
        return "a number";
    if (value->as_string() != nullptr)
        return "a string";
    if (value->as_array() != nullptr)
        return "an array";
    return "an object";
}

}  // namespace kovrel
