// Looking up the UI document's files: from a request address to an entry of the asset table.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app_origin.hpp"

namespace kovrel {

// One file of the UI document as stored in the asset table: its Brotli-compressed bytes lie at
// `offset` in the table's blob.
struct AssetEntry {
    std::string_view path;  // from the document's root, without a leading "/", e.g. "js/grid.js"
    std::uint64_t offset;
    std::uint64_t compressed_size;
    std::uint64_t size;
    std::string_view content_type;
};

class AssetIndex {
  public:
    virtual ~AssetIndex() = default;
    // The entry stored under exactly `path`, or nullptr.
    virtual const AssetEntry* find(std::string_view path) const = 0;
};

// An index over entries sorted by path (the order the asset tool writes them in).
class SortedAssetIndex final : public AssetIndex {
  public:
    explicit SortedAssetIndex(std::span<const AssetEntry> sorted_entries)
        : entries_(sorted_entries) {}
    const AssetEntry* find(std::string_view path) const override;
    std::span<const AssetEntry> entries() const { return entries_; }

  private:
    std::span<const AssetEntry> entries_;
};

inline constexpr std::string_view kIndexPage = "index.html";

// The asset path a request address names: the address is cut at its first "?" or "#", the path
// after the origin is taken, its percent escapes decoded (as UTF-8 bytes), then one trailing "/"
// and the leading "/" are dropped; an empty path means "index.html". Addresses of any other origin
// than `origin` (the application's own) give nothing.
std::optional<std::string> asset_path_from_uri(std::string_view uri,
                                               std::string_view origin = kAppOrigin);

// Decodes "%XX" escapes to their bytes; a "%" not followed by two hex digits stays as it is.
std::string percent_decode(std::string_view text);

// The four look-ups: `path`, `path` + ".html", `path` + "/index.html", then "index.html".
// Returns nullptr only when the table has no "index.html" either.
const AssetEntry* resolve_asset(const AssetIndex& index, std::string_view path);

}  // namespace kovrel
