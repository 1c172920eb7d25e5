#include "csp.hpp"

#include <glib.h>

#include <array>
#include <memory>

namespace kovrel {

std::string sha256_base64(std::string_view bytes) {
    std::unique_ptr<GChecksum, decltype(&g_checksum_free)> checksum(
        g_checksum_new(G_CHECKSUM_SHA256), &g_checksum_free);
    g_checksum_update(checksum.get(), reinterpret_cast<const guchar*>(bytes.data()),
                      static_cast<gssize>(bytes.size()));
    std::array<guint8, 32> digest{};
    gsize length = digest.size();
    g_checksum_get_digest(checksum.get(), digest.data(), &length);
    std::unique_ptr<gchar, decltype(&g_free)> encoded(g_base64_encode(digest.data(), length),
                                                      &g_free);
    return encoded.get();
}

std::string sha256_hash_source(std::string_view script_text) {
    return "'sha256-" + sha256_base64(script_text) + "'";
}

std::string build_content_security_policy(std::span<const std::string> inline_script_hash_sources) {
    std::string script_src = "'self' 'wasm-unsafe-eval'";
    for (const std::string& source : inline_script_hash_sources)
        script_src += " " + source;
    return "default-src 'self'; "
           "connect-src 'self'; "
           "script-src " +
           script_src +
           "; "
           "style-src 'self' 'unsafe-inline'; "
           "font-src 'self'; "
           "img-src 'self' data: blob:";
}

}  // namespace kovrel
