#include "value.hpp"

#include <cmath>
#include <cstdio>

namespace kovrel {

const Value* Value::member(std::string_view name) const {
    const Object* members = as_object();
    if (members == nullptr)
        return nullptr;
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
        if (!std::isfinite(*number)) {
            out += "null";
        } else {
            char text[32];
            std::snprintf(text, sizeof text, "%.17g", *number);
            out += text;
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
