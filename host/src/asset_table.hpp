// The asset table: the UI document's files, Brotli-compressed into one blob, with their index and
// the digests of the page's inline scripts. The build tool in host/tools writes the table that is
// linked into the executable.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "asset_index.hpp"
#include "result.hpp"

namespace kovrel {

class AssetTable {
  public:
    AssetTable(std::span<const AssetEntry> sorted_entries, std::span<const unsigned char> blob,
               std::span<const std::string_view> inline_script_hash_sources)
        : index_(sorted_entries),
          blob_(blob),
          inline_script_hash_sources_(inline_script_hash_sources) {}

    const SortedAssetIndex& index() const { return index_; }

    // The entry's file, decompressed. Fails when the entry lies outside the blob or its bytes do
    // not decompress to exactly its recorded size.
    Result<std::string> read(const AssetEntry& entry) const;

    // The CSP hash-sources ("'sha256-...'") of the inline scripts of "index.html".
    std::span<const std::string_view> inline_script_hash_sources() const {
        return inline_script_hash_sources_;
    }

    // The table linked into this executable.
    static const AssetTable& embedded();

  private:
    SortedAssetIndex index_;
    std::span<const unsigned char> blob_;
    std::span<const std::string_view> inline_script_hash_sources_;
};

}  // namespace kovrel
