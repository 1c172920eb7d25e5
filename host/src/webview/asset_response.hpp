// What the web view is answered with when it asks the application's origin for a file: the file of
// the four look-ups, decompressed, with its content type and the content security policy. The
// window shell only copies this into its web view's response object.
#pragma once

#include <string>
#include <string_view>

#include "app_origin.hpp"
#include "config.hpp"

namespace kovrel {

struct AssetResponse {
    int status = 200;
    std::string reason = "OK";
    std::string content_type;
    // The response's headers as one text, "Name: value" lines joined by CR LF.
    std::string headers;
    std::string body;
    // Why the request was not served (status other than 200), for the diagnostic log.
    std::string error;
};

// The answer to a request for `uri`. A request outside `origin` gets 404 and no body; a file
// that cannot be decompressed gets 500.
AssetResponse serve_app_request(const HostConfig& config, std::string_view uri,
                                std::string_view origin = kAppOrigin);

// "Content-Type: <type>\r\nContent-Security-Policy: <policy>".
std::string asset_response_headers(std::string_view content_type, std::string_view policy);

}  // namespace kovrel
