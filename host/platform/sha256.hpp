// Platform service: SHA-256, from the system's own cryptography (GLib's checksums on Linux, BCrypt
// on Windows), for the content security policy's inline-script digests.
#pragma once

#include <array>
#include <string_view>

namespace kovrel {

using Sha256Digest = std::array<unsigned char, 32>;

Sha256Digest sha256(std::string_view bytes);

}  // namespace kovrel
