// The content type the web view receives for each kind of file of the UI document.
#pragma once

#include <string_view>

namespace kovrel {

// Content type by the file's extension (letter case ignored); unknown kinds are served as
// "application/octet-stream".
std::string_view content_type_for_path(std::string_view path);

}  // namespace kovrel
