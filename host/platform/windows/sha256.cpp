#include "platform/sha256.hpp"

#include <windows.h>
// windows.h first: bcrypt.h needs its types.
#include <bcrypt.h>

#include <stdexcept>
#include <string>

namespace kovrel {
namespace {

std::runtime_error bcrypt_failure(const char* what, NTSTATUS status) {
    return std::runtime_error(std::string("sha256: ") + what + " failed with status " +
                              std::to_string(static_cast<unsigned long>(status)));
}

// The SHA-256 provider, opened once for the whole run (a provider handle may be shared by threads).
BCRYPT_ALG_HANDLE sha256_provider() {
    static const BCRYPT_ALG_HANDLE provider = [] {
        BCRYPT_ALG_HANDLE handle = nullptr;
        const NTSTATUS status =
            ::BCryptOpenAlgorithmProvider(&handle, BCRYPT_SHA256_ALGORITHM, nullptr, 0);
        if (!BCRYPT_SUCCESS(status))
            throw bcrypt_failure("BCryptOpenAlgorithmProvider", status);
        return handle;
    }();
    return provider;
}

}  // namespace

Sha256Digest sha256(std::string_view bytes) {
    Sha256Digest digest{};
    // BCryptHash takes at most 4 GiB at a time, far beyond any script.
    if (bytes.size() > 0xFFFFFFFFu)
        throw std::length_error("sha256: input too large");
    const NTSTATUS status = ::BCryptHash(
        sha256_provider(), nullptr, 0, reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data())),
        static_cast<ULONG>(bytes.size()), digest.data(), static_cast<ULONG>(digest.size()));
    if (!BCRYPT_SUCCESS(status))
        throw bcrypt_failure("BCryptHash", status);
    return digest;
}

}  // namespace kovrel
