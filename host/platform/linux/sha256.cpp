/*
 * Hashes the whole view in one pass through a GLib checksum object, which is freed on return, and
 * gives the raw digest bytes.
 */
#include "platform/sha256.hpp"

#include <glib.h>

#include <memory>

namespace kovrel {

Sha256Digest sha256(std::string_view bytes) {
    std::unique_ptr<GChecksum, decltype(&g_checksum_free)> checksum(
        g_checksum_new(G_CHECKSUM_SHA256), &g_checksum_free);
    g_checksum_update(checksum.get(), reinterpret_cast<const guchar*>(bytes.data()),
                      static_cast<gssize>(bytes.size()));
    Sha256Digest digest{};
    // On entry this must hold the buffer's size, 32.
    gsize length = digest.size();
    g_checksum_get_digest(checksum.get(), digest.data(), &length);
    return digest;
}

}  // namespace kovrel
