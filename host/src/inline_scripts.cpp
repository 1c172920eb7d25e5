/*
 * Scans HTML once from left to right and collects the text of script elements without src. At each
 * "<" it jumps over a comment, moves on one character for other markup, or reads the script's
 * start tag and looks for its end tag. An unfinished comment or start tag ends the scan with what
 * was found so far, while a script left open runs to the end of the input.
 */
#include "inline_scripts.hpp"

#include <cctype>

namespace kovrel {
namespace {

char lower(char c) {
    // std::tolower is undefined for negative values, which bytes of non-ASCII text can be where
    // char is signed.
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// Finds `needle` (lower case) in `haystack` from `from` on, ignoring letter case.
std::size_t find_ci(std::string_view haystack, std::string_view needle, std::size_t from) {
    if (needle.size() > haystack.size())
        return std::string_view::npos;
    for (std::size_t i = from; i + needle.size() <= haystack.size(); ++i) {
        std::size_t k = 0;
        while (k < needle.size() && lower(haystack[i + k]) == needle[k])
            ++k;
        if (k == needle.size())
            return i;
    }
    return std::string_view::npos;
}

std::string normalise_newlines(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Each CR gives one LF and swallows an LF right after it: "a\r\n\rb" becomes "a\n\nb".
        if (text[i] == '\r') {
            out.push_back('\n');
            if (i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

// `end` stays npos when the input stops before the tag closes, and the caller relies on that to
// stop.
struct StartTag {
    std::size_t end = std::string_view::npos;  // one past the closing ">"
    bool has_src = false;
};

// Reads the attributes of a start tag whose name ends at `pos`.
StartTag read_start_tag(std::string_view html, std::size_t pos) {
    StartTag tag;
    while (pos < html.size()) {
        // A slash separates attributes as a space does, so "<script/src=x>" is still seen to have
        // src.
        while (pos < html.size() && (is_space(html[pos]) || html[pos] == '/'))
            ++pos;
        if (pos >= html.size())
            break;
        if (html[pos] == '>') {
            tag.end = pos + 1;
            return tag;
        }
        const std::size_t name_start = pos;
        while (pos < html.size() && !is_space(html[pos]) && html[pos] != '>' && html[pos] != '/' &&
               html[pos] != '=') {
            ++pos;
        }
        std::string name;
        for (std::size_t i = name_start; i < pos; ++i)
            name.push_back(lower(html[i]));
        // The name alone counts, so src without a value or with an empty one also marks the tag.
        if (name == "src")
            tag.has_src = true;
        while (pos < html.size() && is_space(html[pos]))
            ++pos;
        if (pos < html.size() && html[pos] == '=') {
            ++pos;
            while (pos < html.size() && is_space(html[pos]))
                ++pos;
            if (pos < html.size() && (html[pos] == '"' || html[pos] == '\'')) {
                // Quoted values are jumped over whole, so the ">" in data-x="a>b" does not end the
                // tag. A missing closing quote uses up the input and leaves `end` at npos.
                const char quote = html[pos];
                const std::size_t close = html.find(quote, pos + 1);
                pos = close == std::string_view::npos ? html.size() : close + 1;
            } else {
                while (pos < html.size() && !is_space(html[pos]) && html[pos] != '>')
                    ++pos;
            }
        }
    }
    return tag;
}

}  // namespace

std::vector<std::string> inline_script_texts(std::string_view html) {
    std::vector<std::string> scripts;
    std::size_t pos = 0;
    while (pos < html.size()) {
        const std::size_t open = html.find('<', pos);
        if (open == std::string_view::npos)
            break;
        if (html.substr(open).starts_with("<!--")) {
            const std::size_t close = html.find("-->", open + 4);
            if (close == std::string_view::npos)
                break;
            pos = close + 3;
            continue;
        }
        const std::size_t name_end = open + 7;  // "<script"
        // The seven-character slice allows a match only at 0, and the next character must end the
        // name, so "<scripts>" is passed by.
        if (find_ci(html.substr(open, 7), "<script", 0) != 0 || name_end >= html.size() ||
            !(is_space(html[name_end]) || html[name_end] == '>' || html[name_end] == '/')) {
            pos = open + 1;
            continue;
        }
        const StartTag tag = read_start_tag(html, name_end);
        if (tag.end == std::string_view::npos)
            break;
        const std::size_t close = find_ci(html, "</script", tag.end);
        const std::size_t text_end = close == std::string_view::npos ? html.size() : close;
        // The body of a script with src is not collected but still skipped, so a "<script" inside
        // it is not taken for a tag.
        if (!tag.has_src)
            scripts.push_back(normalise_newlines(html.substr(tag.end, text_end - tag.end)));
        if (close == std::string_view::npos)
            break;
        const std::size_t after = html.find('>', close);
        pos = after == std::string_view::npos ? html.size() : after + 1;
    }
    return scripts;
}

}  // namespace kovrel
