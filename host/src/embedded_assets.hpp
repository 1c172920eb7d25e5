// The generated parts of the embedded asset table (written by the asset tool at build time).
#pragma once

#include <span>
#include <string_view>

#include "asset_index.hpp"

// The Brotli blob, placed in the executable by the generated assembly file.
extern "C" const unsigned char kovrel_asset_blob[];
extern "C" const unsigned char kovrel_asset_blob_end[];

namespace kovrel::generated {

// The index entries, sorted by path.
std::span<const AssetEntry> asset_entries();

// The CSP hash-sources of the inline scripts of "index.html".
std::span<const std::string_view> inline_script_hash_sources();

}  // namespace kovrel::generated
