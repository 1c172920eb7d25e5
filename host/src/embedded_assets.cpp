/*
 * Builds the one embedded table from the generated parts on first use.
 */
#include "embedded_assets.hpp"

#include "asset_table.hpp"

namespace kovrel {

const AssetTable& AssetTable::embedded() {
    // The blob's size is the distance between its two symbols.
    static const AssetTable table(
        generated::asset_entries(),
        std::span<const unsigned char>(
            kovrel_asset_blob, static_cast<std::size_t>(kovrel_asset_blob_end - kovrel_asset_blob)),
        generated::inline_script_hash_sources());
    return table;
}

}  // namespace kovrel
