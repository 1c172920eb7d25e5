/*
 * Answers one request by passing four gates in turn: the address must belong to the origin, an
 * asset table must exist, the path must resolve to an entry, and the entry must be readable. The
 * first gate that fails ends the request with an error status and a reason for the log.
 */
#include "webview/asset_response.hpp"

#include "asset_index.hpp"

namespace kovrel {

std::string asset_response_headers(std::string_view content_type, std::string_view policy) {
    std::string headers = "Content-Type: ";
    headers += content_type;
    // No CR LF follows the last header, so a further one would need its own in front.
    headers += "\r\nContent-Security-Policy: ";
    headers += policy;
    return headers;
}

AssetResponse serve_app_request(const HostConfig& config, std::string_view uri,
                                std::string_view origin) {
    AssetResponse response;
    // Fills the shared response and returns a copy. The body is set only after the last gate, so a
    // refusal leaves it empty.
    auto refuse = [&response](int status, const char* reason, std::string why) {
        response.status = status;
        response.reason = reason;
        response.content_type = "text/plain; charset=utf-8";
        response.headers = "Content-Type: text/plain; charset=utf-8";
        response.error = std::move(why);
        return response;
    };
    const auto path = asset_path_from_uri(uri, origin);
    if (!path)
        return refuse(404, "Not Found", "not an address of the application");
    if (config.assets == nullptr)
        return refuse(500, "Internal Server Error", "no asset table");
    const AssetEntry* entry = resolve_asset(config.assets->index(), *path);
    if (entry == nullptr)
        return refuse(404, "Not Found", "the asset table has no index.html");
    Result<std::string> bytes = config.assets->read(*entry);
    if (!bytes)
        return refuse(500, "Internal Server Error", bytes.error());
    response.content_type = std::string(entry->content_type);
    response.headers = asset_response_headers(entry->content_type, config.content_security_policy);
    response.body = std::move(bytes).value();
    return response;
}

}  // namespace kovrel
