// Base64 (RFC 4648, standard alphabet): padded encoding, strict decoding.
#pragma once

#include <string>
#include <string_view>

#include "result.hpp"

namespace kovrel {

// Decodes `text`, refusing anything that is not the canonical encoding of some bytes: symbols
// outside the standard alphabet (white space and line breaks included), a length that is not a
// multiple of four, missing or surplus "=" padding, and unused bits set in the last symbol. GLib's
// decoder skips what it does not understand, so it cannot serve here.
//
// Error texts: "Invalid symbol <byte value>, offset <offset>.", "Invalid input length.",
// "Invalid last symbol <byte value>, offset <offset>." and "Invalid padding".
Result<std::string> decode_base64_strict(std::string_view text);

// Standard padded base64 of `bytes`.
std::string encode_base64(std::string_view bytes);

}  // namespace kovrel
