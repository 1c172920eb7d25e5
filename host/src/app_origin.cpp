/*
 * Tests whether an address belongs to an origin, and cuts the origin out of an address, by text
 * comparison alone. The test compares characters as they stand, while the extraction lower-cases
 * its result.
 */
#include "app_origin.hpp"

#include <algorithm>
#include <cctype>

namespace kovrel {

bool is_app_uri(std::string_view uri, std::string_view origin) {
    if (!uri.starts_with(origin))
        return false;
    const std::string_view rest = uri.substr(origin.size());
    return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

std::optional<std::string> origin_of(std::string_view uri) {
    const auto scheme_end = uri.find("://");
    if (scheme_end == std::string_view::npos || scheme_end == 0)
        return std::nullopt;
    const std::string_view scheme = uri.substr(0, scheme_end);
    const bool scheme_ok = std::all_of(scheme.begin(), scheme.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '+' || c == '-' || c == '.';
    });
    if (!scheme_ok)
        return std::nullopt;
    const std::size_t authority_start = scheme_end + 3;
    const auto authority_end = uri.find_first_of("/?#", authority_start);
    std::string authority(uri.substr(authority_start, authority_end == std::string_view::npos
                                                          ? std::string_view::npos
                                                          : authority_end - authority_start));
    // User information never belongs to the origin; "https://kovrel.example@elsewhere" is elsewhere.
    if (const auto at = authority.rfind('@'); at != std::string::npos)
        authority.erase(0, at + 1);
    std::string origin(scheme);
    origin += "://";
    origin += authority;
    std::transform(origin.begin(), origin.end(), origin.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return origin;
}

}  // namespace kovrel
