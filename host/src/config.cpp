/*
 * Assembles the host's settings around an asset table: it first makes sure the start page is in
 * the table, then derives the security policy from the table's inline script hashes.
 */
#include "config.hpp"

#include <vector>

#include "app_origin.hpp"
#include "csp.hpp"

namespace kovrel {

std::string Version::text() const {
    return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(micro);
}

Result<HostConfig> build_host_config(const AssetTable& assets, bool automation) {
    if (assets.index().find(kIndexPage) == nullptr) {
        return Error{"the asset table has no " + std::string(kIndexPage)};
    }
    HostConfig config;
    config.start_page_uri = std::string(kStartPageUri);
    const auto hashes = assets.inline_script_hash_sources();
    config.content_security_policy =
        build_content_security_policy(std::vector<std::string>(hashes.begin(), hashes.end()));
    // Only the address is stored, so the table must outlive the configuration.
    config.assets = &assets;
    config.automation = automation;
    return config;
}

}  // namespace kovrel
