/*
 * Prepares plain strings for file dialogs and message boxes without calling the system. Filters
 * become patterns, a default path is split into folder and name, and a name typed without an
 * extension gets one. Message texts that hold Arabic get direction marks.
 */
#include "webview/dialog_plan.hpp"

namespace kovrel {
namespace {

bool holds_arabic(std::string_view text) {
    // U+0600..U+06FF is encoded with a first byte of 0xD8..0xDB.
    for (const char c : text) {
        // The cast matters where char is signed, since these bytes would be negative and never
        // match. UTF-8 continuation bytes are 0x80..0xBF, so they cannot match by mistake.
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0xD8 && byte <= 0xDB)
            return true;
    }
    return false;
}

}  // namespace

std::vector<FileTypeSpec> file_type_specs(const std::vector<platform::FileFilter>& filters) {
    std::vector<FileTypeSpec> types;
    for (const platform::FileFilter& filter : filters) {
        FileTypeSpec type{filter.name, {}};
        for (const std::string& extension : filter.extensions) {
            if (!type.pattern.empty())
                type.pattern += ';';
            // Extensions come without their dot: xlsx and xls give "*.xlsx;*.xls".
            type.pattern += "*." + extension;
        }
        if (type.pattern.empty())
            type.pattern = "*.*";
        types.push_back(std::move(type));
    }
    return types;
}

std::string default_extension(const std::vector<platform::FileFilter>& filters,
                              std::size_t chosen) {
    // A choice out of range, or a filter without extensions, falls through to the search below.
    if (chosen < filters.size() && !filters[chosen].extensions.empty())
        return filters[chosen].extensions.front();
    for (const platform::FileFilter& filter : filters) {
        if (!filter.extensions.empty())
            return filter.extensions.front();
    }
    return {};
}

std::string with_default_extension(const std::string& path, const std::string& extension) {
    if (extension.empty())
        return path;
    const auto slash = path.find_last_of("/\\");
    const std::string_view name =
        std::string_view(path).substr(slash == std::string::npos ? 0 : slash + 1);
    // The search starts at the second character, so ".notes" still gets an extension while
    // "report.v2" is left alone. A path that ends in a separator has no name to extend.
    if (name.empty() || name.find('.', 1) != std::string_view::npos)
        return path;
    return path + "." + extension;
}

ProposedSave proposed_save(std::string_view default_path) {
    const auto slash = default_path.find_last_of("/\\");
    if (slash == std::string_view::npos)
        return {{}, std::string(default_path)};
    // "docs/a.xlsx" gives the folder "docs" and the name "a.xlsx"; the separator goes to neither.
    return {std::string(default_path.substr(0, slash)), std::string(default_path.substr(slash + 1))};
}

std::string right_to_left_lines(std::string_view text) {
    if (!holds_arabic(text))
        return std::string(text);
    constexpr std::string_view kRightToLeftMark = "\u200F";
    std::string marked(kRightToLeftMark);
    for (const char c : text) {
        marked += c;
        if (c == '\n')
            marked += kRightToLeftMark;
    }
    return marked;
}

}  // namespace kovrel
