/*
 * Turns inline script texts into quoted hash sources and joins such sources into the policy text.
 */
#include "csp.hpp"

#include "base64.hpp"
#include "platform/sha256.hpp"

namespace kovrel {

std::string sha256_base64(std::string_view bytes) {
    // The raw digest bytes are encoded, not their hexadecimal form, as CSP expects.
    const Sha256Digest digest = sha256(bytes);
    return encode_base64(
        std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
}

std::string sha256_hash_source(std::string_view script_text) {
    return "'sha256-" + sha256_base64(script_text) + "'";
}

std::string build_content_security_policy(std::span<const std::string> inline_script_hash_sources) {
    std::string script_src = "'self' 'wasm-unsafe-eval'";
    // Each source brings its own leading space, so an empty list still leaves a well-formed
    // directive.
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
