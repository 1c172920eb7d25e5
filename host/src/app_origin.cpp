#include "app_origin.hpp"

namespace kovrel {

bool is_app_uri(std::string_view uri) {
    if (!uri.starts_with(kAppOrigin))
        return false;
    const std::string_view rest = uri.substr(kAppOrigin.size());
    return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

}  // namespace kovrel
