// The content security policy sent with every file of the UI document.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace kovrel {

// SHA-256 of `bytes`, base64-encoded.
std::string sha256_base64(std::string_view bytes);

// The CSP hash-source of an inline script: "'sha256-<base64 digest>'".
std::string sha256_hash_source(std::string_view script_text);

// The policy: only the document's own files, WebAssembly compilation, the given inline scripts,
// inline style attributes, and images from data: and blob: addresses.
std::string build_content_security_policy(std::span<const std::string> inline_script_hash_sources);

}  // namespace kovrel
