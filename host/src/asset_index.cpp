/*
 * Finds the asset for a request in two steps: the address is reduced to a decoded relative path,
 * then that path is tried under several names. A path that matches nothing falls back to the start
 * page.
 */
#include "asset_index.hpp"

#include <algorithm>

#include "app_origin.hpp"

namespace kovrel {

const AssetEntry* SortedAssetIndex::find(std::string_view path) const {
    // The search yields the first entry not below `path`, which may be a larger neighbour or the
    // end, so both are ruled out before the entry is returned.
    const auto it = std::lower_bound(
        entries_.begin(), entries_.end(), path,
        [](const AssetEntry& entry, std::string_view key) { return entry.path < key; });
    return it != entries_.end() && it->path == path ? &*it : nullptr;
}

namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            const int high = hex_value(text[i + 1]);
            const int low = hex_value(text[i + 2]);
            if (high >= 0 && low >= 0) {
                // For "%2F" this is 2 * 16 + 15 = 47, the byte of "/".
                out.push_back(static_cast<char>(high * 16 + low));
                i += 2;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

std::optional<std::string> asset_path_from_uri(std::string_view uri, std::string_view origin) {
    // Cut before decoding, so that an escaped "%3F" stays part of the file name instead of
    // starting a query.
    const auto cut = uri.find_first_of("?#");
    if (cut != std::string_view::npos)
        uri = uri.substr(0, cut);
    if (!is_app_uri(uri, origin))
        return std::nullopt;

    std::string path = percent_decode(uri.substr(origin.size()));
    // One slash goes from each end: "/docs//" becomes "docs/".
    if (path.ends_with('/'))
        path.pop_back();
    if (path.starts_with('/'))
        path.erase(0, 1);
    if (path.empty())
        return std::string(kIndexPage);
    return path;
}

const AssetEntry* resolve_asset(const AssetIndex& index, std::string_view path) {
    const std::string base(path);
    for (const std::string& candidate : {base, base + ".html", base + "/index.html"}) {
        if (const AssetEntry* entry = index.find(candidate))
            return entry;
    }
    return index.find(kIndexPage);
}

}  // namespace kovrel
