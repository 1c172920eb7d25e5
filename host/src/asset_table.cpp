/*
 * Unpacks one stored file from the shared blob, checking its range before decoding and its size
 * afterwards.
 */
#include "asset_table.hpp"

#include <brotli/decode.h>

namespace kovrel {

Result<std::string> AssetTable::read(const AssetEntry& entry) const {
    // Compared with the bytes left after the offset, since adding the two 64-bit numbers could
    // wrap around.
    if (entry.offset > blob_.size() || entry.compressed_size > blob_.size() - entry.offset) {
        return Error{"asset `" + std::string(entry.path) + "` lies outside the asset blob"};
    }
    std::string bytes(entry.size, '\0');
    // Goes in as the room available and comes back as the bytes written.
    std::size_t decoded_size = bytes.size();
    const BrotliDecoderResult result =
        BrotliDecoderDecompress(entry.compressed_size, blob_.data() + entry.offset, &decoded_size,
                                reinterpret_cast<std::uint8_t*>(bytes.data()));
    if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded_size != entry.size) {
        return Error{"asset `" + std::string(entry.path) + "` does not decompress"};
    }
    return bytes;
}

}  // namespace kovrel
