/*
 * Maps a path to a content type by cutting out the last extension, lowering its letters and
 * searching a fixed table, with the binary type for whatever is not found.
 */
#include "content_type.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <utility>

namespace kovrel {
namespace {

constexpr std::string_view kBinary = "application/octet-stream";

// Keys are lower case and have no dot, because the lookup compares them exactly with a lowered
// extension. The row count must match the rows: a surplus row would have an empty key, which a
// name ending in a dot would match.
constexpr std::array<std::pair<std::string_view, std::string_view>, 27> kTypes{{
    {"html", "text/html; charset=utf-8"},
    {"htm", "text/html; charset=utf-8"},
    {"js", "text/javascript; charset=utf-8"},
    {"mjs", "text/javascript; charset=utf-8"},
    {"css", "text/css; charset=utf-8"},
    {"json", "application/json"},
    {"map", "application/json"},
    {"txt", "text/plain; charset=utf-8"},
    {"png", "image/png"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"gif", "image/gif"},
    {"svg", "image/svg+xml"},
    {"webp", "image/webp"},
    {"ico", "image/x-icon"},
    {"wasm", "application/wasm"},
    {"woff", "font/woff"},
    {"woff2", "font/woff2"},
    {"ttf", "font/ttf"},
    {"otf", "font/otf"},
    {"zip", "application/zip"},
    {"gz", "application/gzip"},
    {"tgz", "application/gzip"},
    {"tar", "application/x-tar"},
    {"onnx", kBinary},
    {"data", kBinary},
    {"traineddata", kBinary},
}};

}  // namespace

std::string_view content_type_for_path(std::string_view path) {
    const auto slash = path.rfind('/');
    // The dot is sought in the last segment only, so "v1.2/readme" has no extension and is binary.
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos)
        return kBinary;
    // For "lib.tar.gz" this is "gz".
    std::string extension(name.substr(dot + 1));
    std::transform(extension.begin(), extension.end(), extension.begin(), [](unsigned char c) {
        return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    });
    for (const auto& [known, type] : kTypes) {
        if (known == extension)
            return type;
    }
    return kBinary;
}

}  // namespace kovrel
